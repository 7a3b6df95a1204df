#include "platform/afx/afxwin.h"
#include "platform/gdi/gdi.h"
#include "platform/qt/app.h"
#include "platform/system/memory.h"
#include "platform/testing/testing.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_PROBE = WM_APP + 1;
constexpr DWORD kPictureStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

// A window that records what reaches its message map.
class ProbeWnd : public CWnd {
public:
    std::vector<std::string>* log = nullptr;
    std::vector<UINT> chars;
    std::vector<CPoint> presses;
    std::vector<CPoint> doubleClicks;
    std::vector<std::thread::id> probeThreads;
    std::vector<WPARAM> probes;
    bool closeDestroys = true;
    int closes = 0;
    COLORREF paintColor = RGB(255, 0, 0);
    bool paintNothing = false;  // only BeginPaint and EndPaint: what shows is the erase

    int paints = 0;

    BOOL CreateTopLevel(const RECT& rect, DWORD style = kPictureStyle, LPCSTR className = nullptr)
    {
        return Create(className, "Probe", style, rect, CWnd::FromHandle(GetDesktopWindow()), 200);
    }

    // Made, and painted as the loop paints a new window.
    BOOL CreatePainted(const RECT& rect)
    {
        if (!CreateTopLevel(rect))
            return FALSE;
        PumpMessages();
        UpdateWindow();
        PumpMessages();
        return TRUE;
    }

protected:
    void OnChar(UINT ch, UINT, UINT)
    {
        chars.push_back(ch);
        Default();
    }
    void OnClose()
    {
        ++closes;
        if (closeDestroys)
            Default();
    }
    void OnLButtonDown(UINT, CPoint point)
    {
        presses.push_back(point);
        Default();
    }
    void OnLButtonDblClk(UINT, CPoint point)
    {
        doubleClicks.push_back(point);
        Default();
    }
    LRESULT OnProbe(WPARAM wParam, LPARAM)
    {
        probes.push_back(wParam);
        probeThreads.push_back(std::this_thread::get_id());
        return 0;
    }
    void OnPaint()
    {
        ++paints;
        CPaintDC dc(this);
        if (paintNothing)
            return;
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, paintColor);
    }
    void OnDestroy()
    {
        if (log)
            log->push_back("destroy " + Name());
        Default();
    }
    void PostNcDestroy() override
    {
        if (log)
            log->push_back("post-nc-destroy");
    }
    std::string Name()
    {
        CString text;
        GetWindowText(text);
        return text.str();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeWnd, CWnd)
    ON_WM_CHAR()
    ON_WM_CLOSE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_MESSAGE(WM_PROBE, OnProbe)
    ON_WM_PAINT()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST(WindowMessages, MapHandlersRunAndDefaultFallsThrough)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(100, 100, 400, 300)));
    HWND window = wnd.m_hWnd;

    // The map's OnClose vetoes by not calling Default; with Default the window goes.
    wnd.closeDestroys = false;
    wnd.SendMessage(WM_CLOSE);
    EXPECT_EQ(wnd.closes, 1);
    EXPECT_TRUE(IsWindow(window));

    wnd.closeDestroys = true;
    SimulateCloseBox(window);
    EXPECT_EQ(wnd.closes, 2);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST(WindowMessages, OnlyTypedCharactersBecomeWmChar)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 200, 200)));
    SimulateArrowKey(wnd.m_hWnd);
    SimulateTyping(wnd.m_hWnd, "a ");
    EXPECT_EQ(wnd.chars, (std::vector<UINT>{'a', ' '}));
}

// Long work that polls for Escape between its steps sees each press once, whichever of the
// program's windows had it.
TEST(WindowMessages, AsyncKeyStateTellsOfEachPressOnce)
{
    ProbeWnd first;
    ProbeWnd second;
    ASSERT_TRUE(first.CreateTopLevel(CRect(0, 0, 200, 200)));
    ASSERT_TRUE(second.CreateTopLevel(CRect(300, 0, 500, 200)));
    GetAsyncKeyState(VK_ESCAPE);  // what came before concerns nobody
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    SimulateTyping(first.m_hWnd, "x");
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0) << "another key";
    for (HWND window : {first.m_hWnd, second.m_hWnd}) {
        SimulateKey(window, VK_ESCAPE);
        EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 1) << "pressed since asked, and up again";
        EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0) << "told once";
    }
}

TEST(WindowMessages, PostedCloseArrivesAfterTheCallerIsDone)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 200, 200)));
    HWND window = wnd.m_hWnd;
    std::vector<HWND> list{window};
    EXPECT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    list.clear();  // as Close All does: the list empties before any close arrives
    EXPECT_EQ(wnd.closes, 0);
    PumpMessages();
    EXPECT_EQ(wnd.closes, 1);
    EXPECT_FALSE(IsWindow(window));
}

