// The viewer's entry point, called by the starter once it has loaded the viewer: its own
// options, then the framework's start-up.
#include "collection/openstage.h"
#include "image/confined.h"
#include "platform/framework/framework.h"
#include "platform/base/resources.h"
#include "platform/system/startupphases.h"
#include "shell/startup.h"
#include "shell/tessella.h"

#include <cstdlib>
#include <vector>

// The one application object, made during static initialisation as the framework expects.
CTessellaApp theApp;

extern "C" __attribute__((visibility("default"))) int TessellaViewerMain(int argc, char** argv, const JpegDecodeBegun* begun)
{
    NoteStartupPhase("viewer entered");
    if (begun) {
        AdoptJpegDecodeBegun(*begun);
        NoteStartupPhase("begun decode adopted");
    }
    // Tessella places its windows itself, which Wayland does not allow: on a Wayland
    // session it runs through XWayland when there is one.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    RegisterProgramResources();
    NoteStartupPhase("resources registered");
    StartupOptions options = ParseStartupOptions(argc, argv);
    if (options.exitCode >= 0) {
        EndJpegDecodeBegun();
        return options.exitCode;
    }
    // The pictures are decoded while the program starts, on the cores the start-up leaves idle.
    StartOpeningEarly(options.openPaths);
    std::vector<char*> arguments;
    for (std::string& argument : options.frameworkArgs)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    const int status = AfxWinMain(static_cast<int>(arguments.size() - 1), arguments.data(), [&options] {
        OpenPathsAtStartup(options.openPaths);
        // A decode begun for a picture that this open did not take is of no use after it.
        EndJpegDecodeBegun();
    });
    COpenStage::EndEarly();
    EndJpegDecodeBegun();
    return status;
}
