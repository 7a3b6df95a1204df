// The program's own command line, beyond the framework's: --help, --version, --open. Read
// twice: by the starter, which begins decoding the first picture before the viewer is
// loaded, and by the viewer; so nothing here needs the user interface.
#pragma once

#include "platform/base/cstring.h"

#include <string>
#include <vector>

struct StartupOptions {
    std::vector<std::string> openPaths;       // for --open
    std::vector<std::string> frameworkArgs;   // the program name and what the framework takes
    int exitCode = -1;                         // >= 0: end at once with this status
};

// Reads the arguments; writes help, version or the error for an unknown option itself,
// unless told to be quiet.
StartupOptions ParseStartupOptions(int argc, char** argv, bool quiet = false);

// A path given to open at start-up as the flow is handed it: absolute, without a trailing
// "/". False, with errno set, when it cannot be opened.
bool ResolveOpenPath(const std::string& given, std::string* path, bool* folder);

// What the open of the first of the paths that opens will list: a folder's files, or the
// file alone. Empty when none opens.
std::vector<CString> FilesOfFirstOpen(const std::vector<std::string>& paths);