TEST(WindowMessages, PostMessageFromAnotherThreadRunsOnTheUiThread)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 200, 200)));
    HWND window = wnd.m_hWnd;
    std::thread poster([window] {
        for (WPARAM i = 1; i <= 50; ++i)
            PostMessage(window, WM_PROBE, i, 0);
    });
    poster.join();
    PumpMessages();
    ASSERT_EQ(wnd.probes.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(wnd.probes[i], i + 1) << "posted messages keep their order";
    for (auto id : wnd.probeThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A message posted to a window that is destroyed before it arrives is dropped, whichever
// thread posted it (a timer's tick comes from its own), even when a new window has taken the
// old one's record address by then.
TEST(WindowMessages, MessagePostedToADestroyedWindowIsDropped)
{
    bool addressReused = true;
    for (bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "posted from another thread" : "posted from the user-interface thread");
        auto* first = new ProbeWnd;
        ASSERT_TRUE(first->CreateTopLevel(CRect(0, 0, 100, 100)));
        HWND stale = first->m_hWnd;
        BOOL posted = FALSE;
        if (fromAnotherThread)
            std::thread([&posted, stale] { posted = PostMessage(stale, WM_PROBE, 7, 0); }).join();
        else
            posted = PostMessage(stale, WM_PROBE, 7, 0);
        EXPECT_TRUE(posted);
        delete first;  // destroys the window
        ProbeWnd second;
        ASSERT_TRUE(second.CreateTopLevel(CRect(0, 0, 100, 100)));
        addressReused = addressReused && second.m_hWnd == stale;
        PumpMessages();
        EXPECT_TRUE(second.probes.empty());
    }
    // The allocator usually hands the freed record to the next window; where it does not
    // (AddressSanitizer holds freed memory back), the case that matters did not happen.
    if (!addressReused)
        GTEST_SKIP() << "the new windows did not reuse the old ones' addresses";
}

TEST(WindowMessages, DoubleClickReachesTheDefaultClass)
{
    ProbeWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 300, 300)));
    SimulateMouse(wnd.m_hWnd, MouseAction::Press, 10, 20);
    SimulateMouse(wnd.m_hWnd, MouseAction::Release, 10, 20);
    SimulateMouse(wnd.m_hWnd, MouseAction::DoubleClick, 10, 20);
    SimulateMouse(wnd.m_hWnd, MouseAction::Release, 10, 20);
    ASSERT_EQ(wnd.presses.size(), 1u);
    ASSERT_EQ(wnd.doubleClicks.size(), 1u);
    EXPECT_EQ(wnd.doubleClicks[0].x, 10);
    EXPECT_EQ(wnd.doubleClicks[0].y, 20);
}

TEST(WindowMessages, DestroyRunsParentThenChildrenThenPostNcDestroy)
{
    std::vector<std::string> log;
    ProbeWnd parent;
    parent.log = &log;
    ASSERT_TRUE(parent.CreateTopLevel(CRect(0, 0, 300, 300)));
    ProbeWnd child;
    child.log = &log;
    ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(10, 10, 50, 50), &parent, 5));
    parent.SetWindowText("parent");
    parent.DestroyWindow();
    EXPECT_EQ(log, (std::vector<std::string>{"destroy parent", "destroy child", "post-nc-destroy", "post-nc-destroy"}));
    EXPECT_EQ(child.m_hWnd, nullptr);
}

// Dragging by a press that the window turns into a caption press.
class DragWnd : public ProbeWnd {
protected:
    void OnLButtonDown(UINT, CPoint point)
    {
        Default();
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DragWnd, ProbeWnd)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST(WindowMessages, CaptionPressMovesTheWindowWithTheMouse)
{
    DragWnd wnd;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(100, 100, 300, 250)));
    PumpMessages();
    SimulateMouse(wnd.m_hWnd, MouseAction::Press, 20, 20);
    PumpMessages();  // the posted caption press arrives
    SimulateMouse(wnd.m_hWnd, MouseAction::Move, 50, 35);  // 30 right, 15 down
    SimulateMouse(wnd.m_hWnd, MouseAction::Release, 50, 35);
    CRect rect;
    wnd.GetWindowRect(&rect);
    EXPECT_EQ(rect.left, 130);
    EXPECT_EQ(rect.top, 115);
    EXPECT_EQ(rect.Width(), 200);
    EXPECT_EQ(rect.Height(), 150);
    // Once released, moving the mouse moves nothing.
    SimulateMouse(wnd.m_hWnd, MouseAction::Move, 80, 80);
    wnd.GetWindowRect(&rect);
    EXPECT_EQ(rect.left, 130);
}

struct GeometryCase {
    const char* name;
    DWORD style;
    int clientWidth;   // for a 300 x 200 window rectangle
    int clientHeight;
};

