// The control classes: the trackbar's notifications, typing into edits, check boxes, owner-drawn
// buttons, and fonts and text on a surface.
#include "platform/qt/app.h"
#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog.h"
#include "platform/testing/testing.h"
#include "tests/support/control_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kHostDialog = 9200;
constexpr int kSlider = 10, kNumber = 11, kReadOnly = 12, kCheck = 13, kOwnerDraw = 14;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The slider is given no range here, so the tests start from the control's own default of 0 to
// 100.
const DialogItemTemplate kItems[] = {
    {kSlider, TRACKBAR_CLASS, "", 5, 5, 100, 20, kChild | TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP},
    {kNumber, "edit", "", 5, 30, 60, 12, kChild | WS_BORDER | ES_NUMBER | WS_TABSTOP},
    {kReadOnly, "edit", "fixed", 70, 30, 60, 12, kChild | WS_BORDER | ES_READONLY | WS_TABSTOP},
    {kCheck, "button", "Check", 5, 50, 60, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {kOwnerDraw, "button", "Drawn", 70, 50, 60, 30, kChild | BS_OWNERDRAW | WS_TABSTOP},
};
const DialogTemplate kTemplate = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 140, 90, "Controls", 8, "MS Sans Serif",
    kItems, std::size(kItems)};

// Records what the controls tell their parent, and the trackbar's custom draws.
class Host : public fixture::ControlHost {
public:
    Host() : ControlHost(kHostDialog) {}
    int customDraws = 0;

protected:
    // Counts one per paint: other draw stages, and a notification without a device context, are
    // passed over. The cast works because an NMCUSTOMDRAW begins with its NMHDR. The default
    // result leaves the drawing to the trackbar.
    void OnSliderDraw(NMHDR* header, LRESULT* result)
    {
        auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
        if (draw->dwDrawStage == CDDS_PREPAINT && draw->hdc)
            ++customDraws;
        *result = CDRF_DODEFAULT;
    }
    DECLARE_MESSAGE_MAP()
};

// Only the slider's custom draw is handled here. Other messages go on to the base class's map,
// whose commands and scrollCodes the tests read.
BEGIN_MESSAGE_MAP(Host, fixture::ControlHost)
    ON_NOTIFY(NM_CUSTOMDRAW, kSlider, OnSliderDraw)
END_MESSAGE_MAP()

class Drawn : public CButton {
public:
    // One entry per draw in the order of drawing, so back() is the button's latest look.
    std::vector<UINT> states;

protected:
    // The device context is borrowed from the caller. Detach has to come before the CDC goes out
    // of scope, so that its destructor has no handle left to delete.
    void DrawItem(LPDRAWITEMSTRUCT item) override
    {
        states.push_back(item->itemState);
        CDC dc;
        dc.Attach(item->hDC);
        dc.FillSolidRect(&item->rcItem, RGB(0, 200, 0));
        dc.Detach();
    }
};

// Creates and shows the dialog for each test and lets the first paint happen, which the custom
// draw test relies on. The dialog reports to m_host and is destroyed while that still exists.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dialog = CreateDialogFromTemplate(&kTemplate, nullptr, AfxWndProc, &m_host, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
        PumpMessages();
    }
    void TearDown() override { DestroyWindow(m_dialog); }

    HWND Item(int id) const { return GetDlgItem(m_dialog, id); }
    // Reads at most 63 characters, since the buffer also holds the terminating zero; the texts
    // used here are far shorter.
    std::string Text(int id) const
    {
        char text[64] = {};
        GetWindowText(Item(id), text, sizeof text);
        return text;
    }

    Host m_host;
    HWND m_dialog = nullptr;
};

TEST_F(ControlsTest, TheTrackbarAsksItsParentAtEveryPaint)
{
    // Counts are taken relative to this one, because the number of paints while the dialog comes
    // up is not fixed.
    const int before = m_host.customDraws;
    EXPECT_GE(before, 1) << "the first paint";
    for (int i = 1; i <= 3; ++i) {
        InvalidateRect(Item(kSlider), nullptr, FALSE);
        // Paints now instead of from the queue. Without it, several invalidations could merge into
        // one paint and the count would fall behind.
        UpdateWindow(Item(kSlider));
        EXPECT_EQ(m_host.customDraws, before + i);
    }
    // A new position repaints, and so notifies, only when it is to be redrawn.
    SendMessage(Item(kSlider), TBM_SETPOS, FALSE, 40);
    PumpMessages();
    EXPECT_EQ(m_host.customDraws, before + 3);
    SendMessage(Item(kSlider), TBM_SETPOS, TRUE, 41);
    PumpMessages();
    EXPECT_EQ(m_host.customDraws, before + 4);
}

