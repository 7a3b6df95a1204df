#include "platform/system/mmtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls a condition that another thread makes true; false if it is still false at the end.
// The deadline only bounds a failure: two shared cores under the sanitizers can be slow.
bool WaitUntil(const std::function<bool()>& condition, Clock::duration timeout = 20s)
{
    Clock::time_point end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A thread that has been joined may linger in /proc for a moment after it has ended. Once a
// timer's thread is gone, no callback of that timer can come any more.
bool ThreadCountReturnsTo(std::size_t count)
{
    return WaitUntil([&] { return ThreadCount() <= count; });
}

// Kills the timer when the test leaves early, before the state its callback uses is gone.
class RunningTimer {
public:
    explicit RunningTimer(MMRESULT id) : m_id(id) {}
    ~RunningTimer()
    {
        if (m_id != 0)
            timeKillEvent(m_id);
    }
    RunningTimer(const RunningTimer&) = delete;
    RunningTimer& operator=(const RunningTimer&) = delete;

    MMRESULT Id() const { return m_id; }
    MMRESULT Kill()
    {
        MMRESULT result = timeKillEvent(m_id);
        m_id = 0;
        return result;
    }

private:
    MMRESULT m_id = 0;
};

// Every tick's time and the arguments of the last one.
struct TickLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
    UINT id = 0;
    UINT message = ~0u;
    DWORD_PTR user = 0;
    DWORD_PTR reserved1 = ~DWORD_PTR{0};
    DWORD_PTR reserved2 = ~DWORD_PTR{0};

    bool WaitForTicks(std::size_t count, Clock::duration timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return times.size() >= count; });
    }
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard lock(mutex);
        return times;
    }
};

void LogTick(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2)
{
    Clock::time_point now = Clock::now();
    auto* log = reinterpret_cast<TickLog*>(user);
    {
        std::lock_guard lock(log->mutex);
        log->times.push_back(now);
        log->id = id;
        log->message = message;
        log->user = user;
        log->reserved1 = reserved1;
        log->reserved2 = reserved2;
    }
    log->changed.notify_all();
}

void CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    ++*reinterpret_cast<std::atomic<int>*>(user);
}

// A tick that takes a while, as the viewer's does; its cost must not push later ticks back.
void LogTickAndWork(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2)
{
    LogTick(id, message, user, reserved1, reserved2);
    std::this_thread::sleep_for(17ms);
}

// Where the ticks fall on the grid start + n x period: which period each fell in, and how far
// into it.
struct GridPlace {
    std::int64_t period;
    Clock::duration into;
};

std::vector<GridPlace> OnTheGrid(const std::vector<Clock::time_point>& times, Clock::time_point start, Clock::duration period)
{
    std::vector<GridPlace> places;
    for (Clock::time_point time : times) {
        const std::int64_t n = (time - start) / period;
        places.push_back({n, time - start - n * period});
    }
    return places;
}

// Tick n is due at start + n x period: neither the callback's own cost nor a late wake-up
// pushes the ticks after it back. A timer that counted each period from the end of the
// previous callback would slide 17 ms further into the period at every tick; here the ticks
// stay near its start. A loaded machine may wake a tick late, or even skip one, but not most.
TEST(MultimediaTimer, PeriodicTicksStayOnTheirGrid)
{
    constexpr int kTicks = 30;
    constexpr auto kPeriod = 60ms;
    TickLog log;
    log.times.reserve(kTicks + 5);
    Clock::time_point start = Clock::now();
    RunningTimer timer(timeSetEvent(60, 1, LogTickAndWork, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC));
    ASSERT_NE(timer.Id(), 0u);
    ASSERT_TRUE(log.WaitForTicks(kTicks, kTicks * kPeriod + 30s));
    EXPECT_EQ(timer.Kill(), TIMERR_NOERROR);

    std::vector<Clock::time_point> times = log.Times();
    times.resize(kTicks);
    const std::vector<GridPlace> places = OnTheGrid(times, start, kPeriod);
    int nextPeriod = 0;
    std::vector<Clock::duration> into;
    for (int i = 0; i < kTicks; ++i) {
        EXPECT_GE(places[i].period, i + 1) << "tick " << i + 1 << " came early";
        if (i > 0) {
            EXPECT_GT(places[i].period, places[i - 1].period) << "two ticks in one period";
            nextPeriod += places[i].period == places[i - 1].period + 1;
        }
        into.push_back(places[i].into);
    }
    EXPECT_GE(nextPeriod, kTicks / 2) << "most ticks come one period after the one before";
    std::nth_element(into.begin(), into.begin() + kTicks / 2, into.end());
    EXPECT_LT(into[kTicks / 2], kPeriod / 4) << "the ticks slid along the grid";
}

struct FirstTickCase {
    const char* name;
    UINT flags;
    bool periodic;
    friend std::ostream& operator<<(std::ostream& out, const FirstTickCase& c) { return out << c.name; }
};

class MultimediaTimerFirstTick : public ::testing::TestWithParam<FirstTickCase> {};