TEST(WindowGeometry, ClientAreaFollowsTheFrameModel)
{
    const int frame = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int fixed = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER);
    const GeometryCase cases[] = {
        {"caption and sizing frame", kPictureStyle, 300 - 2 * frame, 200 - caption - 2 * frame},
        {"caption only", WS_VISIBLE | WS_CAPTION, 300 - 2 * fixed, 200 - caption - 2 * fixed},
        {"border only", WS_VISIBLE | WS_BORDER, 300 - 2, 200 - 2},
        {"no frame", WS_VISIBLE | WS_POPUP, 300, 200},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWnd wnd;
        ASSERT_TRUE(wnd.CreateTopLevel(CRect(50, 60, 350, 260), c.style));
        PumpMessages();
        CRect window, client;
        wnd.GetWindowRect(&window);
        wnd.GetClientRect(&client);
        EXPECT_EQ(window, CRect(50, 60, 350, 260));
        EXPECT_EQ(client.Width(), c.clientWidth);
        EXPECT_EQ(client.Height(), c.clientHeight);

        // Moving keeps the model: the outer size is what was asked for.
        wnd.MoveWindow(10, 20, 400, 300);
        PumpMessages();
        wnd.GetWindowRect(&window);
        wnd.GetClientRect(&client);
        EXPECT_EQ(window, CRect(10, 20, 410, 320));
        EXPECT_EQ(client.Width(), c.clientWidth + 100);
        EXPECT_EQ(client.Height(), c.clientHeight + 100);

        // Size only, position kept.
        wnd.SetWindowPos(nullptr, 0, 0, 250, 150, SWP_NOMOVE | SWP_NOZORDER);
        wnd.GetWindowRect(&window);
        EXPECT_EQ(window, CRect(10, 20, 260, 170));
    }
}

// A window that, as it paints, puts itself where it already is, as a picture in "Max Screen"
// does on each paint.
class StayingWnd : public ProbeWnd {
protected:
    void OnPaint()
    {
        ProbeWnd::OnPaint();
        CRect window;
        GetWindowRect(&window);
        MoveWindow(&window, TRUE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StayingWnd, ProbeWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// Asking for the rectangle a window has asks nothing of the window system: the window
// manager's own move, reported right after such a paint, stands.
TEST(WindowGeometry, PaintThatKeepsTheRectangleLeavesTheWindowManagersMove)
{
    StayingWnd wnd;
    ASSERT_TRUE(wnd.CreatePainted(CRect(100, 100, 400, 300)));
    ASSERT_GT(wnd.paints, 0);
    CRect before;
    wnd.GetWindowRect(&before);

    const int paints = wnd.paints;
    wnd.Invalidate();
    wnd.UpdateWindow();
    ASSERT_GT(wnd.paints, paints);
    SimulateWindowManagerMove(wnd.m_hWnd, 250, 180);
    PumpMessages();

    CRect after;
    wnd.GetWindowRect(&after);
    CPoint client(0, 0);
    wnd.ClientToScreen(&client);
    EXPECT_EQ(client.x, 250) << "the window was put back where it was";
    EXPECT_EQ(client.y, 180);
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());
    wnd.DestroyWindow();
}

TEST(WindowGeometry, DesktopIsThePrimaryScreen)
{
    CRect desktop;
    ::GetWindowRect(GetDesktopWindow(), &desktop);
    EXPECT_EQ(desktop, CRect(0, 0, 1024, 768));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST(WindowGeometry, ChildRectanglesAreInScreenCoordinates)
{
    ProbeWnd parent;
    ASSERT_TRUE(parent.CreateTopLevel(CRect(100, 100, 400, 400)));
    ProbeWnd child;
    ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(10, 20, 60, 50), &parent, 3));
    const int frame = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER);
    const int top = GetSystemMetrics(SM_CYCAPTION) + frame;
    CRect rect;
    child.GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(100 + frame + 10, 100 + top + 20, 100 + frame + 60, 100 + top + 50));
    EXPECT_EQ(child.GetDlgCtrlID(), 3);
    EXPECT_EQ(parent.GetDlgItem(3), &child);
    EXPECT_EQ(child.GetParent(), &parent);
}

TEST(WindowState, MinimiseRestoreAndRaise)
{
    ProbeWnd a, b;
    ASSERT_TRUE(a.CreateTopLevel(CRect(0, 0, 100, 100)));
    ASSERT_TRUE(b.CreateTopLevel(CRect(50, 50, 150, 150)));
    EXPECT_EQ(GetTopWindow(nullptr), b.m_hWnd) << "a new window opens on top";
    a.BringWindowToTop();
    EXPECT_EQ(GetTopWindow(nullptr), a.m_hWnd);
    EXPECT_EQ(GetNextWindow(a.m_hWnd, GW_HWNDNEXT), b.m_hWnd);

    CloseWindow(a.m_hWnd);
    EXPECT_TRUE(a.IsIconic());
    EXPECT_TRUE(IsWindow(a.m_hWnd)) << "CloseWindow minimises, it does not destroy";
    EXPECT_TRUE(a.IsWindowVisible());
    a.ShowWindow(SW_SHOWNORMAL);
    EXPECT_FALSE(a.IsIconic());
    CRect rect;
    a.GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(0, 0, 100, 100));

    a.ShowWindow(SW_HIDE);
    EXPECT_FALSE(a.IsWindowVisible());
    EXPECT_FALSE(a.ShowWindow(SW_SHOW)) << "returns the previous visibility";
    EXPECT_TRUE(a.IsWindowVisible());
}

