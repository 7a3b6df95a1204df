#include "tests/support/app_fixture.h"

#include "platform/system/mmtimer.h"
#include "res/resource.h"
#include "platform/testing/testing.h"
#include "shell/slideshow.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

class SlideshowTest : public fixture::AppTest {
public:
    using AppTest::Frame;
    using AppTest::View;

    void SetUp() override
    {
        AppTest::SetUp();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            WriteJpeg(name, 30, 20);
        Open(m_pictures.file("a.jpg"), true);
        ASSERT_EQ(g_imageWindows.size(), 3u);
        Frame()->BringWindowToTop();
    }

protected:
    HWND Top() { return GetTopWindow(nullptr); }
public:
    HWND Window(int i) { return g_imageWindows[i]->m_hWnd; }

protected:

    // One tick as the timer's thread delivers it.
    void Tick()
    {
        Frame()->PostSlideTick();
        PumpMessages();
    }

    // Delivers messages until the condition holds; false if it still does not after the
    // deadline, which only bounds a failure: the sanitizer builds on two shared cores are slow.
    static bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            PumpMessages(5);
        }
        return true;
    }

    // Waits, delivering messages, until the top window changes.
    HWND WaitForNewTop(HWND current)
    {
        PumpUntil([&] { return Top() != current; });
        return Top();
    }
};

