// The list controls: the list box's sorted strings, selection by mouse and keys with its
// notifications, scrolling, owner-drawn items; the combo box's field and drop-down list.
#include "platform/qt/app.h"
#include "platform/dialogs/dialog.h"
#include "platform/controls/listbox.h"
#include "platform/testing/testing.h"

#include "tests/support/dialog_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test drives a real modeless dialog, with two list boxes, a combo box and an OK button, by
// messages and simulated mouse and key input, then compares what the controls answer with what
// they told their parent. That parent is the fixture's Host, which appends the notifications to
// one shared record. TakeCodes hands a test the codes of one control and empties the record, so a
// test calls it once before the step it measures and again after. SetUp builds a new dialog for
// each test, so no selection or scroll position carries over.
constexpr int kList = 10, kDrawn = 11, kCombo = 12;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// LBS_NOTIFY is what makes a list send LBN_SELCHANGE and LBN_DBLCLK, so the notification checks
// depend on it. LBS_HASSTRINGS lets the owner-drawn list built from this style keep its texts, so
// LB_GETTEXT can read them back.
constexpr DWORD kListStyle = kChild | LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// Positions and sizes are in dialog units. The second list drops LBS_SORT so that an item's index
// is simply its place of insertion, which the drawing test relies on. The default button is there
// to catch an Enter that a list or combo box should have kept: it would show up in Host::oks.
const DialogItemTemplate kItems[] = {
    {kList, "listbox", "", 5, 5, 80, 60, kListStyle},
    {kDrawn, "listbox", "", 90, 5, 80, 60, (kListStyle & ~LBS_SORT) | LBS_OWNERDRAWFIXED | LBS_DISABLENOSCROLL},
    {kCombo, "combobox", "", 5, 70, 80, 60, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {IDOK, "button", "OK", 120, 70, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
};
const DialogTemplate kTemplate = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 180, 140, "Lists", 8, "MS Sans Serif",
    kItems, std::size(kItems)};

// Records what the lists tell their parent and the items it is asked to draw.
class Host : public CDialog {
public:
    // No template number is needed, because SetUp gives kTemplate itself to
    // CreateDialogFromTemplate and passes this object along with it.
    Host() : CDialog(0) {}
    std::vector<std::pair<int, UINT>> commands;  // control, notification
    std::vector<UINT> drawnItems;
    // When false, WM_DRAWITEM is answered FALSE, which leaves the item to be drawn by the list
    // itself.
    bool answerDraws = true;
    int oks = 0;

protected:
    // The low word of wParam is the control and the high word its notification. The OK button is
    // left out of the record because OnOK counts it. Every command still goes on to CDialog, so
    // recording changes nothing in how it is handled.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) != IDOK)
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
    // The base method is not called, so an OK would be counted without closing the window under
    // the test.
    void OnOK() override { ++oks; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DRAWITEM) {
            // The item is noted whether or not the draw is then answered, so drawnItems holds
            // requests in the order they came, not items actually painted.
            drawnItems.push_back(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->itemID);
            return answerDraws ? TRUE : FALSE;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class ListBoxTest : public ::testing::Test {
protected:
    // The controls are looked up only after the window exists and its first messages are handled.
    // If creation fails, the fatal assertion ends SetUp and the test body does not run.
    void SetUp() override
    {
        m_window = CreateDialogFromTemplate(&kTemplate, nullptr, AfxWndProc, &m_host, 0);
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOW);
        PumpMessages();
        m_list = GetDlgItem(m_window, kList);
        m_drawn = GetDlgItem(m_window, kDrawn);
        m_combo = GetDlgItem(m_window, kCombo);
    }
    void TearDown() override
    {
        // A failed SetUp leaves m_window null, and IsWindow then skips the destruction. The pump
        // afterwards keeps leftover messages from reaching the next test's dialog.
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        PumpMessages();
    }

    // Added, or inserted at the end.
    static LRESULT Add(HWND control, const char* text, UINT message = LB_ADDSTRING)
    {
        // For LB_INSERTSTRING an index of -1 means the end of the list. LB_ADDSTRING and
        // CB_ADDSTRING take no index, so the same call serves all three.
        return SendMessage(control, message, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    }
    // The buffer has one byte more than the length for the terminator, which the second resize
    // cuts off again: "a.jpg" has length 5, gets 6 bytes and ends as 5. The index must exist,
    // since LB_ERR from LB_GETTEXT would become an enormous size.
    static std::string Text(HWND list, int index)
    {
        std::string text(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, index, 0)) + 1, '\0');
        text.resize(static_cast<std::size_t>(SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
        return text;
    }
    // The rectangle is in the list's client coordinates and moves as the list scrolls, so
    // ClickItem asks for it anew at each click.
    static RECT ItemRect(HWND list, int index)
    {
        RECT r{};
        SendMessage(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static void Click(HWND window, int x, int y, bool twice = false) { fixture::Click(window, x, y, twice); }
    static void ClickItem(HWND list, int index, bool twice = false)
    {
        RECT r = ItemRect(list, index);
        Click(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2, twice);
    }
    // What a control told the parent since last asked, focus changes left out.
    std::vector<UINT> TakeCodes(int control)
    {
        // List boxes and combo boxes number their codes separately: 4 is LBN_SETFOCUS from a list
        // but CBN_KILLFOCUS from a combo box. The filter therefore has to know which kind of
        // control it is reading.
        const bool combo = control == kCombo;
        std::vector<UINT> codes;
        for (auto& [id, code] : m_host.commands) {
            const bool focus = combo ? (code == CBN_SETFOCUS || code == CBN_KILLFOCUS) : (code == LBN_SETFOCUS || code == LBN_KILLFOCUS);
            if (id == control && !focus)
                codes.push_back(code);
        }
        // The whole record goes, including codes of the other controls, so a test cannot ask about
        // two controls after one step.
        m_host.commands.clear();
        return codes;
    }

    Host m_host;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
    HWND m_drawn = nullptr;
    HWND m_combo = nullptr;
};

TEST_F(ListBoxTest, ASortedListOrdersWithoutRegardToCaseAndKeepsTheBytes)
{
    struct Step {
        const char* text;
        LRESULT index;  // where LB_ADDSTRING puts it
    };
    // The indexes follow from inserting one by one. "A.JPG" equals "a.jpg" when case is ignored
    // and goes after it, at 1. The list is then a, A, b, PHOTO, so "caf\xe9.jpg" lands at 3, and
    // "\xff.jpg" goes behind all five at 5.
    const Step steps[] = {{"b.jpg", 0}, {"PHOTO.JPG", 1}, {"a.jpg", 0}, {"A.JPG", 1}, {"caf\xe9.jpg", 3}, {"\xff.jpg", 5}};
    for (const Step& step : steps)
        EXPECT_EQ(Add(m_list, step.text), step.index) << step.text;
    // The bytes \xe9 and \xff are not valid UTF-8 here, so a list that converted its texts on the
    // way in or out would fail this comparison.
    const std::vector<std::string> expected{"a.jpg", "A.JPG", "b.jpg", "caf\xe9.jpg", "PHOTO.JPG", "\xff.jpg"};
    ASSERT_EQ(SendMessage(m_list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Text(m_list, static_cast<int>(i)), expected[i]);
    // Six items have indexes 0 to 5, so 6 is the first one past the end. Adding items has selected
    // none of them.
    EXPECT_EQ(SendMessage(m_list, LB_GETTEXTLEN, 6, 0), LB_ERR);
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), LB_ERR);

    // A list without LBS_SORT keeps the order given; inserting puts an item where asked.
    EXPECT_EQ(Add(m_drawn, "zebra"), 0);
    EXPECT_EQ(Add(m_drawn, "apple"), 1);
    EXPECT_EQ(Add(m_drawn, "middle", LB_INSERTSTRING), 2);
    // Inserting at 1 pushes "apple" and "middle" down one place, giving zebra, first, apple,
    // middle.
    EXPECT_EQ(SendMessage(m_drawn, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("first")), 1);
    EXPECT_EQ(Text(m_drawn, 0), "zebra");
    EXPECT_EQ(Text(m_drawn, 1), "first");
    EXPECT_EQ(Text(m_drawn, 3), "middle");

    // A selection follows its item when another goes in before it; emptying clears it.
    SendMessage(m_list, LB_SETCURSEL, 2, 0);
    // "0.jpg" sorts to the front, so the selected "b.jpg" moves from 2 to 3. A selection kept as a
    // bare index would now point at "A.JPG".
    Add(m_list, "0.jpg");
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(Text(m_list, 3), "b.jpg");
    SendMessage(m_list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(m_list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(TakeCodes(kList).empty()) << "messages never notify";
}

// The steps build on each other: each starts from the selection the one before it left, so they
// cannot be reordered or removed singly.
TEST_F(ListBoxTest, ClicksAndKeysSelectAndTellTheParent)
{
    for (const char* name : {"apple", "banana", "cherry", "citron", "damson"})
        Add(m_list, name);
    struct Step {
        const char* what;
        std::function<void()> act;
        LRESULT selection;
        std::vector<UINT> codes;
    };
    // The items are apple 0, banana 1, cherry 2, citron 3 and damson 4. After Home, typing c finds
    // cherry at 2, and a second c searches on from there to citron at 3. A click on the item
    // already selected still notifies, while a Down that cannot move does not. The last step needs
    // five items to leave blank space at the bottom of the list.
    const std::vector<Step> steps = {
        {"click an item", [&] { ClickItem(m_list, 2); }, 2, {LBN_SELCHANGE}},
        {"click it again", [&] { ClickItem(m_list, 2); }, 2, {LBN_SELCHANGE}},
        {"double-click another", [&] { ClickItem(m_list, 1, true); }, 1, {LBN_SELCHANGE, LBN_DBLCLK}},
        {"down", [&] { SimulateKey(m_list, VK_DOWN); }, 2, {LBN_SELCHANGE}},
        {"end", [&] { SimulateKey(m_list, VK_END); }, 4, {LBN_SELCHANGE}},
        {"down at the end", [&] { SimulateKey(m_list, VK_DOWN); }, 4, {}},
        {"home", [&] { SimulateKey(m_list, VK_HOME); }, 0, {LBN_SELCHANGE}},
        {"typing c", [&] { SimulateTyping(m_list, "c"); }, 2, {LBN_SELCHANGE}},
        {"typing c again", [&] { SimulateTyping(m_list, "c"); }, 3, {LBN_SELCHANGE}},
        {"a message", [&] { SendMessage(m_list, LB_SETCURSEL, 1, 0); }, 1, {}},
        {"click below the last item", [&] {
             RECT client{};
             GetClientRect(m_list, &client);
             Click(m_list, 10, client.bottom - 3);
         }, 1, {}},
    };
    // Whatever was recorded during setup is thrown away, so that the first step sees only its own
    // codes.
    TakeCodes(kList);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), step.selection);
        EXPECT_EQ(TakeCodes(kList), step.codes);
    }
    EXPECT_EQ(GetFocus(), m_list);
    EXPECT_EQ(m_host.oks, 0) << "the dialog manager leaves the arrow keys and letters to the list";
}

TEST_F(ListBoxTest, ALongListScrollsToWhatIsSelectedAndByItsScrollBar)
{
    // All the numbers have four digits, so sorting by text keeps them in numeric order and index i
    // holds "item 1000+i".
    for (int i = 0; i < 200; ++i)
        Add(m_list, ("item " + std::to_string(1000 + i)).c_str());
    RECT client{};
    GetClientRect(m_list, &client);
    const int height = static_cast<int>(SendMessage(m_list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(height, 0);
    // The border takes one pixel at the top and one at the bottom. The division leaves out a
    // partly shown row, so this is the number of whole rows.
    const int rows = (client.bottom - 2) / height;
    ASSERT_GT(rows, 1);

    SetFocus(m_list);
    SimulateKey(m_list, VK_END);
    // The last item has to be shown whole at the bottom, which makes 200 - rows the highest
    // possible top index.
    EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), 200 - rows);
    RECT last = ItemRect(m_list, 199);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, client.bottom);
    SimulateKey(m_list, VK_PRIOR);
    // Page Up moves by one row less than a page. With 7 rows, End shows 193 to 199 and Page Up
    // selects 199 - 6 = 193, the top row in view.
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), 199 - (rows - 1));

    // The scroll bar is at the right: its arrows move a row, its track a page, its thumb
    // goes where it is dragged.
    SendMessage(m_list, LB_SETTOPINDEX, 0, 0);
    const int barX = client.right - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2;
    Click(m_list, barX, client.bottom - 4);
    EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), 1);
    Click(m_list, barX, 3);
    EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), 0);
    // This point has to lie above the lower arrow and below the thumb, so that it hits the track.
    // Unlike the key, the track moves a full page, from 0 to rows.
    Click(m_list, barX, client.bottom - 24);
    EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), rows);
    SendMessage(m_list, LB_SETTOPINDEX, 0, 0);
    PumpMessages();
    // The thumb sits just below the upper arrow; dragged to the bottom, the list ends there.
    const int thumbY = GetSystemMetrics(SM_CXVSCROLL) + 3;
    SimulateMouse(m_list, MouseAction::Press, barX, thumbY);
    // The pointer goes 40 pixels past the bottom of the list, so the position must stop at the
    // last full page and not run beyond it.
    SimulateMouse(m_list, MouseAction::Move, barX, client.bottom + 40);
    SimulateMouse(m_list, MouseAction::Release, barX, client.bottom + 40);
    EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), 200 - rows);
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), 199 - (rows - 1)) << "scrolling leaves the selection alone";
}

