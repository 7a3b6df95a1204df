// The dialog manager: layout in dialog units, the modal loop and its keys, tab order, radio
// groups, and the framework's data exchange.
#include "platform/qt/app.h"
#include "platform/dialogs/dialog.h"
#include "platform/testing/testing.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests open dialogs of one template in two ways. Open creates one without a loop, for looking
// at layout, tab order and radio groups, and the test destroys the window itself. DoModal finds
// its template by number and returns only when the dialog ends, so RunWhenModal must first be
// given the action that drives and ends it from inside. TestDialog counts OK and Cancel and
// exchanges one unsigned number with the edit control, which lets the tests tell an accepted OK
// from a refused one.
constexpr UINT kTestDialog = 9001;
constexpr UINT kLargeFontDialog = 9002;
constexpr int kEdit = 1002;
constexpr int kRadioA1 = 11, kRadioA2 = 12, kRadioB1 = 21, kRadioB2 = 22;
constexpr int kLabel = 30;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// The order of the entries matters: it becomes the stacking order and the tab order, and each
// WS_GROUP starts a group that runs to the next one. The radio buttons therefore belong to the
// group box listed before them. They carry no WS_TABSTOP of their own, since the checked one of a
// group receives it. Both group boxes have the number -1 and cannot be told apart by it.
const DialogItemTemplate kItems[] = {
    {IDOK, "button", "OK", 126, 82, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "button", "Cancel", 126, 102, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {kEdit, "edit", "", 31, 21, 30, 12, kChild | WS_BORDER | WS_GROUP | WS_TABSTOP},
    {kLabel, "static", "&Label", 65, 21, 40, 9, kChild | SS_LEFT},
    {-1, "button", "First", 8, 40, 93, 40, kChild | BS_GROUPBOX | WS_GROUP},
    {kRadioA1, "button", "A one", 16, 52, 60, 10, kChild | BS_AUTORADIOBUTTON},
    {kRadioA2, "button", "A two", 16, 64, 60, 10, kChild | BS_AUTORADIOBUTTON},
    {-1, "button", "Second", 110, 4, 70, 60, kChild | BS_GROUPBOX | WS_GROUP},
    {kRadioB1, "button", "B one", 118, 20, 50, 10, kChild | BS_AUTORADIOBUTTON},
    {kRadioB2, "button", "B two", 118, 40, 50, 10, kChild | BS_AUTORADIOBUTTON},
};
const DialogTemplate kTemplate = {kStyle, 0, 0, 192, 126, "Test", 8, "MS Sans Serif", kItems, std::size(kItems)};
// Only the point size and title differ from kTemplate, so a difference in pixel size between the
// two comes from the font.
const DialogTemplate kLargeFont = {kStyle, 0, 0, 192, 126, "Large", 16, "MS Sans Serif", kItems, std::size(kItems)};

class TestDialog : public CDialog {
public:
    // The number matters only to DoModal. Open is given the template itself.
    explicit TestDialog(UINT id = kTestDialog) : CDialog(id) {}
    // The starting value lets a test see that a refused save left the number alone.
    UINT m_nValue = 7;
    BOOL initResult = TRUE;
    int oks = 0;
    int cancels = 0;
    using CDialog::UpdateData;

protected:
    // DDX_Text works in both directions: UpdateData(TRUE) reads the edit into m_nValue and
    // UpdateData(FALSE) writes it back.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kEdit, m_nValue); }
    // One button is checked in each group, which also decides where Tab enters it. The return
    // value tells the dialog manager whether to set the focus itself, and tests choose it through
    // initResult.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SendDlgItemMessage(kRadioA1, BM_SETCHECK, BST_CHECKED);
        SendDlgItemMessage(kRadioB2, BM_SETCHECK, BST_CHECKED);
        return initResult;
    }
    void OnOK() override
    {
        // Counted before the base method decides, so an OK that is refused for a bad number counts
        // as well.
        ++oks;
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        ++cancels;
        CDialog::OnCancel();
    }
};

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // DoModal looks templates up by number, so they must be registered before the first test
        // runs. Once for the suite is enough.
        RegisterDialogTemplate(kTestDialog, &kTemplate);
        RegisterDialogTemplate(kLargeFontDialog, &kLargeFont);
    }

    // A dialog of the test template, not modal, with the framework object attached.
    HWND Open(TestDialog& dialog, const DialogTemplate& dialogTemplate = kTemplate)
    {
        // The dialog object is attached to the window during creation, so it must live until the
        // caller has destroyed the window.
        HWND window = CreateDialogFromTemplate(&dialogTemplate, nullptr, AfxWndProc, &dialog, 0);
        ShowWindow(window, SW_SHOW);
        PumpMessages();
        return window;
    }

    // GetWindowRect answers in screen coordinates. Subtracting the screen position of the dialog's
    // client corner gives client coordinates: a left edge at 226 with the corner at 100 becomes
    // 126.
    static RECT ChildRect(HWND dialog, int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }

    static int Checked(HWND dialog, int id) { return static_cast<int>(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0)); }
};

