// The program as it is started. Loading the viewer, Qt and the libraries under it, takes
// several milliseconds of page faults before any of its code runs; so the starter, which
// needs none of them, first sets a confined decoder to work on the first picture the command
// line opens, and the viewer takes that decode over when its open gets there.
#include "filesel/filelist.h"
#include "image/confined.h"
#include "shell/commandline.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// The longest the viewer's start waits for a decoder to start and read the picture's size:
// a few times what they take, after which the viewer decodes the picture as it would alone.
constexpr int kBeginMilliseconds = 200;

}  // namespace

int main(int argc, char** argv)
{
    JpegDecodeBegun begun;
    bool begunOne = false;
    std::thread beginner;
    // Quiet: what the command line asks besides pictures is the viewer's to answer.
    const StartupOptions options = ParseStartupOptions(argc, argv, true);
    if (options.exitCode < 0 && !options.openPaths.empty()) {
        // Beside the viewer's loading, which is what it waits for otherwise.
        beginner = std::thread([&options, &begun, &begunOne] {
            for (const CString& file : FilesOfFirstOpen(options.openPaths)) {
                if (IsPictureFileName(file)) {
                    begunOne = BeginJpegDecodeConfined(file, kBeginMilliseconds, &begun);
                    break;
                }
            }
        });
    }
    const std::string path = ProgramPartPath("tessella-viewer.so");
    void* viewer = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**, const JpegDecodeBegun*);
    auto entry = viewer ? reinterpret_cast<Entry>(dlsym(viewer, "TessellaViewerMain")) : nullptr;
    if (beginner.joinable())
        beginner.join();
    if (!entry) {
        std::fprintf(stderr, "tessella: the viewer (%s) cannot be loaded: %s\n", path.c_str(), dlerror());
        if (begunOne) {
            kill(begun.pid, SIGKILL);
            waitpid(begun.pid, nullptr, 0);
        }
        return 127;
    }
    return entry(argc, argv, begunOne ? &begun : nullptr);
}
