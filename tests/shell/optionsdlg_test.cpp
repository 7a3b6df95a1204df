// The Options dialog as the user reaches it, through the frame's Action > Options: what it
// shows of the frame's settings, what the thumb, the keys and the radio buttons change, and
// that only OK hands the changes back to the frame.
#include "tests/support/app_fixture.h"

#include "tests/support/accessible_table.h"

#include "platform/controls/commctrl.h"
#include "platform/testing/testing.h"
#include "res/resource.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The frame's settings that the dialog shows and may change.
struct Settings {
    // In milliseconds, while the dialog shows whole seconds. The tests fill this struct by
    // position, so the order of the three members matters.
    UINT intervalMs = 2000;
    BOOL allInDirectory = TRUE;
    BOOL maxScreen = FALSE;
    // Compares all three members, so one EXPECT_EQ covers the whole state; the operator below
    // makes a failure readable.
    friend bool operator==(const Settings&, const Settings&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Settings& s)
    {
        return out << s.intervalMs << " ms, " << (s.allInDirectory ? "all in directory" : "only selected") << ", "
                   << (s.maxScreen ? "max screen" : "original size");
    }
};

// What the dialog shows.
struct Shown {
    std::string box;
    // -1 marks a value that was not read. It differs from BST_UNCHECKED, which is 0, so a dialog
    // that never opened cannot pass for one with its buttons off.
    int position = -1;
    int minimum = -1;
    int maximum = -1;
    int allInDirectory = -1, onlySelected = -1, originalSize = -1, maxScreen = -1;
};

// Collects the state of the open dialog by queries alone. It changes nothing, so a test can call
// it between two clicks and carry on.
Shown Read(HWND dialog)
{
    Shown shown;
    char text[32] = {};
    GetDlgItemText(dialog, IDC_INTERVAL_EDIT, text, sizeof text);
    shown.box = text;
    HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
    shown.position = static_cast<int>(SendMessage(slider, TBM_GETPOS, 0, 0));
    shown.minimum = static_cast<int>(SendMessage(slider, TBM_GETRANGEMIN, 0, 0));
    shown.maximum = static_cast<int>(SendMessage(slider, TBM_GETRANGEMAX, 0, 0));
    // Asks the button itself for its state, BST_CHECKED or BST_UNCHECKED, by control id.
    auto check = [dialog](int id) { return static_cast<int>(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0)); };
    shown.allInDirectory = check(IDC_ALL_IN_DIRECTORY);
    shown.onlySelected = check(IDC_ONLY_SELECTED);
    shown.originalSize = check(IDC_VIEW_ORIGSIZE);
    shown.maxScreen = check(IDC_VIEW_MAXSCREEN);
    return shown;
}

// Clicks a control near its top left corner and pumps, so that the dialog has reacted before the
// next step.
void Click(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    SimulateMouse(control, MouseAction::Press, 3, 3);
    SimulateMouse(control, MouseAction::Release, 3, 3);
    PumpMessages();
}

// Run opens the dialog from the menu and plays an action inside it; Open is the read-only use of
// Run. The two settings helpers reach the frame directly, so a test can prepare a state before the
// dialog opens and compare it after the dialog has closed.
class OptionsDialogTest : public fixture::AppTest {
protected:
    Settings FrameSettings() { return {Frame()->m_nIntervalMs, Frame()->m_bAllInDirectory, Frame()->m_bMaxScreen}; }

    void SetFrameSettings(const Settings& settings)
    {
        Frame()->m_nIntervalMs = settings.intervalMs;
        Frame()->m_bAllInDirectory = settings.allInDirectory;
        Frame()->m_bMaxScreen = settings.maxScreen;
    }