// A periodic timer of the test's own, counting its ticks: a clock that runs at the timers'
// pace on this machine, however loaded it is.
class TickCounter {
public:
    explicit TickCounter(UINT periodMs)
        : m_id(timeSetEvent(periodMs, 1, [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { ++*reinterpret_cast<std::atomic<int>*>(user); },
              reinterpret_cast<DWORD_PTR>(&m_ticks), TIME_PERIODIC))
    {
    }
    ~TickCounter()
    {
        if (m_id)
            timeKillEvent(m_id);
    }
    bool Running() const { return m_id != 0; }
    int Ticks() const { return m_ticks.load(); }

private:
    std::atomic<int> m_ticks{0};
    MMRESULT m_id;
};

TEST_F(SlideshowTest, TicksRaiseTheNextWindowsInTurn)
{
    Frame()->OnRun();
    ASSERT_NE(Frame()->m_pSlideTimer, nullptr);
    const int expected[] = {1, 2, 0, 1, 2};
    for (int index : expected) {
        Tick();
        EXPECT_EQ(Top(), Window(index));
        EXPECT_EQ(g_slideIndex, static_cast<UINT>(index));
    }
    // Run again starts over at the second window.
    Frame()->OnRun();
    Tick();
    EXPECT_EQ(Top(), Window(1));
}

// While the user-interface thread is busy, the ticks of several periods make one step, not
// a run of steps back to back once the thread is free. A tick left over from the slideshow
// before a restart takes no place from the new one's.
TEST_F(SlideshowTest, TicksWhileBusyMakeOneStep)
{
    struct Case {
        const char* name;
        int staleTicks;  // posted before the restart
        int ticks;       // posted after it, with no message handled in between
    };
    const Case cases[] = {
        {"one tick", 0, 1},
        {"two ticks", 0, 2},
        {"five ticks", 0, 5},
        {"a stale tick, then three", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame()->BringWindowToTop();
        Frame()->OnRun();
        for (int i = 0; i < c.staleTicks; ++i)
            Frame()->PostSlideTick();
        if (c.staleTicks > 0)
            Frame()->OnRun();
        for (int i = 0; i < c.ticks; ++i)
            Frame()->PostSlideTick();
        PumpMessages();
        EXPECT_EQ(g_slideIndex, 1u);
        EXPECT_EQ(Top(), Window(1));
        // Handled ticks make room for the next one.
        Tick();
        EXPECT_EQ(g_slideIndex, 2u);
        EXPECT_EQ(Top(), Window(2));
        Frame()->OnStop();
    }
}

// The same through the real timer thread: the user-interface thread handles nothing until
// the timer has ticked several times.
TEST_F(SlideshowTest, RealTicksWhileBusyMakeOneStep)
{
    SetTimerRefusalForTesting(true);  // the frame's own timer never ticks
    Frame()->OnRun();
    SetTimerRefusalForTesting(false);
    ASSERT_NE(Frame()->m_pSlideTimer, nullptr);

    struct Ticks {
        CMainFrame* frame;
        std::atomic<int> count{0};
    } ticks{Frame()};
    CMultimediaTimer timer;
    ASSERT_TRUE(timer.Start(Frame(), 5, 1, &ticks, [](void* data) {
        auto* t = static_cast<Ticks*>(data);
        OnSlideTick(t->frame);
        return ++t->count;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks.count.load() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    timer.Kill();
    ASSERT_GE(ticks.count.load(), 6);
    PumpMessages();
    EXPECT_EQ(g_slideIndex, 1u);
    EXPECT_EQ(Top(), Window(1));
    Frame()->OnStop();
}

TEST_F(SlideshowTest, TickRestoresAMinimisedWindow)
{
    Frame()->OnMinimizeAll();
    Frame()->OnRun();
    Tick();
    EXPECT_FALSE(g_imageWindows[1]->IsIconic());
    EXPECT_TRUE(g_imageWindows[0]->IsIconic());
    EXPECT_TRUE(g_imageWindows[2]->IsIconic());
}

TEST_F(SlideshowTest, RealTimerTicksOnePeriodAfterRun)
{
    Frame()->m_nIntervalMs = 300;
    HWND start = Top();
    Frame()->OnRun();
    auto ran = std::chrono::steady_clock::now();
    HWND first = WaitForNewTop(start);
    auto firstAt = std::chrono::steady_clock::now() - ran;
    EXPECT_EQ(first, Window(1));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(firstAt).count(), 250) << "no tick at Run itself";
    EXPECT_EQ(WaitForNewTop(first), Window(2));
    Frame()->OnStop();
}

TEST_F(SlideshowTest, EveryStopEndsTheTicks)
{
    struct Stop {
        const char* name;
        void (*stop)(SlideshowTest&);
    };
    const Stop stops[] = {
        {"Stop command", [](SlideshowTest& t) { t.Frame()->SendMessage(WM_COMMAND, ID_ACTION_STOP); }},
        {"character in a picture window", [](SlideshowTest& t) { SimulateTyping(t.Window(0), "x"); }},
        {"character in the view", [](SlideshowTest& t) { SimulateTyping(t.View()->m_hWnd, " "); }},
        {"a picture window closed", [](SlideshowTest& t) { SimulateCloseBox(t.Window(2)); }},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.name);
        Frame()->OnRun();
        ASSERT_NE(Frame()->m_pSlideTimer, nullptr);
        Frame()->PostSlideTick();  // already on its way when the stop comes
        HWND top = Top();
        s.stop(*this);
        PumpMessages();
        EXPECT_EQ(Frame()->m_pSlideTimer, nullptr);
        EXPECT_EQ(Top(), top) << "a tick posted before the stop changes nothing";
    }
}

TEST_F(SlideshowTest, CloseAllStopsItAsThePostedClosesArrive)
{
    Frame()->OnRun();
    Frame()->SendMessage(WM_COMMAND, ID_VIEW_CLOSEALL);
    EXPECT_NE(Frame()->m_pSlideTimer, nullptr) << "the closes are only posted";
    PumpMessages();
    EXPECT_EQ(Frame()->m_pSlideTimer, nullptr);
    EXPECT_TRUE(g_imageWindows.empty());
}

TEST_F(SlideshowTest, PicturesOpenedWhileRunningWaitForTheNextRun)
{
    Frame()->OnRun();
    Open(WriteJpeg("d.jpg", 30, 20), false);
    ASSERT_EQ(g_imageWindows.size(), 4u);
    EXPECT_NE(Frame()->m_pSlideTimer, nullptr) << "opening does not stop it";
    for (int index : {1, 2, 0, 1}) {
        Tick();
        EXPECT_EQ(Top(), Window(index));
    }
    Frame()->OnRun();
    EXPECT_EQ(g_slideCount, 4u);
}

TEST_F(SlideshowTest, RunWithNoPicturesDoesNothing)
{
    Frame()->OnCloseAll();
    PumpMessages();
    Frame()->OnRun();
    EXPECT_EQ(Frame()->m_pSlideTimer, nullptr);
    Frame()->OnStop();  // nothing to stop
    EXPECT_EQ(Frame()->m_pSlideTimer, nullptr);
}

TEST_F(SlideshowTest, RefusedTimerRunsWithoutTicksAndStillStops)
{
    SetTimerRefusalForTesting(true);
    Frame()->m_nIntervalMs = 50;
    Frame()->OnRun();
    SetTimerRefusalForTesting(false);
    ASSERT_NE(Frame()->m_pSlideTimer, nullptr);
    EXPECT_EQ(Frame()->m_pSlideTimer->m_nTimerId, 0u);
    HWND top = Top();
    // Five periods by a timer of the same pace: a tick of the slideshow would have come.
    TickCounter periods(50);
    ASSERT_TRUE(periods.Running());
    ASSERT_TRUE(PumpUntil([&] { return periods.Ticks() >= 5; }));
    PumpMessages();
    EXPECT_EQ(Top(), top);
    Frame()->OnStop();
    EXPECT_EQ(Frame()->m_pSlideTimer, nullptr);
}

TEST_F(SlideshowTest, ClosingTheMainWindowDuringFastTicksIsClean)
{
    for (int cycle = 0; cycle < 5; ++cycle) {
        if (cycle > 0) {
            ASSERT_TRUE(StartApp());
            Open(m_pictures.file("a.jpg"), true);
        }
        Frame()->m_nIntervalMs = 1;
        Frame()->OnRun();
        // The timer's ticks are arriving, and one is queued as the window closes: it finds
        // no window and is dropped.
        const UINT shown = g_slideIndex;
        ASSERT_TRUE(PumpUntil([&] { return g_slideIndex != shown; }));
        Frame()->PostSlideTick();
        CloseApp();
        PumpMessages();
        EXPECT_TRUE(g_imageWindows.empty());
    }
}

}  // namespace