// The page size follows the range, at a fifth of it: 20 for 0 to 100, then 2 for 10 to 20.
// Narrowing the range also moves a position that no longer fits, here from 100 to 20.
TEST_F(ControlsTest, TheTrackbarKeepsItsPositionInItsRange)
{
    HWND slider = Item(kSlider);
    EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessage(slider, TBM_GETPAGESIZE, 0, 0), 20);
    SendMessage(slider, TBM_SETPOS, TRUE, 250);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 100);
    CSliderCtrl wrapper;
    ASSERT_TRUE(wrapper.Attach(slider));
    wrapper.SetRange(10, 20, TRUE);
    EXPECT_EQ(wrapper.GetPos(), 20);
    EXPECT_EQ(SendMessage(slider, TBM_GETPAGESIZE, 0, 0), 2);
    wrapper.SetPos(3);
    EXPECT_EQ(wrapper.GetPos(), 10);
    // The window belongs to the dialog, so the wrapper lets go of it before its destructor runs.
    wrapper.Detach();
}

TEST_F(ControlsTest, TheTrackbarReportsKeysAndClicksToItsParent)
{
    HWND slider = Item(kSlider);
    SendMessage(slider, TBM_SETPOS, TRUE, 50);
    SetFocus(slider);
    SimulateKey(slider, VK_RIGHT);
    SimulateKey(slider, VK_PRIOR);
    // From 50, the right key adds 1 and page up takes off a page of 20, which leaves 31. Each key
    // gives its own code and then TB_ENDTRACK.
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 31);
    EXPECT_EQ(m_host.scrollCodes, (std::vector<UINT>{TB_LINEDOWN, TB_ENDTRACK, TB_PAGEUP, TB_ENDTRACK}));
    m_host.scrollCodes.clear();
    // A click on the channel right of the thumb moves a page that way.
    RECT thumb = TrackbarThumbRect(slider);
    RECT client{};
    GetClientRect(slider, &client);
    const int y = (thumb.top + thumb.bottom) / 2;
    SimulateMouse(slider, MouseAction::Press, client.right - 3, y);
    SimulateMouse(slider, MouseAction::Release, client.right - 3, y);
    // One page on from 31, not the place under the mouse, which is near the right end.
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 51);
    EXPECT_EQ(m_host.scrollCodes, (std::vector<UINT>{TB_PAGEDOWN, TB_ENDTRACK}));
    m_host.scrollCodes.clear();
    // Dragging the thumb to the left end tracks, then settles.
    thumb = TrackbarThumbRect(slider);
    // The thumb has moved with the page step, so its rectangle was fetched again. A press outside
    // it would count as a click on the channel and start no drag.
    SimulateMouse(slider, MouseAction::Press, (thumb.left + thumb.right) / 2, y);
    // The mouse goes past the left edge of the control, and the position stops at the minimum of
    // 0.
    SimulateMouse(slider, MouseAction::Move, -30, y);
    SimulateMouse(slider, MouseAction::Release, -30, y);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 0);
    // The number of TB_THUMBTRACK codes is left open, so only the first code and the last two are
    // checked. This check has to be fatal because the index below counts back from the end.
    ASSERT_GE(m_host.scrollCodes.size(), 3u);
    EXPECT_EQ(m_host.scrollCodes.front(), TB_THUMBTRACK);
    EXPECT_EQ(m_host.scrollCodes[m_host.scrollCodes.size() - 2], TB_THUMBPOSITION);
    EXPECT_EQ(m_host.scrollCodes.back(), TB_ENDTRACK);
}

TEST_F(ControlsTest, ANumberBoxTakesDigitsOnlyAndTellsItsParent)
{
    HWND box = Item(kNumber);
    SetFocus(box);
    const int beeps = MessageBeepCount();
    // The letter is refused with one beep, and the digits on either side of it go in.
    SimulateTyping(box, "1a2");
    EXPECT_EQ(Text(kNumber), "12");
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    SimulateKey(box, VK_LEFT);
    // The left key put the caret between 1 and 2, so the digit lands there and gives "172".
    // Backspace then removes the 7 before the caret, and Delete the 2 after it.
    SimulateTyping(box, "7");
    EXPECT_EQ(Text(kNumber), "172");
    SimulateKey(box, VK_BACK);
    SimulateKey(box, VK_DELETE);
    EXPECT_EQ(Text(kNumber), "1");
    int changes = 0;
    for (const auto& command : m_host.commands)
        changes += command.first == kNumber && command.second == EN_CHANGE;
    // Three accepted digits and two deletions. The refused letter changed nothing and so is not
    // reported.
    EXPECT_EQ(changes, 5);
    // Text set from outside is replaced whole by what is typed after selecting everything.
    SetWindowText(box, "345");
    // From 0 to -1 selects the whole text, so the next digit replaces "345" instead of joining it.
    SendMessage(box, EM_SETSEL, 0, -1);
    SimulateTyping(box, "9");
    EXPECT_EQ(Text(kNumber), "9");
}

TEST_F(ControlsTest, AReadOnlyBoxIgnoresTyping)
{
    HWND box = Item(kReadOnly);
    SetFocus(box);
    SimulateTyping(box, "xyz");
    SimulateKey(box, VK_BACK);
    SimulateKey(box, VK_DELETE);
    EXPECT_EQ(Text(kReadOnly), "fixed");
}