// The first tick is due one delay after the start; the bound on its lateness is a whole
// delay, so that only a timer that waited twice (or never) fails, not a slow machine.
TEST_P(MultimediaTimerFirstTick, ComesOneDelayAfterStartWithTheTimersArguments)
{
    constexpr auto kDelay = 250ms;
    std::size_t threadsBefore = ThreadCount();
    TickLog log;
    Clock::time_point start = Clock::now();
    RunningTimer timer(timeSetEvent(250, 10, LogTick, reinterpret_cast<DWORD_PTR>(&log), GetParam().flags));
    ASSERT_NE(timer.Id(), 0u);
    ASSERT_TRUE(log.WaitForTicks(1, 20s));

    std::vector<Clock::time_point> times = log.Times();
    EXPECT_GE(times[0] - start, kDelay);
    EXPECT_LT(times[0] - start, 2 * kDelay);
    {
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.id, timer.Id());
        EXPECT_EQ(log.message, 0u);
        EXPECT_EQ(log.user, reinterpret_cast<DWORD_PTR>(&log));
        EXPECT_EQ(log.reserved1, 0u);
        EXPECT_EQ(log.reserved2, 0u);
    }

    if (GetParam().periodic) {
        EXPECT_TRUE(log.WaitForTicks(3, 20s));
        EXPECT_EQ(timer.Kill(), TIMERR_NOERROR);
    } else {
        // Fires once, then the timer is gone and so is its thread: no tick can follow.
        EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore)) << "the one-shot timer's thread goes on";
        EXPECT_EQ(log.Times().size(), 1u);
        EXPECT_EQ(timer.Kill(), MMSYSERR_INVALPARAM);
    }
}

INSTANTIATE_TEST_SUITE_P(MultimediaTimer, MultimediaTimerFirstTick,
    ::testing::Values(FirstTickCase{"Periodic", TIME_PERIODIC | TIME_CALLBACK_FUNCTION, true},
        FirstTickCase{"OneShot", TIME_ONESHOT | TIME_CALLBACK_FUNCTION, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first callback overruns past two due times: those ticks are skipped, not made up.
struct OverrunLog {
    TickLog log;
    std::atomic<int> calls{0};
};

void OverrunTick(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2)
{
    auto* overrun = reinterpret_cast<OverrunLog*>(user);
    LogTick(id, message, reinterpret_cast<DWORD_PTR>(&overrun->log), reserved1, reserved2);
    if (overrun->calls++ == 0)
        std::this_thread::sleep_for(120ms);
}

TEST(MultimediaTimer, OverrunSkipsTicksAlreadyPastAndStaysOnItsGrid)
{
    constexpr auto kPeriod = 50ms;
    OverrunLog overrun;
    Clock::time_point start = Clock::now();
    RunningTimer timer(timeSetEvent(50, 1, OverrunTick, reinterpret_cast<DWORD_PTR>(&overrun), TIME_PERIODIC));
    ASSERT_NE(timer.Id(), 0u);
    ASSERT_TRUE(overrun.log.WaitForTicks(3, 20s));
    EXPECT_EQ(timer.Kill(), TIMERR_NOERROR);

    // Tick 1 runs until 170 ms at the earliest; ticks due at 100 and 150 ms are past by then.
    // Made up, they would come at once, both in the period the overrun ended in.
    std::vector<Clock::time_point> times = overrun.log.Times();
    const std::vector<GridPlace> places = OnTheGrid(times, start, kPeriod);
    EXPECT_GE(places[1].period, 4);
    EXPECT_GT(places[2].period, places[1].period);
}

// A callback that stays busy for a while, so that a kill lands in the middle of it.
struct SlowTick {
    std::atomic<bool> inside{false};
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
};

void SlowCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* slow = reinterpret_cast<SlowTick*>(user);
    slow->inside = true;
    ++slow->entered;
    std::this_thread::sleep_for(50ms);
    slow->inside = false;
    ++slow->finished;
}

TEST(MultimediaTimer, KillReturnsOnlyAfterTheRunningCallbackAndNoneStartsAfterwards)
{
    std::size_t threadsBefore = ThreadCount();
    SlowTick slow;
    RunningTimer timer(timeSetEvent(10, 1, SlowCallback, reinterpret_cast<DWORD_PTR>(&slow), TIME_PERIODIC));
    ASSERT_NE(timer.Id(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return slow.entered.load() >= 2 && slow.inside.load(); }));

    EXPECT_EQ(timer.Kill(), TIMERR_NOERROR);
    EXPECT_FALSE(slow.inside.load());
    int entered = slow.entered.load();
    EXPECT_EQ(slow.finished.load(), entered);

    // With the timer's thread gone, no callback can start any more.
    EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore));
    EXPECT_EQ(slow.entered.load(), entered);
}