// The first click of a double-click may scroll the list (the partly shown last row comes
// into view), which moves the next item under the pointer: the double-click still belongs to
// the item the first click chose, as the parent reads it with LB_GETCURSEL.
TEST_F(ListBoxTest, ADoubleClickActsOnTheItemTheFirstClickChose)
{
    for (int i = 0; i < 20; ++i)
        Add(m_list, ("folder " + std::to_string(10 + i)).c_str());
    RECT client{};
    GetClientRect(m_list, &client);
    const int inner = client.bottom - 2;  // inside the border
    // Looks for a row height that leaves at least 5 pixels of a partly shown row to click in. With
    // 96 pixels inside the border, 12 leaves nothing and 13 leaves 5, giving 7 whole rows and a
    // partial eighth.
    int height = 12;
    while (inner % height < 5)
        ++height;
    SendMessage(m_list, LB_SETITEMHEIGHT, 0, height);
    const int rows = inner / height;
    ASSERT_GT(rows, 2);

    struct Case {
        const char* what;
        int top;      // first item shown before the double-click
        int row;      // the row clicked, counted from the top; rows is the partly shown one
        int chosen;   // the item that ends selected and double-clicked
        int topAfter;
    };
    // With 7 rows, clicking the partial row from top 0 picks item 7 and scrolls the top to 1, so
    // item 8 now lies under the pointer. The second click must still count for 7. From top 5 the
    // same click picks 12 and ends at top 6. The last case scrolls nothing, since item 19 is
    // already whole.
    const Case cases[] = {
        {"a whole row", 0, 1, 1, 0},
        {"the partly shown last row", 0, rows, rows, 1},
        {"the partly shown row further down", 5, rows, 5 + rows, 6},
        {"the last item, shown whole", 20 - rows, rows - 1, 19, 20 - rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the selection first means that a case cannot pass on the item the previous one
        // chose.
        SendMessage(m_list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SendMessage(m_list, LB_SETTOPINDEX, c.top, 0);
        ASSERT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), c.top);
        TakeCodes(kList);
        // The click lands two pixels into the row, past the one-pixel border, so it also falls
        // inside the partial row.
        Click(m_list, 10, 1 + c.row * height + 2, true);
        EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), c.chosen);
        EXPECT_EQ(SendMessage(m_list, LB_GETTOPINDEX, 0, 0), c.topAfter);
        EXPECT_EQ(TakeCodes(kList), (std::vector<UINT>{LBN_SELCHANGE, LBN_DBLCLK}));
    }

    // Once the items change between the clicks, the double-click goes by where it lands.
    SendMessage(m_list, LB_SETTOPINDEX, 0, 0);
    // The double-click is sent in pieces here because an item has to be added between its two
    // halves.
    SimulateMouse(m_list, MouseAction::Press, 10, 1 + rows * height + 2);
    SimulateMouse(m_list, MouseAction::Release, 10, 1 + rows * height + 2);
    Add(m_list, "another");
    SimulateMouse(m_list, MouseAction::DoubleClick, 10, 1 + rows * height + 2);
    SimulateMouse(m_list, MouseAction::Release, 10, 1 + rows * height + 2);
    PumpMessages();
    // "another" sorts before every "folder" and shifts the item first clicked from rows to rows +
    // 1. A double-click that still used the remembered index would select rows.
    EXPECT_EQ(SendMessage(m_list, LB_GETCURSEL, 0, 0), rows + 1);
}

