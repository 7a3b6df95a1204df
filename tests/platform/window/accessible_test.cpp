// Windows as a screen reader meets them: named by their text, and a window that draws items of
// its own tells of them through WM_GETACCINFO and WM_GETACCITEMNAME and hears of their default
// action through WM_ACCDODEFAULTACTION.
#include "platform/afx/afxwin.h"
#include "platform/qt/app.h"
#include "platform/testing/testing.h"
#include "platform/window/accessibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks what a screen reader is told of a window: DescribeAccessible returns a snapshot tree,
// DoAccessibleAction asks for an action, and RecordAccessibleEvents starts a log of events as
// text. A test changes the cells of a CellsWnd, which then answers for them through its message
// map. Actions and item events arrive later, so a test pumps messages before it looks for them.
// The fixture puts the CellsWnd inside a plain top-level window and stops the recording after each
// test.
constexpr DWORD kTopStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;

// A window that draws a row of named cells and says so.
class CellsWnd : public CWnd {
public:
    std::vector<std::string> cells;
    std::vector<WPARAM> defaultActions;
    // False sends WM_GETACCINFO on to Default, so the window is described as an ordinary one, with
    // the role Client instead of List.
    bool answers = true;

protected:
    LRESULT OnGetAccInfo(WPARAM, LPARAM lParam)
    {
        if (!answers)
            return Default();
        auto* info = reinterpret_cast<ACCINFO*>(lParam);
        info->role = ROLE_SYSTEM_LIST;
        info->description = "cells";
        info->itemCount = static_cast<int>(cells.size());
        return TRUE;
    }
    // The CString belongs to the sender and is filled in place. WPARAM is unsigned, so one
    // comparison keeps out a bad index: with two cells, 0 and 1 answer and 2 returns FALSE.
    LRESULT OnGetAccItemName(WPARAM index, LPARAM name)
    {
        if (index >= cells.size())
            return FALSE;
        *reinterpret_cast<CString*>(name) = cells[index].c_str();
        return TRUE;
    }
    LRESULT OnAccDoDefaultAction(WPARAM index, LPARAM)
    {
        defaultActions.push_back(index);
        return 0;
    }
    // Draws nothing, but the CPaintDC still has to be made: it validates the update region,
    // without which WM_PAINT would keep coming.
    void OnPaint() { CPaintDC dc(this); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CellsWnd, CWnd)
    ON_WM_PAINT()
    ON_MESSAGE(WM_GETACCINFO, OnGetAccInfo)
    ON_MESSAGE(WM_GETACCITEMNAME, OnGetAccItemName)
    ON_MESSAGE(WM_ACCDODEFAULTACTION, OnAccDoDefaultAction)
END_MESSAGE_MAP()

class AccessibleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_top.Create(nullptr, "Top", kTopStyle, CRect(10, 10, 310, 210), CWnd::FromHandle(GetDesktopWindow()), 1));
        ASSERT_TRUE(m_cells.Create(nullptr, "Sheet", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &m_top, 2));
        PumpMessages();
    }
    void TearDown() override
    {
        // Stopped before the windows go, so that their destruction is not recorded. Destroying
        // m_top takes its child m_cells along.
        StopRecordingAccessibleEvents();
        m_top.DestroyWindow();
    }
    static bool Recorded(const std::string& event)
    {
        const std::vector<std::string> events = RecordedAccessibleEvents();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    CWnd m_top;
    CellsWnd m_cells;
};

TEST_F(AccessibleWindowTest, AWindowIsNamedByItsTextAndHoldsItsChildren)
{
    m_cells.answers = false;
    AccessibleNode top = DescribeAccessible(m_top);
    EXPECT_EQ(top.role, "Window");
    EXPECT_EQ(top.name, "Top");
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children[0].role, "Client");
    EXPECT_EQ(top.children[0].name, "Sheet");
    RecordAccessibleEvents();
    m_top.SetWindowText("Renamed");
    m_top.SetWindowText("Renamed");
    EXPECT_EQ(DescribeAccessible(m_top).name, "Renamed");
    EXPECT_EQ(RecordedAccessibleEvents(), (std::vector<std::string>{"NameChanged Window Renamed"})) << "once, for a change";
}

TEST_F(AccessibleWindowTest, AWindowTellsItsRoleDescriptionAndItems)
{
    m_cells.cells = {"/a.jpg", "/b.jpg"};
    AccessibleNode sheet = DescribeAccessible(m_cells);
    EXPECT_EQ(sheet.role, "List");
    EXPECT_EQ(sheet.name, "Sheet");
    EXPECT_EQ(sheet.description, "cells");
    ASSERT_EQ(sheet.children.size(), 2u);
    EXPECT_EQ(sheet.children[1].role, "ListItem");
    EXPECT_EQ(sheet.children[1].name, "/b.jpg");
    EXPECT_EQ(sheet.children[1].actions, (std::vector<std::string>{"Press"}));

    // The path {1} picks the window's second item, /b.jpg, and the same index reaches
    // WM_ACCDODEFAULTACTION as its WPARAM.
    ASSERT_TRUE(DoAccessibleAction(m_cells, {1}, "Press"));
    EXPECT_TRUE(m_cells.defaultActions.empty()) << "posted: the screen reader's request returns at once";
    PumpMessages();
    EXPECT_EQ(m_cells.defaultActions, (std::vector<WPARAM>{1}));
    EXPECT_FALSE(DoAccessibleAction(m_cells, {2}, "Press")) << "past the last item";
}

TEST_F(AccessibleWindowTest, ItemsThatComeAndGoAreToldAfterThePaintThatShowsThem)
{
    m_cells.cells = {"/a.jpg"};
    ASSERT_EQ(DescribeAccessible(m_cells).children.size(), 1u);
    RecordAccessibleEvents();
    // One item becomes three, so two are told as created, those at indexes 1 and 2, in that order.
    m_cells.cells = {"/a.jpg", "/b.jpg", "/c.jpg"};
    m_cells.Invalidate();
    m_cells.UpdateWindow();
    EXPECT_TRUE(RecordedAccessibleEvents().empty()) << "not inside the paint";
    PumpMessages();
    EXPECT_EQ(RecordedAccessibleEvents(), (std::vector<std::string>{"ObjectCreated ListItem /b.jpg", "ObjectCreated ListItem /c.jpg"}));
    // Gone from the end first; the remaining item keeps its identity.
    RecordAccessibleEvents();
    // Items are matched by position, not by name: going from three to one destroys two, and the
    // item left at index 0 is now called /b.jpg though it was /a.jpg.
    m_cells.cells = {"/b.jpg"};
    m_cells.Invalidate();
    m_cells.UpdateWindow();
    PumpMessages();
    EXPECT_EQ(RecordedAccessibleEvents().size(), 2u);
    EXPECT_EQ(RecordedAccessibleEvents().front().rfind("ObjectDestroyed", 0), 0u);
    AccessibleNode sheet = DescribeAccessible(m_cells);
    ASSERT_EQ(sheet.children.size(), 1u);
    EXPECT_EQ(sheet.children[0].name, "/b.jpg");
    // A paint with as many items as before says nothing.
    RecordAccessibleEvents();
    m_cells.Invalidate();
    m_cells.UpdateWindow();
    PumpMessages();
    EXPECT_TRUE(RecordedAccessibleEvents().empty());
}

}  // namespace
