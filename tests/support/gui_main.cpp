// The main of the test programs that open windows: Qt's offscreen platform with one screen
// of 1024 x 768 at 96 dots per inch, unless the environment names a platform or a screen of
// its own.
#include "image/confined.h"
#include "platform/qt/app.h"
#include "platform/testing/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string config;
    if (!platform || std::string(platform) == "offscreen") {
        char path[] = "/tmp/tessella-screen-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            // TESSELLA_TEST_SCREEN ("1200x900@192") sets another size and density; Qt takes
            // the logical dots per inch over 96 as the device pixel ratio.
            int width = 1024, height = 768, dpi = 96;
            if (const char* screen = std::getenv("TESSELLA_TEST_SCREEN"))
                std::sscanf(screen, "%dx%d@%d", &width, &height, &dpi);
            const std::string json = "{\"screens\":[{\"name\":\"s0\",\"x\":0,\"y\":0,\"width\":" + std::to_string(width)
                + ",\"height\":" + std::to_string(height) + ",\"logicalDpi\":" + std::to_string(dpi) + "}]}";
            if (write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size()))
                std::perror("write");
            close(fd);
            config = path;
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        }
    }
    SetJpegDecoderProgram(TESSELLA_TEST_DECODER);
    EnsurePlatform(argc, argv);
    // Tests read pixels back from window surfaces, which a large window would otherwise give
    // back a moment after it paints.
    SetSurfaceReleaseDelayForTesting(60 * 1000);
    int result = RUN_ALL_TESTS();
    if (!config.empty())
        unlink(config.c_str());
    return result;
}