TEST_F(ListBoxTest, AnOwnerDrawnListAsksOnlyForTheItemsItShows)
{
    for (int i = 0; i < 5000; ++i)
        Add(m_drawn, ("picture " + std::to_string(i)).c_str(), LB_INSERTSTRING);
    SendMessage(m_drawn, LB_SETTOPINDEX, 4000, 0);
    // Clearing after the scroll and before the forced repaint leaves only the requests of that one
    // paint, which UpdateWindow carries out before it returns.
    m_host.drawnItems.clear();
    InvalidateRect(m_drawn, nullptr, TRUE);
    UpdateWindow(m_drawn);
    RECT client{};
    GetClientRect(m_drawn, &client);
    const int height = static_cast<int>(SendMessage(m_drawn, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_FALSE(m_host.drawnItems.empty());
    // The extra one allows for a partly shown row at the bottom.
    EXPECT_LE(static_cast<int>(m_host.drawnItems.size()), client.bottom / height + 1);
    EXPECT_EQ(m_host.drawnItems.front(), 4000u);

    // Items the parent leaves undrawn are drawn as text: the selected one in the highlight.
    m_host.answerDraws = false;
    SendMessage(m_drawn, LB_SETCURSEL, 4000, 0);
    InvalidateRect(m_drawn, nullptr, TRUE);
    UpdateWindow(m_drawn);
    RECT first = ItemRect(m_drawn, 4000);
    RECT second = ItemRect(m_drawn, 4001);
    // Both points lie near the right edge, beyond the short texts, so the comparison is between
    // the two backgrounds and not between letters.
    EXPECT_NE(WindowPixel(m_drawn, first.right - 3, (first.top + first.bottom) / 2),
        WindowPixel(m_drawn, second.right - 3, (second.top + second.bottom) / 2));
}

TEST_F(ListBoxTest, TheComboBoxIsItsFieldAndDropsItsListBelow)
{
    RECT box{};
    GetClientRect(m_combo, &box);
    int baseX = 0, baseY = 0;
    GetDialogBaseUnits(&kTemplate, &baseX, &baseY);
    // With a base height of 13 pixels, 60 units would be 97.5, rounded to 98. The closed box must
    // stay below that, since only its field is showing.
    EXPECT_LT(box.bottom, MulDiv(60, baseY, 8)) << "the template's height is the dropped height";
    EXPECT_GE(box.bottom, static_cast<int>(SendMessage(m_combo, CB_GETITEMHEIGHT, 0, 0)));

    // The combo box has no CBS_SORT, so the names keep this order and the indexes 0, 1 and 2 used
    // below.
    for (const char* name : {"Jpeg Files (*.jpg)", "All Files (*.*)", "Bitmaps (*.bmp)"})
        Add(m_combo, name, CB_ADDSTRING);
    SendMessage(m_combo, CB_SETCURSEL, 0, 0);
    TakeCodes(kCombo);
    SetFocus(m_combo);

    // Closed, the arrows change the selection at once.
    SimulateKey(m_combo, VK_DOWN);
    EXPECT_EQ(SendMessage(m_combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TakeCodes(kCombo), std::vector<UINT>{CBN_SELCHANGE});

    // Dropped, they move in the list; Escape closes it unchanged, and not the dialog.
    SendMessage(m_combo, CB_SHOWDROPDOWN, TRUE, 0);
    PumpMessages();
    EXPECT_TRUE(SendMessage(m_combo, CB_GETDROPPEDSTATE, 0, 0));
    SimulateKey(m_combo, VK_DOWN);
    SimulateKey(m_combo, VK_ESCAPE);
    PumpMessages();
    EXPECT_FALSE(SendMessage(m_combo, CB_GETDROPPEDSTATE, 0, 0));
    // Down had moved the list's highlight to 2, but Escape discards it. The selection stays at 1
    // and no CBN_SELCHANGE is sent.
    EXPECT_EQ(SendMessage(m_combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TakeCodes(kCombo), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP}));
    EXPECT_TRUE(IsWindow(m_window));

    // Enter takes the item the list shows as chosen.
    Click(m_combo, 5, 5);
    EXPECT_TRUE(SendMessage(m_combo, CB_GETDROPPEDSTATE, 0, 0));
    SimulateKey(m_combo, VK_DOWN);
    SimulateKey(m_combo, VK_RETURN);
    PumpMessages();
    EXPECT_FALSE(SendMessage(m_combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessage(m_combo, CB_GETCURSEL, 0, 0), 2);
    // The order is part of the check: the list closes before the new selection is announced. Enter
    // must also stop at the combo box, or oks would no longer be 0.
    EXPECT_EQ(TakeCodes(kCombo), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_EQ(m_host.oks, 0);

    std::string text(static_cast<std::size_t>(SendMessage(m_combo, CB_GETLBTEXTLEN, 2, 0)) + 1, '\0');
    text.resize(static_cast<std::size_t>(SendMessage(m_combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text.data()))));
    EXPECT_EQ(text, "Bitmaps (*.bmp)");
    // Only 0 to 2 exist. An index out of range is refused and also clears the selection that was
    // there.
    EXPECT_EQ(SendMessage(m_combo, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessage(m_combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

}  // namespace
