// Writes a few sample pictures for trying the viewer: make_samples FOLDER.
#include "tests/support/jpeg_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    // The result is ignored because the folder may already exist; if it could not be made,
    // WriteFile throws at the first picture.
    mkdir(folder.c_str(), 0755);
    struct Sample {
        const char* name;
        int width;
        int height;
        bool progressive;
    };
    const Sample samples[] = {
        {"dawn.jpg", 640, 480, false},
        {"harbour.jpg", 800, 450, true},
        {"tower.jpg", 300, 520, false},
        {"meadow.jpg", 1600, 1200, false},
    };
    int seed = 3;
    for (const Sample& sample : samples) {
        fixture::JpegSpec recipe;
        recipe.width = sample.width;
        recipe.height = sample.height;
        recipe.progressive = sample.progressive;
        // A different seed gives each picture its own noise and blue level: seeds 3 to 6 centre
        // blue on 248, 32, 72 and 112.
        recipe.seed = seed++;
        fixture::WriteFile(folder + "/" + sample.name, fixture::EncodeJpeg(recipe));
    }
    return 0;
}
