// The Options dialog: what it shows, what the thumb, the keys and the radio buttons change,
// and what OK and Cancel hand back.
#include "platform/app.h"
#include "platform/testing.h"
#include "res/resource.h"
#include "shell/optionsdlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The frame's settings as it hands them to the dialog and takes them back.
struct Settings {
    UINT intervalMs = 2000;
    BOOL allInDirectory = TRUE;
    BOOL maxScreen = FALSE;
};

// What the dialog shows.
struct Shown {
    std::string box;
    int position = -1;
    int minimum = -1;
    int maximum = -1;
    int allInDirectory = -1, onlySelected = -1, originalSize = -1, maxScreen = -1;
};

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
    auto check = [dialog](int id) { return static_cast<int>(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0)); };
    shown.allInDirectory = check(IDC_ALL_IN_DIRECTORY);
    shown.onlySelected = check(IDC_ONLY_SELECTED);
    shown.originalSize = check(IDC_VIEW_ORIGSIZE);
    shown.maxScreen = check(IDC_VIEW_MAXSCREEN);
    return shown;
}

void Click(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    SimulateMouse(control, MouseAction::Press, 3, 3);
    SimulateMouse(control, MouseAction::Release, 3, 3);
    PumpMessages();
}

class OptionsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProgramResources(); }

    // Runs the dialog as the frame does: settings in, DoModal, settings out on IDOK only.
    int Run(Settings& settings, std::function<void(HWND)> action)
    {
        COptionsDlg dialog(nullptr);
        dialog.m_bMaxScreen = settings.maxScreen;
        dialog.m_bAllInDirectory = settings.allInDirectory;
        dialog.m_nSeconds = settings.intervalMs / 1000;
        RunWhenModal([action](HWND window) {
            PumpMessages();
            action(window);
        });
        int result = static_cast<int>(dialog.DoModal());
        if (result == IDOK) {
            settings.allInDirectory = dialog.m_bAllInDirectory;
            settings.maxScreen = dialog.m_bMaxScreen;
            settings.intervalMs = dialog.m_nSeconds * 1000;
        }
        return result;
    }

    Shown Open(Settings settings)
    {
        Shown shown;
        Run(settings, [&](HWND dialog) {
            shown = Read(dialog);
            SimulateKey(dialog, VK_ESCAPE);
        });
        return shown;
    }
};