// A window that makes its contents as it is created, as a frame makes its bars and view: what
// it saw of itself then, and a child filling its client area.
class BuiltWnd : public CWnd {
public:
    bool withMenu = false;
    bool shownToWindowSystemWhileMade = false;
    bool visibleWhileMade = true;
    int contentPaintsWhileMade = -1;
    ProbeWnd content;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override
    {
        static int menu;  // any menu: the layer only makes room for its bar
        if (withMenu)
            cs.hMenu = &menu;
        return CWnd::PreCreateWindow(cs);
    }
    int OnCreate(LPCREATESTRUCT)
    {
        shownToWindowSystemWhileMade = WindowSystemShows(m_hWnd);
        visibleWhileMade = IsWindowVisible();
        CRect client;
        GetClientRect(&client);
        content.paintColor = RGB(0, 0, 255);
        if (!content.Create(nullptr, "Content", WS_CHILD | WS_VISIBLE, client, this, 1))
            return -1;
        contentPaintsWhileMade = content.paints;
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BuiltWnd, CWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// A frame made visible is handed to the window system before its contents are made, so that
// its manager frames it meanwhile; the program still sees it hidden until it is made, and it
// is first painted whole. Neither a window without a menu (a picture's window, which sizes
// itself as it paints) nor a frame made hidden is mapped while it is made.
TEST(WindowShowing, AFrameMadeVisibleIsMappedWhileItIsMadeAndFirstPaintedWhole)
{
    struct Case {
        const char* name;
        bool withMenu;
        DWORD style;
        bool mappedWhileMade;
    };
    const Case cases[] = {
        {"frame made visible", true, WS_OVERLAPPEDWINDOW | WS_VISIBLE, true},
        {"frame made hidden", true, WS_OVERLAPPEDWINDOW, false},
        {"window without a menu", false, kPictureStyle, false},
    };
    const CRect asked(30, 40, 330, 260);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BuiltWnd window;
        window.withMenu = row.withMenu;
        ASSERT_TRUE(window.CreateEx(0, nullptr, "Built", row.style, asked, CWnd::FromHandle(GetDesktopWindow()), 0));
        EXPECT_EQ(window.shownToWindowSystemWhileMade, row.mappedWhileMade);
        EXPECT_FALSE(window.visibleWhileMade) << "visible to the program only once made";
        EXPECT_EQ(window.contentPaintsWhileMade, 0) << "nothing is painted before the window is whole";
        const bool visible = (row.style & WS_VISIBLE) != 0;
        EXPECT_EQ(window.IsWindowVisible() != FALSE, visible);
        CRect rect;
        window.GetWindowRect(&rect);
        EXPECT_EQ(rect, asked);
        if (visible) {
            window.UpdateWindow();
            PumpMessages();
            EXPECT_GE(window.content.paints, 1);
            CRect client;
            window.content.GetClientRect(&client);
            EXPECT_EQ(WindowShownPixel(window.m_hWnd, client.Width() / 2, client.Height() / 2), 0xFF0000FFu);
        }
        window.DestroyWindow();
    }
}

TEST(WindowPainting, PaintGoesThroughTheMapIntoTheSurface)
{
    ProbeWnd wnd;
    wnd.paintColor = RGB(10, 200, 30);
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 200, 150)));
    wnd.UpdateWindow();
    PumpMessages();
    CRect client;
    wnd.GetClientRect(&client);
    int width = 0, height = 0;
    WindowSurfaceSize(wnd.m_hWnd, &width, &height);
    EXPECT_EQ(width, client.Width());
    EXPECT_EQ(height, client.Height());
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, 0), 0xFF0AC81Eu);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, client.Width() - 1, client.Height() - 1), 0xFF0AC81Eu);

    wnd.paintColor = RGB(1, 2, 3);
    wnd.Invalidate();
    wnd.UpdateWindow();
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 5, 5), 0xFF010203u) << "UpdateWindow paints at once";
}

