// The About box and its link: colours, the underline, clicks through the shell, the cursor.
#include "about/aboutdlg.h"
#include "about/staticlink.h"
#include "platform/qt/app.h"
#include "platform/base/msgbox.h"
#include "platform/desktop/shell.h"
#include "platform/testing/testing.h"
#include "res/resource.h"
#include "tests/support/accessible_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the shell was asked to open, and answers with `opens`.
class ShellRecorder {
public:
    explicit ShellRecorder(bool opens = true)
    {
        // The handler captures `this`, so the recorder must stay at one address until its
        // destructor puts the previous handler back; restoring it also lets recorders nest.
        m_previous = SetShellExecuteHook([this, opens](const ShellExecuteRequest& request) {
            requests.push_back(request);
            return opens;
        });
    }
    ~ShellRecorder() { SetShellExecuteHook(std::move(m_previous)); }
    std::vector<ShellExecuteRequest> requests;

private:
    ShellExecuteHandler m_previous;
};

// Tallies of link-coloured pixels, from which the tests tell an unvisited link from a visited one
// without comparing whole images.
struct Ink {
    int blue = 0;    // pixels of the unvisited colour
    int purple = 0;  // pixels of the visited colour
    // The highest count of blue pixels in one row; gaps between them do not restart the count.
    int longestBlueRow = 0;
};

// Pixels of the link colours on a window's surface; antialiased edges are not counted.
Ink InkOf(HWND window)
{
    int width = 0, height = 0;
    WindowSurfaceSize(window, &width, &height);
    Ink ink;
    for (int y = 0; y < height; ++y) {
        int row = 0;
        for (int x = 0; x < width; ++x) {
            // The pixel is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
            std::uint32_t p = WindowPixel(window, x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // RGB(0, 0, 255) passes, and the margins allow slight deviations; a half-blended edge
            // on a light background has too much red and green to count.
            if (r < 40 && g < 40 && b > 215) {
                ++ink.blue;
                ++row;
            }
            // Red and blue must each lie in 104 to 152, so a pixel can never count as both blue
            // and purple.
            if (std::abs(r - 128) < 25 && g < 40 && std::abs(b - 128) < 25)
                ++ink.purple;
        }
        ink.longestBlueRow = std::max(ink.longestBlueRow, row);
    }
    return ink;
}

// Presses and releases at the same point inside the window, then pumps messages so that the
// repaint is done before the caller reads pixels.
void Click(HWND window)
{
    SimulateMouse(window, MouseAction::Press, 4, 4);
    SimulateMouse(window, MouseAction::Release, 4, 4);
    PumpMessages();
}

// Looks up the C++ object already attached to the control; the result is null if there is none or
// if it is not a CStaticLink, which lets a test check the attachment itself.
CStaticLink* LinkOf(HWND dialog)
{
    return dynamic_cast<CStaticLink*>(CWnd::FromHandlePermanent(GetDlgItem(dialog, IDC_LINK)));
}

class AboutBoxTest : public ::testing::Test {
protected:
    // The dialog template and strings have to be registered before the first DoModal of the suite.
    static void SetUpTestSuite() { RegisterProgramResources(); }

    // Runs the About box with `action` inside it; the box is closed after the action.
    static int RunAbout(std::function<void(HWND)> action)
    {
        // Queued before DoModal because that call blocks until the dialog ends; EndDialog inside
        // the callback is what lets it return.
        RunWhenModal([action](HWND dialog) {
            PumpMessages();
            action(dialog);
            EndDialog(dialog, IDOK);
        });
        CAboutDlg about;
        return about.DoModal();
    }
};

TEST_F(AboutBoxTest, TheLinkShowsTheContactStringInBlueUnderlined)
{
    std::string text;
    Ink ink;
    bool attached = false;
    // The controls exist only while the box is open, so the callback copies what it finds into
    // locals and the checks follow after it has closed.
    RunAbout([&](HWND dialog) {
        HWND link = GetDlgItem(dialog, IDC_LINK);
        char buffer[128] = {};
        GetWindowText(link, buffer, sizeof buffer);
        text = buffer;
        attached = LinkOf(dialog) != nullptr;
        ink = InkOf(link);
    });
    EXPECT_TRUE(attached);
    EXPECT_EQ(text, FindStringResource(IDS_CONTACT_LINK));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("mailto:", 0), 0u);
    EXPECT_GT(ink.blue, 100);
    EXPECT_EQ(ink.purple, 0);
    // The underline: one row of solid link colour under most of the text.
    EXPECT_GT(ink.longestBlueRow, static_cast<int>(text.size()) * 3);
}

TEST_F(AboutBoxTest, AClickOpensTheLinkAndTurnsItPurpleAndASecondClickReusesTheTarget)
{
    ShellRecorder shell;
    Ink after;
    COLORREF colour = 0;
    RunAbout([&](HWND dialog) {
        HWND link = GetDlgItem(dialog, IDC_LINK);
        Click(link);
        after = InkOf(link);
        colour = LinkOf(dialog)->m_crText;
        // The target found at the first click stays, whatever the text becomes.
        SetWindowText(link, "mailto:someone.else@example.org");
        Click(link);
    });
    // Asserted before the loop, since with no requests at all the loop would check nothing and
    // pass.
    ASSERT_EQ(shell.requests.size(), 2u);
    for (const ShellExecuteRequest& request : shell.requests) {
        // Both requests must name the original contact string, although the text was changed
        // between the two clicks.
        EXPECT_EQ(request.verb, "open");
        EXPECT_EQ(request.file, FindStringResource(IDS_CONTACT_LINK));
        EXPECT_EQ(request.show, SW_SHOWNORMAL);
    }
    EXPECT_EQ(colour, RGB(128, 0, 128));
    EXPECT_GT(after.purple, 100);
    EXPECT_EQ(after.blue, 0);
}

TEST_F(AboutBoxTest, OpeningTheBoxAgainShowsTheLinkBlue)
{
    ShellRecorder shell;
    // The first run leaves a visited link behind; the second run builds a new CAboutDlg, so the
    // visited state must not carry over.
    RunAbout([](HWND dialog) { Click(GetDlgItem(dialog, IDC_LINK)); });
    Ink ink;
    RunAbout([&](HWND dialog) { ink = InkOf(GetDlgItem(dialog, IDC_LINK)); });
    EXPECT_GT(ink.blue, 100);
    EXPECT_EQ(ink.purple, 0);
}

TEST_F(AboutBoxTest, AFailedOpenBeepsAndStaysBlue)
{
    // The hook answers false here, which the link has to treat as a failed open: one request, one
    // beep and no visited colour.
    ShellRecorder shell(false);
    // The counter runs on across tests, so only the difference from this starting value means
    // anything.
    int beeps = MessageBeepCount();
    COLORREF colour = 0;
    RunAbout([&](HWND dialog) {
        Click(GetDlgItem(dialog, IDC_LINK));
        colour = LinkOf(dialog)->m_crText;
    });
    EXPECT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    EXPECT_EQ(colour, RGB(0, 0, 255));
}

TEST_F(AboutBoxTest, TheLinkShowsTheHandCursorAndOtherTextDoesNot)
{
    // Both flags start at the value that fails the checks below, so the test cannot pass if the
    // callback never runs.
    bool linkHand = false;
    bool labelHand = true;
    RunAbout([&](HWND dialog) {
        HWND link = GetDlgItem(dialog, IDC_LINK);
        SimulateMouse(link, MouseAction::Move, 5, 5);
        linkHand = WindowShowsHandCursor(link);
        HWND label = GetDlgItem(dialog, 1002);
        SimulateMouse(label, MouseAction::Move, 5, 5);
        labelHand = WindowShowsHandCursor(label);
    });
    EXPECT_TRUE(linkHand);
    EXPECT_FALSE(labelHand);
}

TEST_F(AboutBoxTest, TheBoxHasTheProgramIconInTheTitleBarAndBesideTheText)
{
    bool titleIcon = false;
    RECT iconRect{};
    std::uint32_t corner = 0, middle = 0, face = 0;
    RunAbout([&](HWND dialog) {
        titleIcon = WindowShowsTitleIcon(dialog);
        HWND icon = GetDlgItem(dialog, IDI_TESSELLA);
        // Client coordinates start at 0, so right and bottom are the width and height of the icon
        // control.
        GetClientRect(icon, &iconRect);
        corner = WindowPixel(icon, 0, 0);
        // The middle of the 32 x 32 icon, which must be painted, in contrast to the corner sampled
        // above.
        middle = WindowPixel(icon, 16, 16);
        // A point near the dialog's own corner, taken as the plain background colour for the
        // comparisons.
        face = WindowPixel(dialog, 2, 2);
    });
    EXPECT_TRUE(titleIcon);
    EXPECT_EQ(iconRect.right, 32);
    EXPECT_EQ(iconRect.bottom, 32);
    EXPECT_EQ(corner, face) << "the icon's clear corner shows the dialog";
    EXPECT_NE(middle, face);
    HICON small = LoadImage(AfxGetResourceHandle(), IDI_TESSELLA, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    EXPECT_NE(small, nullptr);
    DestroyIcon(small);
}

// ---------------------------------------------------------------------------------------
// CStaticLink on statics of every kind

constexpr UINT kLinkDialog = 9100;
// Control kFirstStatic + i carries style kStyles[i] for i from 0 to 4, so 202 is the right-aligned
// one; 205 and 206 are extra controls for the target tests.
constexpr int kFirstStatic = 200;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One static style and whether a link on it is expected to draw in link colours; the name labels a
// failing case.
struct StyleCase {
    const char* name;
    DWORD style;
    bool linkColours;
};

// The order is tied to kLinkItems, which picks styles by index, so a new entry here needs a
// matching control there, ahead of the two extra ones.
const StyleCase kStyles[] = {
    {"Left", SS_LEFT, true},
    {"Center", SS_CENTER, true},
    {"Right", SS_RIGHT, true},
    {"SunkenLeft", SS_LEFT | SS_SUNKEN, true},
    {"LeftWithoutPrefix", SS_LEFT | SS_NOPREFIX, false},
};

const DialogItemTemplate kLinkItems[] = {
    {kFirstStatic + 0, "static", "http://example.org/left", 5, 5, 150, 10, kChild | kStyles[0].style},
    {kFirstStatic + 1, "static", "http://example.org/center", 5, 20, 150, 10, kChild | kStyles[1].style},
    {kFirstStatic + 2, "static", "http://example.org/right", 5, 35, 150, 10, kChild | kStyles[2].style},
    {kFirstStatic + 3, "static", "http://example.org/sunken", 5, 50, 150, 12, kChild | kStyles[3].style},
    {kFirstStatic + 4, "static", "http://example.org/noprefix", 5, 65, 150, 10, kChild | kStyles[4].style},
    {kFirstStatic + 5, "static", "", 5, 80, 150, 10, kChild | SS_LEFT},
    {kFirstStatic + 6, "static", "the text, not the target", 5, 95, 150, 10, kChild | SS_LEFT},
};
const DialogTemplate kLinkTemplate = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 170, 115, "Links", 8, "MS Sans Serif",
    kLinkItems, std::size(kLinkItems)};

class LinkHost : public CDialog {
public:
    LinkHost() : CDialog(kLinkDialog) {}
};

class StaticLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterDialogTemplate(kLinkDialog, &kLinkTemplate); }

    // Each test gets a new dialog, so subclassed controls, changed colours and destroyed windows
    // do not reach the next test.
    void SetUp() override
    {
        m_dialog = CreateDialogFromTemplate(&kLinkTemplate, nullptr, AfxWndProc, &m_host, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
    }
    void TearDown() override { DestroyWindow(m_dialog); }

    LinkHost m_host;
    HWND m_dialog = nullptr;
};

