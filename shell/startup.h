// Opening what the command line names, once the framework is up, and decoding it ahead while it starts.
#pragma once

#include "shell/commandline.h"

#include <string>
#include <vector>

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