TEST(MultimediaTimer, KillDoesNotWaitOutThePeriod)
{
    std::atomic<int> count{0};
    RunningTimer timer(timeSetEvent(10000, 102, CountTick, reinterpret_cast<DWORD_PTR>(&count), TIME_PERIODIC));
    ASSERT_NE(timer.Id(), 0u);
    Clock::time_point before = Clock::now();
    EXPECT_EQ(timer.Kill(), TIMERR_NOERROR);
    EXPECT_LT(Clock::now() - before, 5s) << "the kill waited for the period to end";
    EXPECT_EQ(count.load(), 0);
}

struct SelfKill {
    std::atomic<int> calls{0};
    std::atomic<MMRESULT> result{~0u};
    std::atomic<bool> returned{false};
};

void KillOwnTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* self = reinterpret_cast<SelfKill*>(user);
    ++self->calls;
    self->result = timeKillEvent(id);
    self->returned = true;
}

class MultimediaTimerKillFromCallback : public ::testing::TestWithParam<UINT> {};

TEST_P(MultimediaTimerKillFromCallback, ReturnsAtOnceAndTheThreadEndsByItself)
{
    std::size_t threadsBefore = ThreadCount();
    SelfKill self;
    MMRESULT id = timeSetEvent(5, 1, KillOwnTimer, reinterpret_cast<DWORD_PTR>(&self), GetParam());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return self.returned.load(); })) << "the kill inside the callback never returned";
    EXPECT_EQ(self.result.load(), TIMERR_NOERROR);

    // The thread ends by itself; once it is gone, no second call can come.
    EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore));
    EXPECT_EQ(self.calls.load(), 1);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

INSTANTIATE_TEST_SUITE_P(MultimediaTimer, MultimediaTimerKillFromCallback,
    ::testing::Values(TIME_PERIODIC, TIME_ONESHOT),
    [](const auto& info) { return std::string(info.param == TIME_PERIODIC ? "Periodic" : "OneShot"); });

struct RefusalCase {
    const char* name;
    UINT delayMs;
    LPTIMECALLBACK proc;
    UINT flags;
    bool refusedForTesting;
    friend std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }
};

class MultimediaTimerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MultimediaTimerRefusal, ReturnsZeroAndStartsNoThread)
{
    const RefusalCase& refusal = GetParam();
    std::atomic<int> count{0};
    std::size_t threadsBefore = ThreadCount();
    SetTimerRefusalForTesting(refusal.refusedForTesting);
    MMRESULT id = timeSetEvent(refusal.delayMs, 1, refusal.proc, reinterpret_cast<DWORD_PTR>(&count), refusal.flags);
    SetTimerRefusalForTesting(false);
    RunningTimer timer(id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(ThreadCount(), threadsBefore);

    // The refusal is not sticky: the same request is granted once the cause is gone.
    if (refusal.refusedForTesting) {
        RunningTimer granted(timeSetEvent(refusal.delayMs, 1, refusal.proc, reinterpret_cast<DWORD_PTR>(&count), refusal.flags));
        EXPECT_NE(granted.Id(), 0u);
        EXPECT_EQ(granted.Kill(), TIMERR_NOERROR);
    }
}

// 0x0010 asks for an event to be signalled instead of a callback, which is not offered.
INSTANTIATE_TEST_SUITE_P(MultimediaTimer, MultimediaTimerRefusal,
    ::testing::Values(RefusalCase{"ZeroDelay", 0, CountTick, TIME_PERIODIC, false},
        RefusalCase{"NoCallback", 100, nullptr, TIME_PERIODIC, false},
        RefusalCase{"EventInsteadOfCallback", 100, CountTick, TIME_PERIODIC | 0x0010, false},
        RefusalCase{"SystemOutOfTimers", 100, CountTick, TIME_PERIODIC, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultimediaTimer, KillOfAnIdNotRunningIsInvalid)
{
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(~0u), MMSYSERR_INVALPARAM);

    std::atomic<int> count{0};
    MMRESULT id = timeSetEvent(1000, 1, CountTick, reinterpret_cast<DWORD_PTR>(&count), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(timeKillEvent(id + 1), MMSYSERR_INVALPARAM);  // not yet issued
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, ManyTimersStartedAndKilledLeaveNoThreadAndReuseNoId)
{
    constexpr int kRounds = 10;
    constexpr int kTimersPerRound = 20;
    std::size_t threadsBefore = ThreadCount();
    std::atomic<int> count{0};
    std::set<MMRESULT> ids;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<MMRESULT> running;
        int countBefore = count.load();
        for (int i = 0; i < kTimersPerRound; ++i) {
            MMRESULT id = timeSetEvent(1, 1, CountTick, reinterpret_cast<DWORD_PTR>(&count), TIME_PERIODIC);
            ASSERT_NE(id, 0u);
            running.push_back(id);
            ids.insert(id);
        }
        // Kill while callbacks are under way.
        EXPECT_TRUE(WaitUntil([&] { return count.load() > countBefore; }));
        for (MMRESULT id : running)
            EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    }
    EXPECT_EQ(ids.size(), std::size_t{kRounds * kTimersPerRound});
    EXPECT_TRUE(ThreadCountReturnsTo(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace
