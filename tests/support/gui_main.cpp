// The main of the test programs that open windows: Qt's offscreen platform with one screen
// of 1024 x 768, unless the environment names a platform of its own.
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
            const char json[] = R"({"screens":[{"name":"s0","x":0,"y":0,"width":1024,"height":768,"logicalDpi":96}]})";
            if (write(fd, json, sizeof json - 1) != static_cast<ssize_t>(sizeof json - 1))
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