TEST_F(OptionsDialogTest, TheFirstOpeningShowsTheDefaults)
{
    Settings settings;
    std::string caption;
    HWND focus = nullptr, ok = nullptr;
    Shown shown;
    int result = Run(settings, [&](HWND dialog) {
        shown = Read(dialog);
        char text[64] = {};
        GetWindowText(dialog, text, sizeof text);
        caption = text;
        focus = GetFocus();
        ok = GetDlgItem(dialog, IDOK);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(caption, "Properties");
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

TEST_F(OptionsDialogTest, DraggingTheThumbToTheEndShowsThirtyAndOkGivesThirtySeconds)
{
    Settings settings;
    std::string whileDragging;
    int result = Run(settings, [&](HWND dialog) {
        HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
        RECT thumb = TrackbarThumbRect(slider);
        RECT client{};
        GetClientRect(slider, &client);
        const int y = (thumb.top + thumb.bottom) / 2;
        SimulateMouse(slider, MouseAction::Press, (thumb.left + thumb.right) / 2, y);
        SimulateMouse(slider, MouseAction::Move, client.right + 40, y);
        PumpMessages();
        char text[32] = {};
        GetDlgItemText(dialog, IDC_INTERVAL_EDIT, text, sizeof text);
        whileDragging = text;
        SimulateMouse(slider, MouseAction::Release, client.right + 40, y);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(whileDragging, "30");
    EXPECT_EQ(settings.intervalMs, 30000u);
}

TEST_F(OptionsDialogTest, TheKeyboardMovesTheThumbAndTheBoxFollows)
{
    struct Step {
        UINT key;
        int position;
    };
    const Step steps[] = {{VK_RIGHT, 3}, {VK_NEXT, 8}, {VK_LEFT, 7}, {VK_PRIOR, 2}, {VK_END, 30}, {VK_HOME, 1}, {VK_DOWN, 2}};
    Settings settings;
    std::vector<std::string> boxes;
    std::vector<int> positions;
    Run(settings, [&](HWND dialog) {
        HWND slider = GetDlgItem(dialog, IDC_INTERVAL_SLIDER);
        // Tab from OK: Cancel, the box, the trackbar.
        for (int i = 0; i < 3; ++i)
            SimulateKey(GetFocus(), VK_TAB);
        EXPECT_EQ(GetFocus(), slider);
        for (const Step& step : steps) {
            SimulateKey(GetFocus(), step.key);
            PumpMessages();
            char text[32] = {};
            GetDlgItemText(dialog, IDC_INTERVAL_EDIT, text, sizeof text);
            boxes.push_back(text);
            positions.push_back(static_cast<int>(SendMessage(slider, TBM_GETPOS, 0, 0)));
        }
        SimulateKey(GetFocus(), VK_RETURN);
    });
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(positions[i], steps[i].position) << "step " << i;
        EXPECT_EQ(boxes[i], std::to_string(steps[i].position)) << "step " << i;
    }
    EXPECT_EQ(settings.intervalMs, 2000u) << "Enter on the trackbar presses OK";
}

TEST_F(OptionsDialogTest, TheBoxShowsTheTrackbarsPositionFromItsFirstPaint)
{
    // Loaded as 45, the number the box gets first; the range 1 to 30 then holds the thumb at 30.
    Settings settings;
    settings.intervalMs = 45000;
    Shown shown = Open(settings);
    EXPECT_EQ(shown.position, 30);
    EXPECT_EQ(shown.box, "30");
}

TEST_F(OptionsDialogTest, CancelAfterChangesKeepsEverything)
{
    Settings settings;
    Shown during;
    int result = Run(settings, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, IDC_INTERVAL_SLIDER));
        SimulateKey(GetDlgItem(dialog, IDC_INTERVAL_SLIDER), VK_END);
        Click(dialog, IDC_ONLY_SELECTED);
        Click(dialog, IDC_VIEW_MAXSCREEN);
        during = Read(dialog);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(during.position, 30);
    EXPECT_EQ(during.onlySelected, BST_CHECKED);
    EXPECT_EQ(during.maxScreen, BST_CHECKED);
    EXPECT_EQ(settings.intervalMs, 2000u);
    EXPECT_TRUE(settings.allInDirectory);
    EXPECT_FALSE(settings.maxScreen);
    Shown next = Open(settings);
    EXPECT_EQ(next.box, "2");
    EXPECT_EQ(next.allInDirectory, BST_CHECKED);
    EXPECT_EQ(next.originalSize, BST_CHECKED);
}

TEST_F(OptionsDialogTest, TheCloseBoxAndEscapeDiscardChangesToo)
{
    for (bool closeBox : {true, false}) {
        Settings settings;
        int result = Run(settings, [&](HWND dialog) {
            Click(dialog, IDC_VIEW_MAXSCREEN);
            if (closeBox)
                SimulateCloseBox(dialog);
            else
                SimulateKey(GetFocus(), VK_ESCAPE);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_FALSE(settings.maxScreen);
    }
}

TEST_F(OptionsDialogTest, TheTwoRadioGroupsAreIndependent)
{
    Settings settings;
    Shown afterView, afterFiles;
    int result = Run(settings, [&](HWND dialog) {
        Click(dialog, IDC_VIEW_MAXSCREEN);
        afterView = Read(dialog);
        Click(dialog, IDC_ONLY_SELECTED);
        afterFiles = Read(dialog);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(afterView.maxScreen, BST_CHECKED);
    EXPECT_EQ(afterView.originalSize, BST_UNCHECKED);
    EXPECT_EQ(afterView.allInDirectory, BST_CHECKED) << "the file selection is untouched";
    EXPECT_EQ(afterFiles.onlySelected, BST_CHECKED);
    EXPECT_EQ(afterFiles.allInDirectory, BST_UNCHECKED);
    EXPECT_EQ(afterFiles.maxScreen, BST_CHECKED) << "the view mode is untouched";
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(settings.allInDirectory);
    EXPECT_TRUE(settings.maxScreen);
    EXPECT_EQ(settings.intervalMs, 2000u);
}

TEST_F(OptionsDialogTest, TheNumberBoxTakesNoTyping)
{
    Settings settings;
    std::string typed;
    Run(settings, [&](HWND dialog) {
        HWND box = GetDlgItem(dialog, IDC_INTERVAL_EDIT);
        Click(dialog, IDC_INTERVAL_EDIT);
        EXPECT_EQ(GetFocus(), box);
        SimulateTyping(box, "17");
        SimulateKey(box, VK_BACK);
        SimulateKey(box, VK_DELETE);
        char text[32] = {};
        GetWindowText(box, text, sizeof text);
        typed = text;
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(typed, "2");
}

TEST_F(OptionsDialogTest, ASettingChangedByTheFrameShowsAtTheNextOpening)
{
    Settings settings;
    settings.allInDirectory = FALSE;  // as the Open dialog's "All files" box leaves it
    settings.maxScreen = TRUE;
    settings.intervalMs = 7000;
    Shown shown = Open(settings);
    EXPECT_EQ(shown.allInDirectory, BST_UNCHECKED);
    EXPECT_EQ(shown.onlySelected, BST_CHECKED);
    EXPECT_EQ(shown.originalSize, BST_UNCHECKED);
    EXPECT_EQ(shown.maxScreen, BST_CHECKED);
    EXPECT_EQ(shown.box, "7");
    EXPECT_EQ(shown.position, 7);
}

}  // namespace