// A window as large as a photo's is erased by two threads, each half of its rows: a paint that
// draws nothing shows the class's white everywhere, the rows where the halves meet included.
TEST(WindowPainting, LargeWindowIsErasedWhole)
{
    const int delay = SetSurfaceReleaseDelayForTesting(60000);
    ProbeWnd wnd;
    wnd.paintNothing = true;
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 900, 701)));
    wnd.UpdateWindow();
    PumpMessages();
    ASSERT_GE(wnd.paints, 1);
    CRect client;
    wnd.GetClientRect(&client);
    int wrong = 0;
    for (int y = 0; y < client.Height(); ++y) {
        for (int x = 0; x < client.Width(); ++x) {
            const std::uint32_t pixel = WindowPixel(wnd.m_hWnd, x, y);
            if (pixel != 0xFFFFFFFFu && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel;
        }
    }
    EXPECT_EQ(wrong, 0);
    SetSurfaceReleaseDelayForTesting(delay);
}

// A resize keeps the pixels where the old and new client areas overlap unless the class asks
// for a redraw; only what a larger window uncovers is painted. Sizes on both sides of the
// surface's large-memory threshold.
struct ResizeCase {
    const char* name;
    const char* className;
    int width, height;          // client size at first
    int smallerW, smallerH;     // then shrunk to this
    bool kept;
};

class WindowResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(WindowResize, KeepsOrRepaintsAsTheClassAsks)
{
    const ResizeCase& c = GetParam();
    constexpr std::uint32_t kFirst = 0xFF0AC81Eu, kSecond = 0xFF010203u;
    ProbeWnd wnd;
    wnd.paintColor = RGB(10, 200, 30);
    ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 100, 100), kPictureStyle, c.className));
    CRect outer, client;
    wnd.GetWindowRect(&outer);
    wnd.GetClientRect(&client);
    const int extraW = outer.Width() - client.Width(), extraH = outer.Height() - client.Height();
    wnd.SetWindowPos(nullptr, 0, 0, c.width + extraW, c.height + extraH, SWP_NOZORDER | SWP_NOMOVE);
    wnd.UpdateWindow();
    PumpMessages();
    ASSERT_EQ(WindowPixel(wnd.m_hWnd, c.width - 1, c.height - 1), kFirst);

    wnd.paintColor = RGB(1, 2, 3);
    const int paintsBefore = wnd.paints;
    wnd.SetWindowPos(nullptr, 0, 0, c.smallerW + extraW, c.smallerH + extraH, SWP_NOZORDER | SWP_NOMOVE);
    wnd.UpdateWindow();
    PumpMessages();
    int width = 0, height = 0;
    WindowSurfaceSize(wnd.m_hWnd, &width, &height);
    ASSERT_EQ(width, c.smallerW);
    ASSERT_EQ(height, c.smallerH);
    const std::uint32_t expected = c.kept ? kFirst : kSecond;
    for (auto [x, y] : {std::pair{0, 0}, {c.smallerW - 1, 0}, {0, c.smallerH - 1}, {c.smallerW - 1, c.smallerH - 1}, {c.smallerW / 2, c.smallerH / 2}})
        EXPECT_EQ(WindowPixel(wnd.m_hWnd, x, y), expected) << "at " << x << "," << y;
    EXPECT_EQ(wnd.paints > paintsBefore, !c.kept);

    // Growing again, one side at a time: what was there stays, the uncovered strip is painted.
    wnd.SetWindowPos(nullptr, 0, 0, c.width + extraW, c.smallerH + extraH, SWP_NOZORDER | SWP_NOMOVE);
    wnd.UpdateWindow();
    PumpMessages();
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, 0), expected);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, c.smallerW - 1, c.smallerH - 1), expected);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, c.width - 1, 0), kSecond) << "the strip on the right";
    wnd.SetWindowPos(nullptr, 0, 0, c.width + extraW, c.smallerH + 10 + extraH, SWP_NOZORDER | SWP_NOMOVE);
    wnd.UpdateWindow();
    PumpMessages();
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, 0), expected);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, c.smallerW - 1, c.smallerH - 1), expected);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, c.smallerH + 9), kSecond) << "the strip below";
}

// Sets a window's client area to the given size.
void SizeClient(CWnd& wnd, int width, int height)
{
    CRect outer, client;
    wnd.GetWindowRect(&outer);
    wnd.GetClientRect(&client);
    wnd.SetWindowPos(nullptr, 0, 0, width + outer.Width() - client.Width(), height + outer.Height() - client.Height(),
        SWP_NOZORDER | SWP_NOMOVE);
}