TEST_F(StaticLinkTest, OnlyPlainTextStaticsTakeTheLinkColoursYetAllTakeClicks)
{
    // Created at full size and never grown: attached windows are tied to the address of their link
    // object, so the elements must not move.
    std::vector<CStaticLink> links(std::size(kStyles));
    for (std::size_t i = 0; i < std::size(kStyles); ++i)
        ASSERT_TRUE(links[i].SubclassDlgItem(kFirstStatic + static_cast<UINT>(i), &m_host));
    // Repaints the dialog and then each static, so that the pixels read below were drawn after the
    // links were attached.
    InvalidateRect(m_dialog, nullptr, TRUE);
    for (std::size_t i = 0; i < std::size(kStyles); ++i)
        InvalidateRect(links[i].m_hWnd, nullptr, TRUE);
    PumpMessages();
    for (std::size_t i = 0; i < std::size(kStyles); ++i) {
        const StyleCase& c = kStyles[i];
        Ink ink = InkOf(links[i].m_hWnd);
        if (c.linkColours) {
            EXPECT_GT(ink.blue, 50) << c.name;
            EXPECT_GT(ink.longestBlueRow, 30) << c.name << ": underlined";
        } else {
            EXPECT_EQ(ink.blue, 0) << c.name;
        }
        // A link must claim the mouse whatever its style, even where it leaves the colours alone;
        // otherwise clicks would go to the dialog beneath.
        EXPECT_EQ(links[i].SendMessage(WM_NCHITTEST), HTCLIENT) << c.name;
    }
    // Without the link the same static lets the mouse through.
    EXPECT_EQ(SendMessage(GetDlgItem(m_dialog, kFirstStatic + 5), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

TEST(StaticLinkClassTest, IsACStaticByItsRunTimeClass)
{
    CStaticLink link;
    // Walks the run-time class chain by name, one step up to CStatic, before IsKindOf checks the
    // same relation along with a sibling class that must not match.
    const CRuntimeClass* runtimeClass = link.GetRuntimeClass();
    ASSERT_NE(runtimeClass, nullptr);
    EXPECT_STREQ(runtimeClass->m_lpszClassName, "CStaticLink");
    ASSERT_NE(runtimeClass->m_pBaseClass, nullptr);
    EXPECT_STREQ(runtimeClass->m_pBaseClass->m_lpszClassName, "CStatic");
    EXPECT_TRUE(link.IsKindOf(RUNTIME_CLASS(CStatic)));
    EXPECT_TRUE(link.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(link.IsKindOf(RUNTIME_CLASS(CButton)));
}

TEST_F(StaticLinkTest, ALinkWithNeitherTargetNorTextDoesNothing)
{
    ShellRecorder shell;
    CStaticLink link;
    // Control 205 has no text, and the link was given no target, so the click has nothing to open
    // and must not count as a failure either: no beep, no colour change.
    ASSERT_TRUE(link.SubclassDlgItem(kFirstStatic + 5, &m_host));
    const int beeps = MessageBeepCount();
    Click(link.m_hWnd);
    EXPECT_TRUE(shell.requests.empty());
    EXPECT_EQ(MessageBeepCount(), beeps);
    EXPECT_EQ(link.m_crText, RGB(0, 0, 255));
    EXPECT_TRUE(link.m_strTarget.IsEmpty());
}

TEST_F(StaticLinkTest, AGivenTargetIsOpenedInsteadOfTheText)
{
    ShellRecorder shell;
    CStaticLink link("mailto:given@example.org");
    // The control's text differs from the given target, so the recorded request shows which of the
    // two was used.
    ASSERT_TRUE(link.SubclassDlgItem(kFirstStatic + 6, &m_host));
    Click(link.m_hWnd);
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].file, "mailto:given@example.org");
}

TEST_F(StaticLinkTest, TheTargetIsTheStringNumberedAsTheControlBeforeTheText)
{
    // Static, so the table outlives this test. Nothing here takes the registration back, which
    // matters to any later test that looks up a target for control 206.
    static const StringResource kNamed[] = {{kFirstStatic + 6, "http://example.org/from-the-table"}};
    RegisterStringTable(kNamed, 1);
    ShellRecorder shell;
    CStaticLink link;
    ASSERT_TRUE(link.SubclassDlgItem(kFirstStatic + 6, &m_host));
    Click(link.m_hWnd);
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].file, "http://example.org/from-the-table");
}

TEST_F(StaticLinkTest, ALinkMadeToDeleteItselfGoesWithItsWindow)
{
    // Static because a local struct cannot use the function's automatic variables, and because the
    // flag must still be readable once the link is gone.
    static bool deleted = false;
    struct Watched : CStaticLink {
        // The TRUE asks the link to delete itself along with its window, so it has to be created
        // with new and the test must not delete it.
        Watched() : CStaticLink(nullptr, TRUE) {}
        ~Watched() override { deleted = true; }
    };
    auto* link = new Watched;
    ASSERT_TRUE(link->SubclassDlgItem(kFirstStatic, &m_host));
    EXPECT_FALSE(deleted);
    // Destroying the window is the only trigger; the pointer is dangling from here on, so only the
    // flag is checked.
    DestroyWindow(GetDlgItem(m_dialog, kFirstStatic));
    EXPECT_TRUE(deleted);
}

// What a screen reader finds in the About box: template 100's controls with their roles and
// texts (the program's icon a picture without a name), and OK the one tab stop.
TEST_F(AboutBoxTest, AScreenReaderFindsEveryControlByRoleAndName)
{
    RunAbout([&](HWND dialog) {
        // Described and checked inside the callback, because the focus, the tab stops and the
        // controls themselves last only as long as the modal dialog.
        const AccessibleNode node = DescribeAccessible(dialog);
        EXPECT_EQ(node.role, "Dialog");
        EXPECT_EQ(node.name, "About Tessella");
        fixture::ExpectControls(node, {
            {"Graphic", "", {}, {}},
            {"StaticText", "Tessella Version 1.0", {}, {}},
            {"StaticText", "A viewer for JPEG pictures.", {}, {}},
            {"Button", "OK", {"focused", "defaultButton"}, {"Press", "SetFocus"}},
            {"StaticText", "For  additional information:", {}, {}},
            {"StaticText", FindStringResource(IDS_CONTACT_LINK), {}, {}},
        });
        fixture::ExpectNoBareClientArea(node);
        EXPECT_EQ(fixture::TabStops(), std::vector<std::string>{"OK"});
    });
}

}  // namespace