    // Chooses Action > Options with `action` run inside the dialog once it shows; false when
    // no dialog came.
    bool Run(std::function<void(HWND)> action)
    {
        // The flag is shared and the action copied into the callback, so both stay valid for as
        // long as the callback is kept, even if no dialog came and Run has already returned.
        auto ran = std::make_shared<bool>(false);
        RunWhenModal([ran, action](HWND window) {
            *ran = true;
            // Lets the dialog finish its first painting and any posted work, so that the action
            // sees what a user would see.
            PumpMessages();
            action(window);
        });
        // Does not return until the dialog has closed, so every action has to end with a way out
        // such as OK, Cancel or Escape.
        EXPECT_TRUE(Frame()->ChooseMenuItem(1, 3));
        PumpMessages();
        return *ran;
    }

    // Opens the dialog, reads it and leaves with Escape, so the frame's settings stay as they
    // were.
    Shown Open()
    {
        Shown shown;
        EXPECT_TRUE(Run([&](HWND dialog) {
            shown = Read(dialog);
            SimulateKey(dialog, VK_ESCAPE);
        }));
        return shown;
    }
};

TEST_F(OptionsDialogTest, TheFirstOpeningShowsTheDefaults)
{
    std::string caption;
    HWND focus = nullptr, ok = nullptr;
    Shown shown;
    ASSERT_TRUE(Run([&](HWND dialog) {
        shown = Read(dialog);
        char text[64] = {};
        GetWindowText(dialog, text, sizeof text);
        caption = text;
        // The focus has to be taken while the dialog is up. After it closes, the two handles are
        // only compared with each other, not used.
        focus = GetFocus();
        ok = GetDlgItem(dialog, IDOK);
        Click(dialog, IDCANCEL);
    }));
    EXPECT_EQ(caption, "Properties");
    // 2000 ms divided by 1000.
    EXPECT_EQ(shown.box, "2");
    EXPECT_EQ(shown.position, 2);
    EXPECT_EQ(shown.minimum, 1);
    EXPECT_EQ(shown.maximum, 30);
    EXPECT_EQ(shown.allInDirectory, BST_CHECKED);
    EXPECT_EQ(shown.onlySelected, BST_UNCHECKED);
    EXPECT_EQ(shown.originalSize, BST_CHECKED);
    EXPECT_EQ(shown.maxScreen, BST_UNCHECKED);
    EXPECT_EQ(focus, ok);
}

