// Start-up phases on standard error. The process's start is taken at the program's earliest
// static initialisation, less the processor time the process has used by then: until then it
// has only been loaded and linked, work that runs on the processor once the files are cached.
// (The kernel's own start time of a process counts in ticks of 10 ms, too coarse for this.)
#include "platform/system/startupphases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool g_noted = false;
double g_startMs = 0;

double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Before any other static initialiser of the program, so that the program's own show too.
__attribute__((constructor(101))) void TakeProcessStart()
{
    const char* value = std::getenv("TESSELLA_STARTUP_PHASES");
    if (!value || std::strcmp(value, "1") != 0)
        return;
    const double now = ClockMs(CLOCK_MONOTONIC);
    g_startMs = now - ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    g_noted = true;
    std::fprintf(stderr, "tessella startup: %.1f ms %s\n", now - g_startMs, "static initialisation");
}

}  // namespace

void NoteStartupPhase(const char* name)
{
    if (!g_noted)
        return;
    std::fprintf(stderr, "tessella startup: %.1f ms %s\n", ClockMs(CLOCK_MONOTONIC) - g_startMs, name);
}

bool StartupPhasesNoted()
{
    return g_noted;
}