// The same, with the release delay the program itself runs with (none), across the size at
// which a surface moves into memory of its own: a window that grows past it may be given the
// surface another window gave back, and must still show its own pixels there.
TEST(WindowPainting, ResizeAcrossTheLargeBlockSizeShowsTheWindowsOwnPixels)
{
    constexpr std::uint32_t kFirst = 0xFF0AC81Eu, kSecond = 0xFF010203u;
    struct Case {
        const char* what;
        int width, height;
        int newW, newH;
        bool kept;
    };
    const Case cases[] = {
        {"grown past it in width", 600, 650, 900, 650, true},
        {"grown past it in height", 900, 200, 900, 650, true},
        // The rectangle around both uncovered strips is the whole window.
        {"grown past it both ways", 300, 200, 900, 650, false},
        // The window gave its surface back after its last paint.
        {"shrunk below it", 900, 650, 300, 200, false},
    };
    static_assert(900 * 650 * 4 > kGlobalLargeBlockBytes && 600 * 650 * 4 < kGlobalLargeBlockBytes
        && 900 * 200 * 4 < kGlobalLargeBlockBytes);
    const int delay = SetSurfaceReleaseDelayForTesting(0);
    ProbeWnd other;
    other.paintColor = RGB(255, 0, 0);
    ASSERT_TRUE(other.CreateTopLevel(CRect(0, 0, 1000, 700)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The other window paints red and gives its surface back: the memory a window taking
        // the spare surface finds holds red.
        other.Invalidate();
        other.UpdateWindow();
        PumpMessages();
        int width = 0, height = 0;
        WindowSurfaceSize(other.m_hWnd, &width, &height);
        ASSERT_EQ(width, 0) << "the other window kept its surface";

        ProbeWnd wnd;
        wnd.paintColor = RGB(10, 200, 30);
        ASSERT_TRUE(wnd.CreateTopLevel(CRect(0, 0, 100, 100)));
        SizeClient(wnd, c.width, c.height);
        wnd.UpdateWindow();
        PumpMessages();
        ASSERT_EQ(WindowShownPixel(wnd.m_hWnd, c.width - 1, c.height - 1), kFirst);

        wnd.paintColor = RGB(1, 2, 3);
        SizeClient(wnd, c.newW, c.newH);
        wnd.UpdateWindow();
        PumpMessages();
        CRect client;
        wnd.GetClientRect(&client);
        ASSERT_EQ(client.Width(), c.newW);
        ASSERT_EQ(client.Height(), c.newH);
        const std::uint32_t kept = c.kept ? kFirst : kSecond;
        const int keptW = std::min(c.width, c.newW), keptH = std::min(c.height, c.newH);
        for (auto [x, y] : {std::pair{0, 0}, {keptW - 1, 0}, {0, keptH - 1}, {keptW - 1, keptH - 1}})
            EXPECT_EQ(WindowShownPixel(wnd.m_hWnd, x, y), kept) << "kept, at " << x << "," << y;
        if (c.newW > c.width) {
            EXPECT_EQ(WindowShownPixel(wnd.m_hWnd, c.newW - 1, 0), kSecond) << "the strip on the right";
        }
        if (c.newH > c.height) {
            EXPECT_EQ(WindowShownPixel(wnd.m_hWnd, 0, c.newH - 1), kSecond) << "the strip below";
        }
        wnd.DestroyWindow();
    }
    SetSurfaceReleaseDelayForTesting(delay);
}

// A large top-level window gives its surface back once it has not painted for a while; the
// next paint, even of a small part, paints it whole on a new surface. A small window, and a
// window with children, keep theirs.
TEST(WindowPainting, IdleLargeWindowGivesItsSurfaceBack)
{
    const int delay = SetSurfaceReleaseDelayForTesting(50);
    ProbeWnd large, small, parent;
    ASSERT_TRUE(large.CreateTopLevel(CRect(0, 0, 1000, 700)));
    ASSERT_TRUE(small.CreateTopLevel(CRect(0, 0, 200, 150)));
    ASSERT_TRUE(parent.CreateTopLevel(CRect(0, 0, 1000, 700)));
    ProbeWnd child;
    ASSERT_TRUE(child.Create(nullptr, "Child", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 1));
    auto surfaceWidth = [](ProbeWnd& wnd) {
        int width = 0, height = 0;
        WindowSurfaceSize(wnd.m_hWnd, &width, &height);
        return width;
    };
    auto painted = [](ProbeWnd& wnd) {
        return WindowLargestSurfaceForTesting(wnd.m_hWnd) > 0 && !GetUpdateRect(wnd.m_hWnd, nullptr, FALSE);
    };
    auto pumpUntil = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            PumpMessages(5);
        return condition();
    };
    ASSERT_TRUE(pumpUntil([&] { return painted(small) && painted(parent) && painted(large); }));
    // The large window paints last and then gives its surface back; the others, idle for
    // longer by then, would have given theirs back before.
    large.Invalidate();
    large.UpdateWindow();
    EXPECT_TRUE(pumpUntil([&] { return surfaceWidth(large) == 0; }));
    EXPECT_GT(surfaceWidth(small), 0);
    EXPECT_GT(surfaceWidth(parent), 0);

    large.paintColor = RGB(1, 2, 3);
    const int paints = large.paints;
    large.InvalidateRect(CRect(0, 0, 10, 10));
    large.UpdateWindow();
    EXPECT_EQ(large.paints, paints + 1);
    CRect client;
    large.GetClientRect(&client);
    EXPECT_EQ(surfaceWidth(large), client.Width());
    EXPECT_EQ(WindowPixel(large.m_hWnd, client.Width() - 1, client.Height() - 1), 0xFF010203u) << "painted whole";
    SetSurfaceReleaseDelayForTesting(delay);
}