TEST(MulDivTest, RoundsHalfAwayFromZeroAndRefusesZero)
{
    struct Case {
        int number, numerator, denominator, expected;
    };
    // 7*6/4 is 10.5 and becomes 11, and -10.5 becomes -11, so halves move away from zero on both
    // sides. 10*13/8 is 16.25 and drops to 16. A zero denominator answers -1.
    const Case cases[] = {{7, 6, 4, 11}, {5, 6, 4, 8}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {-7, 6, 4, -11}, {10, 13, 8, 16}, {3, 4, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected) << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST_F(DialogTest, ControlsArePlacedInPixelsOfTheFontsBaseUnits)
{
    int baseX = 0, baseY = 0;
    GetDialogBaseUnits(&kTemplate, &baseX, &baseY);
    // An 8-point face is some 5 to 8 pixels wide on average and 11 to 16 high.
    EXPECT_GE(baseX, 5);
    EXPECT_LE(baseX, 8);
    EXPECT_GE(baseY, 11);
    EXPECT_LE(baseY, 16);

    TestDialog dialog;
    HWND window = Open(dialog);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With a base of 6 by 13, 192 units become 288 pixels and 126 become 204.75, rounded
    // to 205.
    EXPECT_EQ(client.right, MulDiv(192, baseX, 4));
    EXPECT_EQ(client.bottom, MulDiv(126, baseY, 8));
    for (const DialogItemTemplate& item : kItems) {
        // The number -1 is shared by both group boxes, so GetDlgItem could not pick out the one
        // meant.
        if (item.id == -1)
            continue;
        RECT r = ChildRect(window, item.id);
        EXPECT_EQ(r.left, MulDiv(item.x, baseX, 4)) << item.text;
        EXPECT_EQ(r.top, MulDiv(item.y, baseY, 8)) << item.text;
        // The right edge is converted as a whole, not as a rounded left edge plus a rounded width.
        // With a base width of 5 the edit ends at 61*5/4 = 76.25, so 76, while 39 plus 38 would
        // give 77.
        EXPECT_EQ(r.right, MulDiv(item.x + item.cx, baseX, 4)) << item.text;
        EXPECT_EQ(r.bottom, MulDiv(item.y + item.cy, baseY, 8)) << item.text;
    }
    RECT units{10, 20, 30, 40};
    ASSERT_TRUE(MapDialogRect(window, &units));
    EXPECT_EQ(units.left, MulDiv(10, baseX, 4));
    EXPECT_EQ(units.bottom, MulDiv(40, baseY, 8));
    DestroyWindow(window);
}

TEST_F(DialogTest, ALargerFontMakesALargerDialog)
{
    TestDialog small, large(kLargeFontDialog);
    HWND smallWindow = Open(small);
    HWND largeWindow = Open(large, kLargeFont);
    RECT a = ChildRect(smallWindow, IDOK);
    RECT b = ChildRect(largeWindow, IDOK);
    // Doubling the point size should roughly double the button. Asking for more than one and a
    // half times leaves room for the font's own rounding.
    EXPECT_GT(b.right - b.left, (a.right - a.left) * 3 / 2);
    EXPECT_GT(b.bottom - b.top, (a.bottom - a.top) * 3 / 2);
    DestroyWindow(smallWindow);
    DestroyWindow(largeWindow);
}

TEST_F(DialogTest, LaterControlsLieBelowEarlierOnesAndFollowInTabOrder)
{
    TestDialog dialog;
    HWND window = Open(dialog);
    // The children in stacking order are the template's order.
    std::vector<int> ids;
    // GetTopWindow starts at the topmost child and GW_HWNDNEXT goes downwards, so a match means
    // that each later entry lies beneath the earlier ones.
    for (HWND child = GetTopWindow(window); child; child = GetNextWindow(child, GW_HWNDNEXT))
        ids.push_back(GetDlgCtrlID(child));
    std::vector<int> expected;
    for (const DialogItemTemplate& item : kItems)
        expected.push_back(item.id);
    EXPECT_EQ(ids, expected);

    // Tab: OK, Cancel, the edit, then the checked radio button of each group.
    std::vector<int> order;
    HWND at = GetDlgItem(window, IDOK);
    // There are five stops, and the sixth entry shows that the order wraps round to OK. Unchecked
    // radio buttons are passed over.
    for (int i = 0; i < 6; ++i) {
        order.push_back(GetDlgCtrlID(at));
        at = GetNextDlgTabItem(window, at, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{IDOK, IDCANCEL, kEdit, kRadioA1, kRadioB2, IDOK}));
    // Going backwards from the first stop wraps to the last one, the checked button of the second
    // group.
    EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(window, GetDlgItem(window, IDOK), TRUE)), kRadioB2);
    // A disabled control is no tab stop, so the next one after OK becomes the edit.
    EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
    EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(window, GetDlgItem(window, IDOK), FALSE)), kEdit);
    DestroyWindow(window);
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStopOnlyWhenInitDialogSaysSo)
{
    for (BOOL initResult : {TRUE, FALSE}) {
        TestDialog dialog;
        dialog.initResult = initResult;
        HWND focused = nullptr;
        HWND ok = nullptr;
        // Focus and button are noted inside the dialog because the window is gone once DoModal
        // returns. Messages are pumped first so that the initial focus has settled.
        RunWhenModal([&](HWND window) {
            PumpMessages();
            focused = GetFocus();
            ok = GetDlgItem(window, IDOK);
            EndDialog(window, IDCANCEL);
        });
        dialog.DoModal();
        if (initResult)
            EXPECT_EQ(focused, ok);
        else
            EXPECT_NE(focused, ok);
    }
}

