/*
 * Drives the started program through its main frame and checks what a user would see: start-up
 * state, menus, toolbar, status bar prompts, document commands, the recent-file list, command-line
 * start and exit. The fixture supplies a running program, and tests that care about start-up or
 * shutdown close it and start it again themselves. State that outlives a run is checked in the
 * profile, which is read after closing because the list is written by then. Picture windows are
 * followed through the global window list, which the tests compare before and after commands.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"
#include "res/resource.h"

#include <QSettings>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Adds a restart with prepared profile contents to the fixture, for the tests of what the
// recent-file list makes of an existing profile.
class MainFrameTest : public fixture::AppTest {
protected:
    // Starts the program again with the profile it reads holding text.
    bool RestartWithProfile(const std::string& profile, const std::string& text)
    {
        // Closing comes first because a closing run writes its own recent-file list, which would
        // otherwise replace the text written below.
        CloseApp();
        // The profile's folder may not exist yet; a folder that is already there is no error.
        std::filesystem::create_directories(std::filesystem::path(profile).parent_path());
        fixture::WriteFile(profile, text);
        return StartApp();
    }
};

TEST_F(MainFrameTest, StartsWithCaptionToolbarAndHiddenStatusBar)
{
    // Stops here if start-up failed, before the frame is used.
    ASSERT_TRUE(m_started);
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_STREQ(caption, "Tessella");
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_TRUE(frame->GetToolBar()->IsWindowVisible());
    EXPECT_FALSE(frame->GetStatusBar()->IsWindowVisible());
    EXPECT_EQ(frame->m_nIntervalMs, 2000u);
    EXPECT_TRUE(frame->m_bAllInDirectory);
    EXPECT_FALSE(frame->m_bMaxScreen);

    // View > Status Bar shows it, idle, with its menu check following.
    frame->UpdateMenus();
    // The first look at the checks needs the UpdateMenus call above; the later ones directly
    // follow ChooseMenuItem and expect it to have brought them up to date.
    EXPECT_FALSE(frame->IsCommandChecked(ID_VIEW_STATUS_BAR));
    EXPECT_TRUE(frame->IsCommandChecked(ID_VIEW_TOOLBAR));
    // Menu positions count from zero, so popup 2, item 1 is the second entry of the third menu.
    ASSERT_TRUE(frame->ChooseMenuItem(2, 1));
    EXPECT_TRUE(frame->GetStatusBar()->IsWindowVisible());
    EXPECT_STREQ(frame->GetStatusBar()->GetPaneText(0), "Ready");
    EXPECT_TRUE(frame->IsCommandChecked(ID_VIEW_STATUS_BAR));
    ASSERT_TRUE(frame->ChooseMenuItem(2, 0));  // toolbar off
    EXPECT_FALSE(frame->GetToolBar()->IsWindowVisible());
    EXPECT_FALSE(frame->IsCommandChecked(ID_VIEW_TOOLBAR));

    // The view fills what the bars leave.
    CRect client, view, status;
    // Measured after the toolbar has been hidden, so the status bar alone is subtracted: a client
    // area 400 high with a status bar of 20 leaves a view of 380.
    frame->GetClientRect(&client);
    View()->GetClientRect(&view);
    frame->GetStatusBar()->GetWindowRect(&status);
    EXPECT_EQ(view.Width(), client.Width());
    EXPECT_EQ(view.Height(), client.Height() - status.Height());
}

// One expected menu entry by zero-based position. A separator takes up a position too and has id 0
// and empty text.
struct MenuRow {
    int popup;
    int item;
    UINT id;
    const char* text;
};

TEST_F(MainFrameTest, MenuAsTheProgramDefinesIt)
{
    CMainFrame* frame = Frame();
    const char* popups[] = {"&File", "&Action", "&View", "&Help"};
    // Fatal on a mismatch, as the loop below asks for four popups by index.
    ASSERT_EQ(frame->GetMenuPopupCount(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_STREQ(frame->GetMenuPopupText(p), popups[p]);
    const MenuRow rows[] = {
        {0, 0, ID_FILE_OPENPICTURES, "&Open"}, {0, 1, 0, ""}, {0, 2, ID_APP_EXIT, "E&xit"},
        {1, 0, ID_ACTION_RUN, "&Run"}, {1, 1, ID_ACTION_STOP, "&Stop"}, {1, 2, 0, ""}, {1, 3, ID_ACTION_OPTIONS, "O&ptions"},
        {2, 0, ID_VIEW_TOOLBAR, "&Toolbar"}, {2, 1, ID_VIEW_STATUS_BAR, "&Status Bar"}, {2, 2, 0, ""},
        {2, 3, ID_VIEW_CLOSEALL, "&Close All"}, {2, 4, ID_VIEW_MINIMIZEALL, "&Minimize All"},
        {3, 0, ID_APP_ABOUT, "&About Tessella..."},
    };
    // The counts catch an extra entry, which the table walk below would pass over; 3 + 4 + 5 + 1
    // matches its 13 rows.
    EXPECT_EQ(frame->GetMenuItemCount(0), 3);
    EXPECT_EQ(frame->GetMenuItemCount(1), 4);
    EXPECT_EQ(frame->GetMenuItemCount(2), 5);
    EXPECT_EQ(frame->GetMenuItemCount(3), 1);
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(frame->GetMenuItemID(row.popup, row.item), row.id);
        EXPECT_STREQ(frame->GetMenuItemText(row.popup, row.item), row.text);
    }
    // Commands with a handler are enabled; the framework's edit commands have none.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_ACTION_RUN));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_VIEW_CLOSEALL));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_APP_EXIT));
    // Enabling depends on a handler, not on a menu entry: New is missing from the table above and
    // still enabled.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_NEW));
    EXPECT_FALSE(frame->IsCommandEnabled(57634));  // Edit > Copy
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
}

TEST_F(MainFrameTest, ToolbarButtonsInOrderWithTips)
{
    CToolBar* toolbar = Frame()->GetToolBar();
    // Zeros are separators and count as buttons, which puts Run at 2, Minimize All at 6 and About
    // at 11.
    const UINT order[] = {ID_FILE_OPENPICTURES, 0, ID_ACTION_RUN, 0, ID_ACTION_STOP, 0, ID_VIEW_MINIMIZEALL,
        ID_VIEW_CLOSEALL, 0, ID_ACTION_OPTIONS, 0, ID_APP_ABOUT};
    // Must be fatal: the loop runs to the toolbar's own count, and a larger one would index past
    // the end of the array.
    ASSERT_EQ(toolbar->GetButtonCount(), static_cast<int>(std::size(order)));
    for (int i = 0; i < toolbar->GetButtonCount(); ++i)
        EXPECT_EQ(toolbar->GetItemID(i), order[i]) << "button " << i;
    EXPECT_STREQ(toolbar->GetButtonTip(2), "Run");
    EXPECT_STREQ(toolbar->GetButtonTip(6), "Minimize");
    EXPECT_STREQ(CFrameWnd::GetPromptText(ID_APP_ABOUT), "Display program information, version number and copyright");
    EXPECT_TRUE(toolbar->IsButtonEnabled(2));
}

// A button's prompt is in the status bar while the pointer is over the button, and the idle
// text comes back when it leaves, as after a menu.
TEST_F(MainFrameTest, AToolbarButtonsPromptLastsWhileThePointerIsOverIt)
{
    CMainFrame* frame = Frame();
    // The status bar is hidden at start-up, so it is shown before its text is followed.
    ASSERT_TRUE(frame->ChooseMenuItem(2, 1));  // View > Status Bar
    HWND toolbar = frame->GetToolBar()->m_hWnd;
    CStatusBar* status = frame->GetStatusBar();
    ASSERT_STREQ(status->GetPaneText(0), "Ready");
    struct Step {
        const char* what;
        int button;  // as GetItemID counts
        bool enter;
        const char* shown;
    };
    // The steps run in order on one toolbar, each starting from the text the one before left
    // behind.
    const Step steps[] = {
        {"over Open", 0, true, "Open"},
        {"out of Open", 0, false, "Ready"},
        {"over About", 11, true, "Display program information, version number and copyright"},
        {"from About", 11, false, "Ready"},
        {"straight onto Close All", 7, true, "Close"},
        {"out of Close All, out of the toolbar", 7, false, "Ready"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SimulateToolbarHover(toolbar, step.button, step.enter);
        EXPECT_STREQ(status->GetPaneText(0), step.shown);
    }
}

TEST_F(MainFrameTest, FrameworkDocumentCommandsLeaveCaptionAndPictures)
{
    std::string picture = WriteJpeg("doc.jpg", 8, 8);
    fixture::TempDir other;
    std::string document = other.file("notes.txt");
    fixture::WriteFile(document, std::string("text"));
    // Answers the document prompt in place of a user: it fills in the path, and true accepts it.
    // The lambda refers to a local string, so it must not stay installed after this test.
    SetDocumentOpenPromptForTesting([&](CString& path) {
        path = document.c_str();
        return true;
    });
    Open(picture, false);
    ASSERT_EQ(g_imageWindows.size(), 1u);

    // Ctrl+O goes to the framework's document open, unlike the File menu's Open, which has the id
    // for opening pictures.
    EXPECT_TRUE(Frame()->PressAccelerator(FCONTROL, 'O'));
    EXPECT_STREQ(View()->GetDocument()->GetPathName(), document.c_str());
    EXPECT_TRUE(Frame()->PressAccelerator(FCONTROL, 'N'));
    EXPECT_TRUE(View()->GetDocument()->GetPathName().IsEmpty());
    // Ctrl+S reaches no handler: nothing is written anywhere.
    EXPECT_TRUE(Frame()->PressAccelerator(FCONTROL, 'S'));
    std::ifstream still(document);
    std::string content((std::istreambuf_iterator<char>(still)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "text");
    // Removes the prompt while the string it refers to still exists.
    SetDocumentOpenPromptForTesting(nullptr);

    CString caption;
    Frame()->GetWindowText(caption);
    EXPECT_STREQ(caption, "Tessella");
    // The picture opened at the start is still the one window and the one image, so neither New
    // nor Open replaced it.
    EXPECT_EQ(g_imageWindows.size(), 1u);
    EXPECT_EQ(View()->m_dibs.size(), 1u);
}

TEST_F(MainFrameTest, RecentFilesKeepTheLastFourAndComeBack)
{
    // Five paths go into a list of four. Each new one enters at the front, so p5 ends as File1, p2
    // as File4, and p1 drops out. The files need not exist.
    for (int i = 1; i <= 5; ++i)
        View()->GetDocument()->SetPathName(("/pictures/p" + std::to_string(i) + ".jpg").c_str());
    // Taken while the program runs, since the profile is examined after it has closed.
    const std::string profile = m_app->GetProfilePath();
    EXPECT_EQ(profile, m_config.path() + "/Local AppWizard-Generated Applications/Tessella.conf");
    CloseApp();

    QSettings settings(QString::fromStdString(profile), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/pictures/p5.jpg");
    EXPECT_EQ(settings.value("Recent File List/File4").toString(), "/pictures/p2.jpg");
    EXPECT_FALSE(settings.contains("Recent File List/File5"));
    // Nothing but the recent-file list may be stored in the profile.
    for (const QString& key : settings.allKeys())
        EXPECT_TRUE(key.startsWith("Recent File List/")) << key.toStdString();

    ASSERT_TRUE(StartApp());
    EXPECT_EQ(m_app->GetRecentFiles(), (std::vector<std::string>{"/pictures/p5.jpg", "/pictures/p4.jpg", "/pictures/p3.jpg", "/pictures/p2.jpg"}));
    // Opening one again moves it to the front without a duplicate.
    View()->GetDocument()->SetPathName("/pictures/p3.jpg");
    // From p5, p4, p3, p2, taking p3 to the front moves p5 and p4 down one place and leaves p2
    // where it was.
    EXPECT_EQ(m_app->GetRecentFiles(), (std::vector<std::string>{"/pictures/p3.jpg", "/pictures/p5.jpg", "/pictures/p4.jpg", "/pictures/p2.jpg"}));
}

// The list is read from the profile only when first needed: a run that opens nothing still
// writes back what the profile held, and one that opens a picture puts it before them.
TEST_F(MainFrameTest, RecentFilesOfTheProfileOutliveARunThatDoesNotLookAtThem)
{
    const std::string profile = m_app->GetProfilePath();
    ASSERT_TRUE(RestartWithProfile(profile, "[Recent File List]\nFile1=/pictures/a.jpg\nFile2=/pictures/b.jpg\n"));
    CloseApp();
    {
        // The block ends this reader before the program starts again and rewrites the same file.
        QSettings settings(QString::fromStdString(profile), QSettings::IniFormat);
        EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/pictures/a.jpg");
        EXPECT_EQ(settings.value("Recent File List/File2").toString(), "/pictures/b.jpg");
    }
    ASSERT_TRUE(StartApp());
    // First use of the list in this run: the stored a and b must be loaded before c is added,
    // giving c, a, b.
    View()->GetDocument()->SetPathName("/pictures/c.jpg");
    CloseApp();
    QSettings settings(QString::fromStdString(profile), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/pictures/c.jpg");
    EXPECT_EQ(settings.value("Recent File List/File2").toString(), "/pictures/a.jpg");
    EXPECT_EQ(settings.value("Recent File List/File3").toString(), "/pictures/b.jpg");
}

TEST_F(MainFrameTest, DamagedProfileIsIgnoredAndRewritten)
{
    const std::string profile = m_app->GetProfilePath();
    // The section header lacks its closing bracket, and the rest mixes bytes that are not valid
    // UTF-8 with control characters. Start-up must still succeed.
    ASSERT_TRUE(RestartWithProfile(profile, "[Recent File List\nFile1=\xff\xfe garbage\n\x01\x02[[[\n"));
    View()->GetDocument()->SetPathName("/pictures/new.jpg");
    CloseApp();
    QSettings settings(QString::fromStdString(profile), QSettings::IniFormat);
    // The rewritten file has to parse without error, so no damaged text may be left in it.
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/pictures/new.jpg");
}

TEST_F(MainFrameTest, MissingCommandLineFileEndsStartUpWithTheMessage)
{
    // The fixture has already started the program, so that run is ended before one with arguments
    // begins.
    CloseApp();
    // Has to exist before the start, because the message appears during it.
    fixture::MessageBoxRecorder boxes;
    EXPECT_FALSE(StartApp({m_pictures.file("absent.tes")}));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Failed to open document.");
    EXPECT_EQ(boxes.shown()[0].caption, "Tessella");
}

TEST_F(MainFrameTest, CommandLineFileOpensADocumentNotAPicture)
{
    CloseApp();
    std::string picture = WriteJpeg("arg.jpg", 8, 8);
    ASSERT_TRUE(StartApp({picture}));
    // The argument becomes the document's path, and no picture window opens even though the file
    // is a valid JPEG.
    EXPECT_STREQ(View()->GetDocument()->GetPathName(), picture.c_str());
    EXPECT_TRUE(g_imageWindows.empty());
}

TEST_F(MainFrameTest, ExitDestroysPictureWindowsBeforeTheFrame)
{
    Open(WriteJpeg("a.jpg", 16, 16), false);
    Open(WriteJpeg("b.jpg", 16, 16), false);
    ASSERT_EQ(g_imageWindows.size(), 2u);
    // Handles are copied because the global list is empty after exit and could no longer supply
    // them.
    std::vector<HWND> windows{g_imageWindows[0]->m_hWnd, g_imageWindows[1]->m_hWnd};
    HWND frame = Frame()->m_hWnd;
    // Counted with both pictures open, so the difference after exit is what closing released: 10
    // blocks before would have to be 8 after.
    SIZE_T blocksBefore = GlobalLiveBlockCount();
    ASSERT_TRUE(Frame()->ChooseMenuItem(0, 2));  // File > Exit
    // Lets messages queued by the exit be handled before the windows are checked.
    PumpMessages();
    EXPECT_FALSE(IsWindow(frame));
    for (HWND window : windows)
        EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(g_imageWindows.empty());
    EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore - 2) << "each picture window frees its block";
}

}  // namespace