// The memory a window gives back serves the next window that paints, and only that one: two
// windows never share a surface.
TEST(WindowPainting, SurfaceGivenBackServesOneWindowAtATime)
{
    constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    const int delay = SetSurfaceReleaseDelayForTesting(0);
    ProbeWnd first, second;
    first.paintColor = RGB(255, 0, 0);
    second.paintColor = RGB(0, 255, 0);
    ASSERT_TRUE(first.CreateTopLevel(CRect(0, 0, 1000, 700)));
    PumpMessages();
    first.UpdateWindow();
    int width = 0, height = 0;
    WindowSurfaceSize(first.m_hWnd, &width, &height);
    ASSERT_EQ(width, 0) << "a large window gives its surface back once Qt holds its pixels";

    SetSurfaceReleaseDelayForTesting(60 * 1000);
    ASSERT_TRUE(second.CreateTopLevel(CRect(0, 0, 1000, 700)));
    PumpMessages();
    second.UpdateWindow();
    first.Invalidate();
    first.UpdateWindow();
    PumpMessages();
    CRect client;
    second.GetClientRect(&client);
    for (auto [x, y] : {std::pair{0, 0}, {client.Width() - 1, client.Height() - 1}}) {
        EXPECT_EQ(WindowPixel(second.m_hWnd, x, y), kGreen) << "at " << x << "," << y;
        EXPECT_EQ(WindowPixel(first.m_hWnd, x, y), kRed) << "at " << x << "," << y;
    }
    SetSurfaceReleaseDelayForTesting(delay);
}

// Creates a top-level window at rect and lets it paint; its client rectangle, and where on
// the screen its client area starts.
void ShowPainted(ProbeWnd& wnd, const CRect& rect, CRect* client, CPoint* origin)
{
    ASSERT_TRUE(wnd.CreateTopLevel(rect));
    wnd.UpdateWindow();
    PumpMessages();
    wnd.GetClientRect(client);
    *origin = CPoint(0, 0);
    wnd.ClientToScreen(origin);
}

// A top-level window without children holds only what of its client area lies on the
// desktop; a move that uncovers more paints what it uncovers.
TEST(WindowPainting, WindowPartlyOffTheScreenHoldsOnlyWhatCanBeSeen)
{
    constexpr std::uint32_t kFirst = 0xFF0AC81Eu, kSecond = 0xFF010203u;
    ProbeWnd wnd;
    wnd.paintColor = RGB(10, 200, 30);
    CRect client;
    CPoint origin;
    ASSERT_NO_FATAL_FAILURE(ShowPainted(wnd, CRect(-300, -200, 500, 400), &client, &origin));
    ASSERT_LT(origin.x, 0);
    ASSERT_LT(origin.y, 0);
    int width = 0, height = 0;
    WindowSurfaceSize(wnd.m_hWnd, &width, &height);
    EXPECT_EQ(width, client.Width() + origin.x);
    EXPECT_EQ(height, client.Height() + origin.y);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, -origin.x, -origin.y), kFirst) << "the screen's top-left corner";
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, client.Width() - 1, client.Height() - 1), kFirst);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, 0), 0u) << "off the screen: not held";
    EXPECT_LE(WindowLargestSurfaceForTesting(wnd.m_hWnd), static_cast<long long>(width) * height);

    // Moved wholly onto the screen, the same size: what comes into view is painted.
    wnd.paintColor = RGB(1, 2, 3);
    wnd.MoveWindow(10, 10, 800, 600, TRUE);
    PumpMessages();
    wnd.UpdateWindow();
    WindowSurfaceSize(wnd.m_hWnd, &width, &height);
    EXPECT_EQ(width, client.Width());
    EXPECT_EQ(height, client.Height());
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, 0), kSecond);
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, client.Width() - 1, client.Height() - 1), kSecond);
}

