// Multimedia timers: one thread per timer, paced by the steady clock (see mmtimer.h).
//
// Ownership: a timer's record is shared by the table and its thread. Whoever takes the record
// out of the table owns the std::thread in it and must join or detach it: timeKillEvent (join,
// or detach when called on the timer's own thread), or the thread of a one-shot timer that
// has ticked and found itself still registered (detach).
#include "platform/system/mmtimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    UINT id = 0;
    bool periodic = false;
    Clock::duration period{};
    Clock::time_point start;
    LPTIMECALLBACK proc = nullptr;
    DWORD_PTR user = 0;

    // Guards stopped. timeSetEvent holds it until the timer is in the table, so that a
    // callback calling timeKillEvent on its own id always finds it.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;

    std::thread thread;
};

struct TimerTable {
    std::mutex mutex;  // never held while a callback runs, nor while joining a thread
    std::unordered_map<UINT, std::shared_ptr<Timer>> timers;
    std::uint64_t nextId = 1;
    bool refuse = false;
};

// Never destroyed: a timer still running at exit, or a thread finishing after its callback
// killed it, may reach the table while static objects are being torn down.
TimerTable& Table()
{
    static TimerTable* table = new TimerTable;
    return *table;
}

// The id of the timer whose thread this is; 0 on every other thread.
thread_local UINT t_timerId = 0;

// Takes the timer out of the table; the caller then owns its thread.
std::shared_ptr<Timer> Unregister(UINT id)
{
    TimerTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.timers.find(id);
    if (found == table.timers.end())
        return nullptr;
    std::shared_ptr<Timer> timer = std::move(found->second);
    table.timers.erase(found);
    return timer;
}

void RunTimer(std::shared_ptr<Timer> timer)
{
    t_timerId = timer->id;
    std::unique_lock lock(timer->mutex);
    std::int64_t tick = 1;
    for (;;) {
        // Due times count from the start, so a late wake-up does not push later ticks back.
        Clock::time_point due = timer->start + tick * timer->period;
        if (timer->wake.wait_until(lock, due, [&] { return timer->stopped; }))
            return;
        lock.unlock();
        timer->proc(timer->id, 0, timer->user, 0, 0);
        lock.lock();
        if (timer->stopped || !timer->periodic)
            break;
        // After an overrun, skip the ticks already past instead of calling back in a burst.
        std::int64_t ticksPast = (Clock::now() - timer->start) / timer->period;
        tick = std::max(tick + 1, ticksPast + 1);
    }
    bool ended = !timer->stopped;  // a one-shot timer that has ticked
    lock.unlock();
    if (ended) {
        // Nobody else will join this thread unless a kill took the timer out of the table
        // first, in which case that kill joins it.
        if (std::shared_ptr<Timer> self = Unregister(timer->id))
            self->thread.detach();
    }
}

}  // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK proc, DWORD_PTR user, UINT flags)
{
    (void)resolutionMs;
    if (delayMs == 0 || !proc || (flags & ~TIME_PERIODIC) != 0)
        return 0;

    auto timer = std::make_shared<Timer>();
    timer->periodic = (flags & TIME_PERIODIC) != 0;
    timer->period = std::chrono::milliseconds(delayMs);
    timer->proc = proc;
    timer->user = user;

    TimerTable& table = Table();
    {
        std::lock_guard lock(table.mutex);
        if (table.refuse || table.nextId > std::numeric_limits<UINT>::max())
            return 0;
        timer->id = static_cast<UINT>(table.nextId++);
    }

    std::unique_lock gate(timer->mutex);
    timer->start = Clock::now();
    try {
        timer->thread = std::thread(RunTimer, timer);
    } catch (const std::system_error&) {
        return 0;
    }
    std::lock_guard lock(table.mutex);
    table.timers.emplace(timer->id, timer);
    return timer->id;
}

DWORD timeGetTime()
{
    static const auto s_start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_start);
    return static_cast<DWORD>(elapsed.count());
}

MMRESULT timeKillEvent(UINT id)
{
    std::shared_ptr<Timer> timer = Unregister(id);
    if (!timer)
        return MMSYSERR_INVALPARAM;
    {
        std::lock_guard lock(timer->mutex);
        timer->stopped = true;
    }
    timer->wake.notify_one();
    // A thread cannot wait for itself: from the timer's own callback, the loop sees the
    // stop when the callback returns and the thread ends by itself.
    if (t_timerId == id)
        timer->thread.detach();
    else
        timer->thread.join();
    return TIMERR_NOERROR;
}

void SetTimerRefusalForTesting(bool refuse)
{
    TimerTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.refuse = refuse;
}