// Every way out of the dialog after the same changes: only OK (or Enter, which presses it)
// hands them to the frame; the others keep what the frame had, and the next opening shows
// what the frame holds then.
TEST_F(OptionsDialogTest, OnlyOkTakesTheChanges)
{
    struct Case {
        const char* name;
        // The way out of the dialog. The two keyboard cases send their key to whichever control
        // has the focus, as a real key press would go.
        std::function<void(HWND)> end;
        bool taken;
    };
    const Case cases[] = {
        {"Cancel", [](HWND dialog) { Click(dialog, IDCANCEL); }, false},
        {"Escape", [](HWND) { SimulateKey(GetFocus(), VK_ESCAPE); }, false},
        {"the close box", [](HWND dialog) { SimulateCloseBox(dialog); }, false},
        {"OK", [](HWND dialog) { Click(dialog, IDOK); }, true},
        {"Enter", [](HWND) { SimulateKey(GetFocus(), VK_RETURN); }, true},
    };
    // The two differ in all three members, so a setting that was not handed over, or was handed
    // over wrongly, shows up in the comparison.
    const Settings before{7000, TRUE, FALSE};
    const Settings changed{30000, FALSE, TRUE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left the changed values in the frame, so each case starts
        // from the same ones.
        SetFrameSettings(before);
        Shown during;
        ASSERT_TRUE(Run([&](HWND dialog) {
            HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
            SetFocus(slider);
            // End takes the thumb to the maximum, 30, which the frame receives as 30000 ms.
            SimulateKey(slider, VK_END);
            Click(dialog, IDC_ONLY_SELECTED);
            Click(dialog, IDC_VIEW_MAXSCREEN);
            during = Read(dialog);
            c.end(dialog);
        }));
        // Shows that the changes were really made in the dialog. Without this, the cases that
        // discard them could pass because nothing had happened.
        EXPECT_EQ(during.position, 30);
        EXPECT_EQ(during.onlySelected, BST_CHECKED);
        EXPECT_EQ(during.maxScreen, BST_CHECKED);
        const Settings expected = c.taken ? changed : before;
        EXPECT_EQ(FrameSettings(), expected);

        const Shown next = Open();
        // 7000 ms gives "7" after the ways out that discard, 30000 ms gives "30" after OK or
        // Enter.
        EXPECT_EQ(next.box, std::to_string(expected.intervalMs / 1000));
        EXPECT_EQ(next.allInDirectory, expected.allInDirectory ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(next.maxScreen, expected.maxScreen ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(FrameSettings(), expected) << "Escape at the next opening changes nothing";
    }
}

TEST_F(OptionsDialogTest, DraggingTheThumbToTheEndShowsThirtyAndOkGivesThirtySeconds)
{
    std::string whileDragging;
    ASSERT_TRUE(Run([&](HWND dialog) {
        HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
        RECT thumb = TrackbarThumbRect(slider);
        RECT client{};
        GetClientRect(slider, &client);
        const int y = (thumb.top + thumb.bottom) / 2;
        // The press has to land on the thumb itself to begin a drag, so its centre is computed
        // from the rectangle the trackbar reports.
        SimulateMouse(slider, MouseAction::Press, (thumb.left + thumb.right) / 2, y);
        // 40 pixels past the right edge, further than the thumb can go; the position must stop at
        // 30.
        SimulateMouse(slider, MouseAction::Move, client.right + 40, y);
        PumpMessages();
        char text[32] = {};
        // Read before the button is released, to show that the box follows during the drag and not
        // only at its end.
        GetDlgItemText(dialog, IDC_INTERVAL_EDIT, text, sizeof text);
        whileDragging = text;
        SimulateMouse(slider, MouseAction::Release, client.right + 40, y);
        Click(dialog, IDOK);
    }));
    EXPECT_EQ(whileDragging, "30");
    EXPECT_EQ(Frame()->m_nIntervalMs, 30000u);
}

TEST_F(OptionsDialogTest, TheKeyboardMovesTheThumbAndTheBoxFollows)
{
    struct Step {
        UINT key;
        int position;
    };
    // The thumb starts at 2. An arrow key moves it by 1 and a page key by 5: 2 to 3, then 8, 7 and
    // back to 2. End and Home go to the limits 30 and 1, and Down adds like Right does, giving 2
    // and then 3.
    const Step steps[] = {{VK_RIGHT, 3}, {VK_NEXT, 8}, {VK_LEFT, 7}, {VK_PRIOR, 2}, {VK_END, 30}, {VK_HOME, 1}, {VK_DOWN, 2},
        {VK_RIGHT, 3}};
    std::vector<std::string> boxes;
    std::vector<int> positions;
    ASSERT_TRUE(Run([&](HWND dialog) {
        HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
        // Tab from OK: Cancel, the box, the trackbar.
        for (int i = 0; i < 3; ++i)
            SimulateKey(GetFocus(), VK_TAB);
        EXPECT_EQ(GetFocus(), slider);
        for (const Step& step : steps) {
            // Sent to the focused window rather than to the slider, so a step that lost the focus
            // would fail.
            SimulateKey(GetFocus(), step.key);
            PumpMessages();
            char text[32] = {};
            GetDlgItemText(dialog, IDC_INTERVAL_EDIT, text, sizeof text);
            boxes.push_back(text);
            positions.push_back(static_cast<int>(SendMessage(slider, TBM_GETPOS, 0, 0)));
        }
        SimulateKey(GetFocus(), VK_RETURN);
    }));
    // Both vectors are indexed by step below, so their length is checked first.
    ASSERT_EQ(positions.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(positions[i], steps[i].position) << "step " << i;
        EXPECT_EQ(boxes[i], std::to_string(steps[i].position)) << "step " << i;
    }
    EXPECT_EQ(Frame()->m_nIntervalMs, 3000u) << "Enter on the trackbar presses OK";
}

TEST_F(OptionsDialogTest, TheBoxShowsTheTrackbarsPositionFromItsFirstPaint)
{
    // Loaded as 45, the number the box gets first; the range 1 to 30 then holds the thumb at 30.
    Frame()->m_nIntervalMs = 45000;
    Shown shown = Open();
    EXPECT_EQ(shown.position, 30);
    // Run pumps messages before Read looks, so by now the box must have given up the 45 for the
    // thumb's position.
    EXPECT_EQ(shown.box, "30");
}

TEST_F(OptionsDialogTest, TheTwoRadioGroupsAreIndependent)
{
    Shown afterView, afterFiles;
    ASSERT_TRUE(Run([&](HWND dialog) {
        Click(dialog, IDC_VIEW_MAXSCREEN);
        // A reading after each click tells which click changed what. One reading at the end could
        // not show that the first click left the file selection alone.
        afterView = Read(dialog);
        Click(dialog, IDC_ONLY_SELECTED);
        afterFiles = Read(dialog);
        Click(dialog, IDOK);
    }));
    EXPECT_EQ(afterView.maxScreen, BST_CHECKED);
    EXPECT_EQ(afterView.originalSize, BST_UNCHECKED);
    EXPECT_EQ(afterView.allInDirectory, BST_CHECKED) << "the file selection is untouched";
    EXPECT_EQ(afterFiles.onlySelected, BST_CHECKED);
    EXPECT_EQ(afterFiles.allInDirectory, BST_UNCHECKED);
    EXPECT_EQ(afterFiles.maxScreen, BST_CHECKED) << "the view mode is untouched";
    // The interval stays at 2000 because the slider was not touched, even though OK writes all the
    // settings back.
    EXPECT_EQ(FrameSettings(), (Settings{2000, FALSE, TRUE}));
}

TEST_F(OptionsDialogTest, TheNumberBoxTakesNoTyping)
{
    std::string typed;
    ASSERT_TRUE(Run([&](HWND dialog) {
        HWND box = GetDlgItem(dialog, IDC_INTERVAL_EDIT);
        Click(dialog, IDC_INTERVAL_EDIT);
        // The box takes the focus although it cannot be edited, so the keys that follow really do
        // reach it.
        EXPECT_EQ(GetFocus(), box);
        SimulateTyping(box, "17");
        // Backspace and Delete are tried as well as digits, since a box that refused characters
        // could still let its text be erased.
        SimulateKey(box, VK_BACK);
        SimulateKey(box, VK_DELETE);
        char text[32] = {};
        GetWindowText(box, text, sizeof text);
        typed = text;
        Click(dialog, IDOK);
    }));
    EXPECT_EQ(typed, "2");
    EXPECT_EQ(Frame()->m_nIntervalMs, 2000u);
}

TEST_F(OptionsDialogTest, ASettingChangedByTheFrameShowsAtTheNextOpening)
{
    // Written straight into the frame with no dialog involved, so the values shown next can only
    // come from reading the frame at opening.
    SetFrameSettings({7000, FALSE, TRUE});  // "All files" unticked in the Open dialog, and so on
    Shown shown = Open();
    EXPECT_EQ(shown.allInDirectory, BST_UNCHECKED);
    EXPECT_EQ(shown.onlySelected, BST_CHECKED);
    EXPECT_EQ(shown.originalSize, BST_UNCHECKED);
    EXPECT_EQ(shown.maxScreen, BST_CHECKED);
    EXPECT_EQ(shown.box, "7");
    EXPECT_EQ(shown.position, 7);
}

// What a screen reader finds in the dialog: template 131's controls with their roles, names
// (the box and the trackbar named by the label before them) and states, and the keys reach
// each group.
TEST_F(OptionsDialogTest, AScreenReaderFindsEveryControlByRoleAndName)
{
    ASSERT_TRUE(Run([&](HWND dialog) {
        const AccessibleNode node = DescribeAccessible(dialog);
        EXPECT_EQ(node.role, "Dialog");
        EXPECT_EQ(node.name, "Properties");
        // The actions offered to assistive technology: push buttons are pressed, radio buttons
        // toggled, and both can take the focus.
        const std::vector<std::string> press{"Press", "SetFocus"};
        const std::vector<std::string> toggle{"Toggle", "SetFocus"};
        // A row holds role, name, states and actions. The rows follow the order of the dialog's
        // children, which the numeric indexes rely on: 3 is the box and 4 the slider below, while
        // the next test uses 0, 8 and 11.
        fixture::ExpectControls(node, {
            {"Button", "OK", {"focused", "defaultButton"}, press},
            {"Button", "Cancel", {}, press},
            {"StaticText", "seconds", {}, {}},
            {"EditableText", "seconds", {"readOnly"}, {"SetFocus"}},
            {"Slider", "seconds", {"focusable"}, {"SetFocus"}},
            {"Grouping", "Time Interval", {}, {}},
            {"Grouping", "File Selection", {}, {}},
            {"RadioButton", "All in directory", {"checked"}, toggle},
            {"RadioButton", "Only Selected", {"checkable"}, toggle},
            {"Grouping", "View Mode", {}, {}},
            {"RadioButton", "Original Size", {"checked"}, toggle},
            {"RadioButton", "Max Screen", {"checkable"}, toggle},
        });
        fixture::ExpectNoBareClientArea(node);
        EXPECT_EQ(node.children[3].value, "2");
        EXPECT_EQ(node.children[4].value, "2");
        // The slider also reports its range, so a user who cannot see it knows that 1 to 30 can be
        // set.
        EXPECT_EQ(node.children[4].minimum, 1);
        EXPECT_EQ(node.children[4].maximum, 30);
        // The Tab key enters each group of radio buttons at its chosen one; the arrows go on.
        EXPECT_EQ(fixture::TabStops(),
            (std::vector<std::string>{"OK", "Cancel", "seconds", "seconds", "All in directory", "Original Size"}));
        Click(dialog, IDCANCEL);
    }));
}

// A screen reader's user sets the interval through the slider's value and chooses with the
// radio buttons' toggle: the box follows the slider, and OK hands everything to the frame.
TEST_F(OptionsDialogTest, AScreenReaderSetsTheIntervalAndTheModes)
{
    ASSERT_TRUE(Run([&](HWND dialog) {
        // Sets the slider as a screen reader would, with no mouse or key. The box must then follow
        // just as it does for a drag.
        ASSERT_TRUE(SetAccessibleValue(GetDlgItem(dialog, IDC_INTERVAL_SLIDER), 5));
        PumpMessages();
        EXPECT_EQ(DescribeAccessible(GetDlgItem(dialog, IDC_INTERVAL_EDIT)).value, "5");
        // The braces hold the control's index among the dialog's children, in the order listed in
        // the test above.
        ASSERT_TRUE(DoAccessibleAction(dialog, {8}, "Toggle"));   // Only Selected
        ASSERT_TRUE(DoAccessibleAction(dialog, {11}, "Toggle"));  // Max Screen
        // Comes last, since pressing OK closes the dialog and its controls are gone after that.
        ASSERT_TRUE(DoAccessibleAction(dialog, {0}, "Press"));    // OK
    }));
    // The slider's 5 seconds arrive in the frame as 5000 ms, together with both toggled modes.
    EXPECT_EQ(FrameSettings(), (Settings{5000, FALSE, TRUE}));
}

}  // namespace