// Every row a different colour, and the left and right halves of each row different too.
class StripedWnd : public ProbeWnd {
public:
    static COLORREF Left(int y) { return RGB(y & 0xFF, (y >> 8) & 0xFF, 40); }
    static COLORREF Right(int y) { return RGB(255 - (y & 0xFF), 90, (y >> 8) & 0xFF); }

protected:
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        const int middle = client.Width() / 2;
        for (int y = 0; y < client.Height(); ++y) {
            dc.FillSolidRect(CRect(0, y, middle, y + 1), Left(y));
            dc.FillSolidRect(CRect(middle, y, client.Width(), y + 1), Right(y));
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StripedWnd, ProbeWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// What reaches the screen is what the window painted, pixel for pixel, however the copy to Qt
// is split: a large window wholly on the desktop, and one whose top-left part is off it.
TEST(WindowPainting, WhatIsShownIsWhatWasPainted)
{
    struct Case {
        const char* what;
        CRect rect;
    };
    const Case cases[] = {
        {"large, on the desktop", CRect(0, 0, 780, 560)},
        {"large, partly off the desktop", CRect(-130, -90, 700, 590)},
        {"small", CRect(20, 20, 120, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StripedWnd wnd;
        CRect client;
        CPoint origin;
        ASSERT_NO_FATAL_FAILURE(ShowPainted(wnd, c.rect, &client, &origin));
        const int firstX = std::max(0, static_cast<int>(-origin.x));
        const int firstY = std::max(0, static_cast<int>(-origin.y));
        const int middle = client.Width() / 2;
        int wrong = 0;
        for (int y = firstY; y < client.Height(); ++y) {
            for (int x = firstX; x < client.Width(); ++x) {
                const std::uint32_t expected = PixelFromColor(x < middle ? StripedWnd::Left(y) : StripedWnd::Right(y));
                if (WindowShownPixel(wnd.m_hWnd, x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << WindowShownPixel(wnd.m_hWnd, x, y)
                                  << ", painted " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        wnd.DestroyWindow();
    }
}

// A window that takes its size in its first paint is shown at that size: it never has a
// surface at the size it was created with.
class SelfSizingWnd : public ProbeWnd {
protected:
    void OnPaint()
    {
        ProbeWnd::OnPaint();
        SetWindowPos(nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfSizingWnd, ProbeWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(WindowPainting, WindowSizedInItsFirstPaintNeverHasItsFirstSize)
{
    SelfSizingWnd wnd;
    ASSERT_TRUE(wnd.CreatePainted(CRect(0, 0, 4000, 3000)));
    CRect client;
    wnd.GetClientRect(&client);
    ASSERT_LT(client.Width(), 300);
    EXPECT_EQ(WindowLargestSurfaceForTesting(wnd.m_hWnd), static_cast<long long>(client.Width()) * client.Height());
    EXPECT_EQ(WindowPixel(wnd.m_hWnd, client.Width() - 1, client.Height() - 1), 0xFFFF0000u) << "and it is painted";
}

// A size Qt takes for the native window without telling the widget (the window manager's
// answers to a map and a resize read at once) reaches the window all the same: the strip it
// gains is painted, and a window that sizes itself as it paints takes its own size back.
TEST(WindowGeometry, SizeQtLeavesUntoldReachesTheWindow)
{
    struct Case {
        const char* name;
        bool sizesItself;
    };
    for (const Case& each : {Case{"plain", false}, Case{"sizing itself", true}}) {
        SCOPED_TRACE(each.name);
        ProbeWnd plain;
        SelfSizingWnd sizing;
        ProbeWnd& wnd = each.sizesItself ? sizing : plain;
        ASSERT_TRUE(wnd.CreatePainted(CRect(100, 100, 400, 300)));
        CRect before;
        wnd.GetClientRect(&before);

        SimulateUnreportedWindowManagerResize(wnd.m_hWnd, before.Width(), before.Height() + 19);
        PumpMessages();
        wnd.UpdateWindow();
        PumpMessages();

        CRect after;
        wnd.GetClientRect(&after);
        int shownWidth = 0;
        int shownHeight = 0;
        WindowSystemClientSize(wnd.m_hWnd, &shownWidth, &shownHeight);
        EXPECT_EQ(shownWidth, after.Width()) << "the window and the window system differ";
        EXPECT_EQ(shownHeight, after.Height()) << "the window and the window system differ";
        if (each.sizesItself) {
            EXPECT_EQ(after, before) << "it did not take its own size back";
        } else {
            EXPECT_EQ(after.Height(), before.Height() + 19);
            EXPECT_EQ(WindowPixel(wnd.m_hWnd, 0, after.Height() - 1), 0xFFFF0000u) << "the strip it gained is not painted";
        }
        wnd.DestroyWindow();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WindowResize,
    ::testing::Values(ResizeCase{"SmallPlain", nullptr, 300, 200, 200, 120, true},
        ResizeCase{"LargePlain", nullptr, 1000, 700, 900, 600, true},
        ResizeCase{"LargePlainTallerThanWide", nullptr, 720, 744, 500, 730, true},
        ResizeCase{"SmallRedraw", "AfxFrameOrView", 300, 200, 200, 120, false},
        ResizeCase{"LargeRedraw", "AfxFrameOrView", 1000, 700, 900, 600, false}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

}  // namespace
