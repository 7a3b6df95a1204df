// Multimedia timers, standing in for the Windows timeSetEvent/timeKillEvent services.
//
// Each timer has a thread of its own, paced by the steady clock; the callback runs on that
// thread. Where Windows shares one timer thread between all timers, here a slow callback
// delays only its own timer. Only callback functions are offered (no event signalling). The
// resolution is accepted and not used: the steady clock is finer than any a caller asks for.
//
// Pacing: tick n of a periodic timer is due at start + n x period, so lateness never adds up.
// A callback that overruns its period does not cause a burst of catch-up calls; the ticks
// already past are skipped and the timer resumes at the next due time still ahead.
//
// timeKillEvent returns only when no callback of that timer is running and none will start,
// so the caller may free whatever the callback uses. Called from the timer's own callback it
// cannot wait for itself: it then marks the timer stopped and returns at once, and the thread
// ends by itself as soon as the callback returns. FIXME: two timers whose callbacks kill each
// other at the same moment wait for each other for ever; the viewer never does that.
#pragma once

#include "platform/base/windef.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT TIMERR_BASE = 96;

// Starts a timer whose first tick comes delayMs after the call; a periodic timer then ticks
// every delayMs, a one-shot timer ends after its tick. The callback receives
// (id, 0, user, 0, 0). Returns the timer's id, never 0 and never reused in this process, or
// 0 when refused: a zero delay, no callback, flags other than those above, or no thread.
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK proc, DWORD_PTR user, UINT flags);

// Milliseconds since a moment of the process's own, from the steady clock; wraps after 49
// days as Windows' does, so callers compare differences, never values.
DWORD timeGetTime();

// Cancels a timer: TIMERR_NOERROR, or MMSYSERR_INVALPARAM when no such timer runs (never
// issued, already killed, or a one-shot timer that has already ticked).
MMRESULT timeKillEvent(UINT id);

// For tests: while set, timeSetEvent refuses every timer, as a system out of timers would.
void SetTimerRefusalForTesting(bool refuse);