struct KeyCase {
    const char* name;
    // The sequence starts from the initial focus, which is on OK.
    std::vector<UINT> keys;  // pressed in the focused control, in order
    int result;
    int oks;
    int cancels;
};

// GoogleTest finds this by its name and argument type, and prints the case's name in failures
// where it would otherwise dump bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, EndTheDialogAsWindowsDoes)
{
    const KeyCase& c = GetParam();
    TestDialog dialog;
    RunWhenModal([&](HWND window) {
        PumpMessages();
        for (UINT key : c.keys) {
            // The focus is read again for each key, because Tab moves it. If nothing has the
            // focus, the key goes to the dialog window.
            HWND focus = GetFocus();
            SimulateKey(focus ? focus : window, key);
        }
        PumpMessages();
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.oks, c.oks);
    EXPECT_EQ(dialog.cancels, c.cancels);
    // Once the dialog has ended, the object must no longer hold the handle of the destroyed
    // window.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// One Tab goes from OK to Cancel, so Enter and Space both act on Cancel there. A second Tab
// reaches the edit, which is no button, and Enter falls back to the default OK. The final function
// names each test after its case, so the names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
    ::testing::Values(KeyCase{"EnterPressesTheDefaultButton", {VK_RETURN}, IDOK, 1, 0},
        KeyCase{"EscapeCancels", {VK_ESCAPE}, IDCANCEL, 0, 1},
        KeyCase{"EnterOnTheFocusedCancelButtonCancels", {VK_TAB, VK_RETURN}, IDCANCEL, 0, 1},
        KeyCase{"EnterInTheEditPressesTheDefaultButton", {VK_TAB, VK_TAB, VK_RETURN}, IDOK, 1, 0},
        KeyCase{"SpaceClicksTheFocusedButton", {VK_TAB, VK_SPACE}, IDCANCEL, 0, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TheCloseBoxCancels)
{
    TestDialog dialog;
    RunWhenModal([](HWND window) { SimulateCloseBox(window); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.cancels, 1);
}

TEST_F(DialogTest, ADialogStillRunsAfterAQuitWasHandledOutsideTheMessageLoop)
{
    // As when a test's application has closed: the quit reaches no loop of its own.
    PostQuitMessage(0);
    // This pump takes the quit message out of the queue. If any trace of it survived, the modal
    // loop could end at once and ran would stay false.
    PumpMessages();
    TestDialog dialog;
    bool ran = false;
    RunWhenModal([&](HWND window) {
        ran = true;
        SimulateKey(window, VK_RETURN);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ran);
}

TEST_F(DialogTest, TheOwnerIsDisabledWhileTheDialogRunsAndEnabledAfter)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(10, 10, 400, 300), nullptr, 0));
    PumpMessages();
    BOOL enabledDuring = TRUE;
    TestDialog dialog;
    // The owner has to be set before DoModal, which is what disables it and enables it again.
    dialog.m_pParentWnd = &owner;
    RunWhenModal([&](HWND window) {
        // The state can only be read from inside the dialog, since the owner is enabled again by
        // the time DoModal returns.
        enabledDuring = owner.IsWindowEnabled();
        SimulateMouse(GetDlgItem(window, IDOK), MouseAction::Press, 3, 3);
        SimulateMouse(GetDlgItem(window, IDOK), MouseAction::Release, 3, 3);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(owner.IsWindowEnabled());
    owner.DestroyWindow();
}

TEST_F(DialogTest, ArrowsMoveAndCheckWithinOneRadioGroupOnly)
{
    TestDialog dialog;
    HWND window = Open(dialog);
    ASSERT_EQ(Checked(window, kRadioA1), BST_CHECKED);
    ASSERT_EQ(Checked(window, kRadioB2), BST_CHECKED);
    SetFocus(GetDlgItem(window, kRadioA1));
    // Down moves the focus and the check mark together, and the button left behind is unchecked.
    SimulateKey(GetDlgItem(window, kRadioA1), VK_DOWN);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, kRadioA2));
    EXPECT_EQ(Checked(window, kRadioA1), BST_UNCHECKED);
    EXPECT_EQ(Checked(window, kRadioA2), BST_CHECKED);
    EXPECT_EQ(Checked(window, kRadioB2), BST_CHECKED) << "the other group is untouched";
    // From the last of its group the arrow wraps to the first, past the group box.
    SimulateKey(GetDlgItem(window, kRadioA2), VK_DOWN);
    // The group holds the box "First" and two radio buttons and ends where "Second" begins. From
    // the last button the search wraps to the start and skips the box, which cannot take the
    // focus.
    EXPECT_EQ(GetFocus(), GetDlgItem(window, kRadioA1));
    EXPECT_EQ(Checked(window, kRadioA1), BST_CHECKED);
    EXPECT_EQ(Checked(window, kRadioB2), BST_CHECKED);
    // The checked radio button is where Tab enters the group.
    EXPECT_TRUE(GetWindowStyle(GetDlgItem(window, kRadioA1)) & WS_TABSTOP);
    // The tab stop travels with the check mark, so Tab finds one button in the group and not two.
    EXPECT_FALSE(GetWindowStyle(GetDlgItem(window, kRadioA2)) & WS_TABSTOP);
    DestroyWindow(window);
}

TEST_F(DialogTest, ClickingARadioButtonUnchecksOnlyItsOwnGroup)
{
    TestDialog dialog;
    HWND window = Open(dialog);
    HWND b1 = GetDlgItem(window, kRadioB1);
    SimulateMouse(b1, MouseAction::Press, 2, 2);
    SimulateMouse(b1, MouseAction::Release, 2, 2);
    EXPECT_EQ(Checked(window, kRadioB1), BST_CHECKED);
    EXPECT_EQ(Checked(window, kRadioB2), BST_UNCHECKED);
    EXPECT_EQ(Checked(window, kRadioA1), BST_CHECKED);
    // A press dragged off the button before release does not click it.
    HWND a2 = GetDlgItem(window, kRadioA2);
    SimulateMouse(a2, MouseAction::Press, 2, 2);
    // The pointer leaves the button while it is still pressed, so the release at -50 must not
    // count as a click.
    SimulateMouse(a2, MouseAction::Move, -50, 2);
    SimulateMouse(a2, MouseAction::Release, -50, 2);
    EXPECT_EQ(Checked(window, kRadioA2), BST_UNCHECKED);
    DestroyWindow(window);
}

struct ParseCase {
    const char* text;
    bool valid;
    UINT value;
};

TEST_F(DialogTest, SavingAnUnsignedNumberAcceptsOnlyWholeNumbers)
{
    // Blanks around a number are accepted, but not within it. 4294967295 is the largest 32-bit
    // unsigned value, and the next number has to be refused, not wrapped to 0.
    const ParseCase cases[] = {{"42", true, 42}, {"  7 ", true, 7}, {"0", true, 0}, {"4294967295", true, 4294967295u},
        {"", false, 0}, {"abc", false, 0}, {"-3", false, 0}, {"12x", false, 0}, {"4294967296", false, 0}, {"1 2", false, 0}};
    TestDialog dialog;
    HWND window = Open(dialog);
    for (const ParseCase& c : cases) {
        // A new recorder for each case keeps shown() to the boxes of that case alone.
        fixture::MessageBoxRecorder boxes;
        // None of the cases has the value 99, so finding it afterwards proves that nothing was
        // stored.
        dialog.m_nValue = 99;
        SetDlgItemText(window, kEdit, c.text);
        // The focus is first moved away from the edit. Otherwise the later check that it returns
        // there would prove nothing.
        SetFocus(GetDlgItem(window, IDOK));
        EXPECT_EQ(dialog.UpdateData(TRUE), c.valid ? TRUE : FALSE) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(dialog.m_nValue, c.value) << c.text;
            EXPECT_TRUE(boxes.shown().empty()) << c.text;
        } else {
            EXPECT_EQ(dialog.m_nValue, 99u) << c.text;
            // This one is fatal because the next line reads the first element.
            ASSERT_EQ(boxes.shown().size(), 1u) << c.text;
            EXPECT_EQ(boxes.shown()[0].text, "Please enter a positive integer.");
            EXPECT_EQ(GetFocus(), GetDlgItem(window, kEdit)) << "the focus goes back to the box";
        }
    }
    // Loading writes the number in decimal.
    dialog.m_nValue = 1234;
    dialog.UpdateData(FALSE);
    char text[16] = {};
    GetDlgItemText(window, kEdit, text, sizeof text);
    EXPECT_STREQ(text, "1234");
    DestroyWindow(window);
}

TEST_F(DialogTest, OkWithABadNumberKeepsTheDialogOpen)
{
    fixture::MessageBoxRecorder boxes;
    TestDialog dialog;
    bool stillOpen = false;
    RunWhenModal([&](HWND window) {
        SetDlgItemText(window, kEdit, "many");
        // Enter reaches OnOK, where the text "many" fails to convert, so the dialog must still be
        // there afterwards.
        SimulateKey(GetDlgItem(window, IDOK), VK_RETURN);
        PumpMessages();
        stillOpen = IsWindow(window) && IsWindowVisible(window);
        // The dialog has to be ended in some way, or DoModal would not return to the test.
        SimulateKey(GetDlgItem(window, IDOK), VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog.oks, 1);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(dialog.m_nValue, 7u);
}

TEST_F(DialogTest, StaticsLetTheMouseThroughAndGroupBoxesToo)
{
    TestDialog dialog;
    HWND window = Open(dialog);
    // HTTRANSPARENT passes the mouse to the window below. A group box covers the area of its radio
    // buttons, so they could miss clicks if it answered otherwise.
    EXPECT_EQ(SendMessage(GetDlgItem(window, kLabel), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    EXPECT_EQ(SendMessage(GetDlgItem(window, IDOK), WM_NCHITTEST, 0, 0), HTCLIENT);
    HWND groupBox = nullptr;
    for (HWND child = GetTopWindow(window); child; child = GetNextWindow(child, GW_HWNDNEXT)) {
        // The button type is a value in the low bits of the style, not a single flag, so it has to
        // be masked before comparing. The loop runs on and ends with the last group box, and
        // either one would do.
        if ((GetWindowStyle(child) & BS_TYPEMASK) == BS_GROUPBOX && GetDlgCtrlID(child) == -1)
            groupBox = child;
    }
    ASSERT_NE(groupBox, nullptr);
    EXPECT_EQ(SendMessage(groupBox, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    DestroyWindow(window);
}

}  // namespace