// The box toggles by itself; the parent never sets its state and only hears of the clicks. One by
// mouse and one by key make the two that are counted.
TEST_F(ControlsTest, ACheckBoxTogglesOnClickAndOnSpace)
{
    HWND check = Item(kCheck);
    auto state = [&] { return SendMessage(check, BM_GETCHECK, 0, 0); };
    EXPECT_EQ(state(), BST_UNCHECKED);
    SimulateMouse(check, MouseAction::Press, 3, 3);
    SimulateMouse(check, MouseAction::Release, 3, 3);
    EXPECT_EQ(state(), BST_CHECKED);
    SimulateKey(check, VK_SPACE);
    EXPECT_EQ(state(), BST_UNCHECKED);
    int clicks = 0;
    for (const auto& command : m_host.commands)
        clicks += command.first == kCheck && command.second == BN_CLICKED;
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, AnOwnerDrawnButtonIsDrawnByTheObjectThatTookIt)
{
    Drawn drawn;
    // From here on, requests to draw the button reach the DrawItem of this object.
    ASSERT_TRUE(drawn.SubclassDlgItem(kOwnerDraw, &m_host));
    // The button was first painted before it was taken over, so a new paint is forced to get a
    // first entry in states.
    drawn.Invalidate(FALSE);
    drawn.UpdateWindow();
    ASSERT_FALSE(drawn.states.empty());
    EXPECT_EQ(WindowPixel(drawn.m_hWnd, 5, 5), PixelFromColor(RGB(0, 200, 0)));
    SimulateMouse(drawn.m_hWnd, MouseAction::Press, 5, 5);
    drawn.UpdateWindow();
    EXPECT_TRUE(drawn.states.back() & ODS_SELECTED);
    // The press also gives the button the focus, so both bits are set while the mouse is down.
    EXPECT_TRUE(drawn.states.back() & ODS_FOCUS);
    SimulateMouse(drawn.m_hWnd, MouseAction::Release, 5, 5);
    drawn.UpdateWindow();
    EXPECT_FALSE(drawn.states.back() & ODS_SELECTED);
    ASSERT_FALSE(m_host.commands.empty());
    EXPECT_EQ(m_host.commands.back(), std::make_pair(kOwnerDraw, BN_CLICKED));
}

TEST(FontTest, AFontGivesBackItsDescriptionAndDrawsUnderlinedWhenAsked)
{
    // There is no dialog in this test, so the platform is started here before the first font is
    // made.
    EnsurePlatform();
    // Zeroed as a whole, because the memcmp below compares all bytes, including those behind the
    // end of the face name.
    LOGFONT logFont{};
    logFont.lfHeight = -11;
    logFont.lfWeight = FW_NORMAL;
    std::strcpy(logFont.lfFaceName, "MS Sans Serif");
    CFont plain;
    ASSERT_TRUE(plain.CreateFontIndirect(&logFont));
    LOGFONT back{};
    EXPECT_EQ(::GetObject(plain, sizeof back, &back), static_cast<int>(sizeof(LOGFONT)));
    EXPECT_EQ(std::memcmp(&back, &logFont, sizeof back), 0);
    // Without a buffer the call gives the size needed: five 4-byte numbers, eight single bytes and
    // a face name of 32 make 60.
    EXPECT_EQ(::GetObject(plain, 0, nullptr), 60);
    EXPECT_EQ(::GetObject(GetStockObject(WHITE_BRUSH), sizeof back, &back), 0);

    // The description came from the plain font and only the underline is changed, so a difference
    // in the drawing comes from that.
    back.lfUnderline = TRUE;
    CFont underlined;
    ASSERT_TRUE(underlined.CreateFontIndirect(&back));
    // The same text in both fonts: the underlined one has a row of ink under the letters.
    auto longestRow = [](HFONT font) {
        RasterSurface surface(120, 20);
        SelectObject(surface.hdc(), font);
        SetBkMode(surface.hdc(), TRANSPARENT);
        SetTextColor(surface.hdc(), RGB(0, 0, 0));
        RECT area{0, 0, 120, 20};
        DrawText(surface.hdc(), "mmmmmmmm", -1, &area, DT_SINGLELINE | DT_NOPREFIX);
        int longest = 0;
        for (int y = 0; y < 20; ++y) {
            int run = 0;
            for (int x = 0; x < 120; ++x) {
                // The mask drops the top byte, and pixels that are not dark end the run. Gaps
                // between the strokes keep runs short in plain text, while an underline joins up
                // below all eight letters, hence the limits of 20 and 40.
                run = (surface.pixel(x, y) & 0xFFFFFF) < 0x404040 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    EXPECT_LT(longestRow(plain), 20);
    EXPECT_GT(longestRow(underlined), 40);

    RasterSurface surface(10, 10);
    SelectObject(surface.hdc(), plain);
    RECT measured{0, 0, 0, 0};
    // With DT_CALCRECT the text is measured, not drawn, and the rectangle grows to fit. It starts
    // at 0, so its bottom equals the height returned.
    int height = DrawText(surface.hdc(), "Wide text", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(measured.right, 30);
    EXPECT_EQ(measured.bottom, height);
}

}  // namespace
