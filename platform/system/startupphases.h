// Start-up phases, for finding where the time to the first window goes. With the environment
// variable TESSELLA_STARTUP_PHASES=1 each phase noted is printed to standard error as
//
//   tessella startup: 12.3 ms NAME
//
// in milliseconds since the process started: the loading of shared libraries before main
// counts too. Without the variable a note costs one test of a flag.
#pragma once

void NoteStartupPhase(const char* name);

// Whether phases are printed, for a caller that would do work only to note one.
bool StartupPhasesNoted();
