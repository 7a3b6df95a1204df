// The decoder alone on a folder, as a whole process: the reference the display benchmark
// holds the program's open flow against. Lists the folder as the program does, decodes every
// .jpg/.jpeg file through OpenJpegImage into a block of its own and keeps every block until it
// exits, so its time and peak memory are what decoding the pictures costs and nothing else.
//   decode_folder DIR     prints how many pictures it decoded and its peak resident memory
//                         (VmHWM) as "pictures N" and "peak_kib N"; exits 1 if one failed
#include "image/jpeg.h"
#include "tests/support/proc_status.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool IsJpegName(const std::string& name)
{
    auto endsWith = [&name](const char* tail) {
        const std::string suffix(tail);
        if (name.size() < suffix.size())
            return false;
        return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                          [](char a, char b) { return a == (b | 0x20); });
    };
    return endsWith(".jpg") || endsWith(".jpeg");
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_folder DIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        std::perror(folder.c_str());
        return 2;
    }
    std::vector<std::string> paths;
    while (const dirent* entry = readdir(listing)) {
        if (IsJpegName(entry->d_name))
            paths.push_back(folder + "/" + entry->d_name);
    }
    closedir(listing);

    // Kept to the end, as the program keeps each picture while its window is open.
    std::vector<PackedDib> blocks;
    for (const std::string& path : paths) {
        PackedDib dib = nullptr;
        delete OpenJpegImage(CString(path.c_str()), &dib);
        if (!dib) {
            std::fprintf(stderr, "decode_folder: %s did not decode\n", path.c_str());
            return 1;
        }
        blocks.push_back(dib);
    }
    // The blocks go back with the process, as the program's go when it is ended.
    std::printf("pictures %zu\npeak_kib %ld\n", blocks.size(), fixture::ProcStatusKiB("VmHWM:"));
    return 0;
}
