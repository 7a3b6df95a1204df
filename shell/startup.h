// The program's own command line, beyond the framework's: --help, --version, --open.
#pragma once

#include <string>
#include <vector>

struct StartupOptions {
    std::vector<std::string> openPaths;       // for --open
    std::vector<std::string> frameworkArgs;   // the program name and what the framework takes
    int exitCode = -1;                         // >= 0: end at once with this status
};

// Reads the arguments; writes help, version or the error for an unknown option itself.
StartupOptions ParseStartupOptions(int argc, char** argv);

class CTessellaView;

// Hands the view an Open dialog's answer naming `chosen` (a file, or a folder ending in "/"),
// as the dialog would give it; the view's mode decides what opens.
void OpenAsChosen(CTessellaView* view, const std::string& chosen);

// Starts decoding the pictures that OpenPathsAtStartup will open first, before the window
// system is set up; the open takes them over when it gets there. Says nothing: what cannot
// be opened is named by OpenPathsAtStartup.
void StartOpeningEarly(const std::vector<std::string>& paths);

// Opens each path through the open flow: a file as if chosen with "Only Selected", a folder
// as "All in directory" of that folder. A path that cannot be opened is named on the
// standard error stream with the reason, and the others still open.
void OpenPathsAtStartup(const std::vector<std::string>& paths);
