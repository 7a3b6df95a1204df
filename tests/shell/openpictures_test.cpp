// File > Open and the toolbar's Open: the Open dialog with preview seeded with the frame's
// file-selection mode, the mode kept on OK only, and the pictures opened in either mode.
#include "tests/support/app_fixture.h"

#include "platform/controls/listbox.h"
#include "platform/testing/testing.h"
#include "res/resource.h"

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Clicks at a point in the window's client area. The pump at the end lets whatever the click
// posted take effect before the caller looks at the result.
void Click(HWND window, int x, int y)
{
    SimulateMouse(window, MouseAction::Press, x, y);
    SimulateMouse(window, MouseAction::Release, x, y);
    PumpMessages();
}

// The point 4,4 is just inside the control's top left corner, which serves push buttons and the
// check box alike.
void ClickButton(HWND dialog, int id)
{
    Click(GetDlgItem(dialog, id), 4, 4);
}

// Finds the row whose text equals name exactly, case included, and clicks the middle of it.
// Returns false, without clicking, if no row matches.
bool ClickFile(HWND dialog, const std::string& name)
{
    HWND list = GetDlgItem(dialog, lst1);
    const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[512] = {};
        SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        if (name != text)
            continue;
        RECT r{};
        // The rectangle comes back in the list's client coordinates, which is what Click takes.
        SendMessage(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        Click(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return true;
    }
    return false;
}

using fixture::PictureWindowTitles;

// Adds three pictures, one with the longer .jpeg extension, and a text file. Opening every picture
// of the folder must yield the three and leave notes.txt out.
class OpenPicturesTest : public fixture::PicturesFolderTest {
protected:
    void SetUp() override
    {
        fixture::PicturesFolderTest::SetUp();
        WriteJpeg("a.jpg", 16, 12);
        WriteJpeg("b.jpg", 20, 10);
        WriteJpeg("c.jpeg", 12, 12);
        fixture::WriteFile(m_pictures.file("notes.txt"), std::string("not a picture"));
    }
};

TEST_F(OpenPicturesTest, FileOpenAndTheToolbarRunTheDialog)
{
    CMainFrame* frame = Frame();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_OPENPICTURES));
    // Brings the buttons' enabled state up to date before it is read.
    frame->GetToolBar()->UpdateButtons(frame);
    ASSERT_EQ(frame->GetToolBar()->GetItemID(0), static_cast<UINT>(ID_FILE_OPENPICTURES));
    EXPECT_TRUE(frame->GetToolBar()->IsButtonEnabled(0));

    std::vector<std::string> captions;
    auto record = [&](HWND dialog) {
        char caption[64] = {};
        GetWindowText(dialog, caption, sizeof caption);
        captions.push_back(caption);
        ClickButton(dialog, IDCANCEL);
    };
    // The action is registered before the command, because the command does not return until the
    // dialog is closed, and the action is what closes it. It is registered again for the toolbar,
    // as each registration serves one dialog.
    RunWhenModal(record);
    ASSERT_TRUE(frame->ChooseMenuItem(0, 0));
    PumpMessages();
    RunWhenModal(record);
    frame->GetToolBar()->PressButton(0);
    PumpMessages();
    EXPECT_EQ(captions, (std::vector<std::string>{"MINE", "MINE"}));
    EXPECT_TRUE(g_imageWindows.empty());
}

TEST_F(OpenPicturesTest, TheModeComesFromTheFrameAndGoesBackOnOkOnly)
{
    // One pass through the dialog. The check box must start out showing mode; after and opened are
    // what the frame holds and which windows exist once the dialog is gone.
    struct Case {
        BOOL mode;         // the frame's, before
        bool toggle;       // the user clicks "All files"
        bool ok;
        BOOL after;
        std::vector<std::string> opened;
    };
    const std::string a = m_folder + "/a.jpg", b = m_folder + "/b.jpg", c = m_folder + "/c.jpeg";
    // In the second row, for example, the box starts checked, the click clears it, OK stores FALSE
    // in the frame, and b.jpg alone opens.
    const Case cases[] = {
        {TRUE, false, true, TRUE, {a, b, c}},    // every picture of b's folder
        {TRUE, true, true, FALSE, {b}},          // only the one chosen
        {FALSE, true, false, FALSE, {}},          // Cancel keeps the mode
        {TRUE, true, false, TRUE, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.mode) + (t.toggle ? " toggled" : "") + (t.ok ? " OK" : " Cancel"));
        CMainFrame* frame = Frame();
        // Closes the windows left by the previous case, which would otherwise be counted among
        // this one's.
        frame->OnCloseAll();
        PumpMessages();
        frame->m_bAllInDirectory = t.mode;
        // -1 is neither BST_CHECKED nor BST_UNCHECKED, so a dialog that never appeared fails the
        // check below.
        int shownCheck = -1;
        RunWhenModal([&](HWND dialog) {
            PumpMessages();
            // Read before any click, so it shows what the frame passed in and not what the user
            // changed.
            shownCheck = static_cast<int>(SendMessage(GetDlgItem(dialog, IDC_ALL_FILES), BM_GETCHECK, 0, 0));
            EXPECT_TRUE(ClickFile(dialog, "b.jpg"));
            if (t.toggle)
                ClickButton(dialog, IDC_ALL_FILES);
            ClickButton(dialog, t.ok ? IDOK : IDCANCEL);
        });
        ASSERT_TRUE(frame->ChooseMenuItem(0, 0));
        PumpMessages();
        EXPECT_EQ(shownCheck, t.mode ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(frame->m_bAllInDirectory, t.after);
        EXPECT_EQ(PictureWindowTitles(), t.opened);
    }
}

// Both dialogs work on the same frame setting. Clearing "All files" and pressing OK in one must
// turn the radio buttons of the other to "Only Selected".
TEST_F(OpenPicturesTest, TheOptionsDialogShowsTheModeChosenInTheOpenDialog)
{
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame->m_bAllInDirectory);
    RunWhenModal([](HWND dialog) {
        PumpMessages();
        ClickFile(dialog, "a.jpg");
        ClickButton(dialog, IDC_ALL_FILES);
        ClickButton(dialog, IDOK);
    });
    ASSERT_TRUE(frame->ChooseMenuItem(0, 0));
    PumpMessages();
    int allInDirectory = -1, onlySelected = -1;
    RunWhenModal([&](HWND dialog) {
        PumpMessages();
        allInDirectory = static_cast<int>(SendMessage(GetDlgItem(dialog, IDC_ALL_IN_DIRECTORY), BM_GETCHECK, 0, 0));
        onlySelected = static_cast<int>(SendMessage(GetDlgItem(dialog, IDC_ONLY_SELECTED), BM_GETCHECK, 0, 0));
        ClickButton(dialog, IDCANCEL);
    });
    // Action > Options; the separator before it is item 2.
    ASSERT_TRUE(frame->ChooseMenuItem(1, 3));
    PumpMessages();
    EXPECT_EQ(allInDirectory, BST_UNCHECKED);
    EXPECT_EQ(onlySelected, BST_CHECKED);
    EXPECT_EQ(PictureWindowTitles(), std::vector<std::string>{m_folder + "/a.jpg"});
}

}  // namespace
