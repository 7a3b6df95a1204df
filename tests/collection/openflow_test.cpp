/*
 * Opens JPEG files written to a test folder and checks which windows, decoded blocks and paths are
 * left behind. Open takes a chosen path and a flag: false opens that file alone, true takes the
 * folder it lies in. Results are read from g_imageWindows and the view's m_dibs and m_paths; the
 * first two run in step, and a null block stands for a picture that could not be decoded. Windows
 * pile up from one Open to the next, so tests that go in rounds count from a starting size or
 * close everything and pump messages in between.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"
#include "res/resource.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

using OpenFlowTest = fixture::AppTest;

using fixture::PictureWindowTitles;

TEST_F(OpenFlowTest, ExtensionFilterDecidesWhatOpens)
{
    struct Case {
        const char* name;
        bool opens;
    };
    const Case cases[] = {
        {"Photo.JPG", true}, {"photo.jpeg", true}, {"mixed.JpEg", true}, {"logo.gif", false},
        {"a.bmp", false}, {"notes.txt", false}, {"jpg", false}, {"x.jpg.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content is a good JPEG under whatever name, so only the name can make a case fail to
        // open. "jpg" has no dot and "x.jpg.txt" has the extension in the wrong place.
        std::string path = WriteJpeg(c.name, 8, 8);
        size_t before = g_imageWindows.size();
        Open(path, false);
        EXPECT_EQ(g_imageWindows.size(), before + (c.opens ? 1 : 0));
        EXPECT_EQ(View()->m_dibs.size(), g_imageWindows.size());
    }
}

TEST_F(OpenFlowTest, SamePathTwiceRestoresTheOneWindow)
{
    std::string path = WriteJpeg("same.jpg", 20, 10);
    // Needs a file system that tells case apart; otherwise this would overwrite same.jpg instead
    // of making a second picture.
    std::string upper = WriteJpeg("SAME.jpg", 20, 10);
    Open(path, false);
    ASSERT_EQ(g_imageWindows.size(), 1u);
    CImageWnd* first = g_imageWindows[0];
    ::CloseWindow(first->m_hWnd);
    ASSERT_TRUE(first->IsIconic());
    // Counted with the first picture's block already held, so the second open must end with no
    // block more and none less.
    SIZE_T blocks = GlobalLiveBlockCount();

    Open(path, false);
    EXPECT_EQ(g_imageWindows.size(), 1u);
    EXPECT_EQ(View()->m_dibs.size(), 1u);
    EXPECT_FALSE(first->IsIconic());
    EXPECT_EQ(GetTopWindow(nullptr), first->m_hWnd);
    EXPECT_EQ(GlobalLiveBlockCount(), blocks) << "the second decode is released";
    EXPECT_STREQ(View()->GetDocument()->GetPathName(), path.c_str());

    Open(upper, false);  // one letter's case apart: another picture
    EXPECT_EQ(g_imageWindows.size(), 2u);
}

TEST_F(OpenFlowTest, AllInDirectoryOpensTheFolderInNameOrder)
{
    // Written out of order, so the expected A, b, c cannot come from the order of creation; nor
    // does the chosen b.JPG come first.
    std::string c = WriteJpeg("c.jpg", 8, 8);
    std::string a = WriteJpeg("A.jpg", 8, 8);
    std::string b = WriteJpeg("b.JPG", 8, 8);
    fixture::WriteFile(m_pictures.file("readme.txt"), std::string("x"));
    Open(b, true);
    // The paths hold the whole folder, readme.txt included; the extension filter acts later, which
    // is why only three windows open.
    EXPECT_EQ(View()->m_paths.size(), 4u);
    EXPECT_EQ(PictureWindowTitles(), (std::vector<std::string>{a, b, c}));

    // A later "Only Selected" request replaces the paths and leaves the pictures open.
    std::string d = WriteJpeg("d.jpg", 8, 8);
    Open(d, false);
    EXPECT_EQ(View()->m_paths.size(), 1u);
    EXPECT_EQ(g_imageWindows.size(), 4u);
}

TEST_F(OpenFlowTest, HostileFolderOpensEveryDecodablePicture)
{
    std::string good = WriteJpeg("good picture.v2.jpg", 12, 9);
    std::string odd = WriteJpeg("caf\xe9.jpg", 12, 9);  // not UTF-8
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so it
    // also matters that Open returns at all.
    mkfifo(m_pictures.file("pipe.jpg").c_str(), 0644);
    mkdir(m_pictures.file("folder.jpg").c_str(), 0755);
    fixture::WriteFile(m_pictures.file("empty.jpg"), std::vector<std::uint8_t>{});
    fixture::MessageBoxRecorder boxes;
    // Four names pass: the two pictures, the FIFO and the empty file. The directory folder.jpg
    // gets no window despite its extension.
    Open(good, true);
    // The FIFO and the empty file cannot be decoded: their windows open empty.
    ASSERT_EQ(g_imageWindows.size(), 4u);
    std::vector<std::string> titles = PictureWindowTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), odd), titles.end()) << "a non-UTF-8 name comes back whole";
    int decoded = 0;
    for (PackedDib dib : View()->m_dibs)
        decoded += dib != nullptr;
    EXPECT_EQ(decoded, 2);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(OpenFlowTest, VanishedFolderOpensNothing)
{
    Open("/nonexistent-folder-for-tessella/x.jpg", true);
    EXPECT_TRUE(g_imageWindows.empty());
    EXPECT_TRUE(View()->m_paths.empty());
}

TEST_F(OpenFlowTest, LargestSizeOnlyGrows)
{
    Open(WriteJpeg("wide.jpg", 800, 600), false);
    Open(WriteJpeg("tall.jpg", 300, 900), false);
    // Width and height are kept separately: 800 comes from the wide picture and 900 from the tall
    // one, though no picture is 800 x 900.
    EXPECT_EQ(View()->m_nMaxWidth, 800u);
    EXPECT_EQ(View()->m_nMaxHeight, 900u);
    Frame()->OnCloseAll();
    PumpMessages();
    EXPECT_TRUE(g_imageWindows.empty());
    EXPECT_EQ(View()->m_nMaxWidth, 800u);
    EXPECT_EQ(View()->m_nMaxHeight, 900u);
}

// A new window is centred on the 1024 x 768 screen at its picture's size plus the frame; a
// picture larger than the work area (1014 x 739 inside the frame) at the size it is shrunk to,
// so that no window ever covers the screen, not even an empty one that takes the size of the
// picture before it.
TEST_F(OpenFlowTest, NewWindowIsCentredAtTheSizeItShows)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pictures;  // 0 x 0: a file that cannot be shown
        int width, height;                          // the last window's client when made
    };
    // Within 1014 x 739, a 4000 x 3000 picture is limited by height: 739 * 4 / 3 gives 985, and
    // 985 * 3 / 4 gives 738, both rounded down. A 3000 x 1000 one is limited by width: 1014 / 3 is
    // 338. The last case runs after larger pictures and still expects 338, so an empty window
    // follows the picture just before it, not the largest seen.
    const Case cases[] = {
        {"a picture that fits", {{640, 480}}, 640, 480},
        {"a larger one", {{4000, 3000}}, 985, 738},
        {"an empty window after a larger one", {{4000, 3000}, {0, 0}}, 985, 738},
        {"an empty window after a wide one", {{3000, 1000}, {0, 0}}, 1014, 338},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::MessageBoxRecorder boxes;
        for (const auto& [width, height] : c.pictures) {
            const std::string name = "f" + std::to_string(serial++) + ".jpg";
            // A width of 0 writes a greyscale file, which the open flow refuses with a message
            // box, leaving its window without a block.
            Open(width ? WriteJpeg(name, width, height) : WriteJpeg(name, 16, 16, fixture::Kind::Gray), false);
        }
        CImageWnd* wnd = g_imageWindows.back();
        const int frameX = 2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER));
        const int frameY = 2 * (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYBORDER));
        const int outerW = c.width + frameX;
        const int outerH = c.height + GetSystemMetrics(SM_CYCAPTION) + frameY;
        // The height centred here counts a menu's height that outerH does not, so the expected top
        // lies half a menu's height above the plain centre of outerH.
        const int top = (768 - (c.height + GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) + frameY)) / 2;
        CRect rect, client;
        wnd->GetWindowRect(&rect);
        wnd->GetClientRect(&client);
        if (wnd->GetDib()) {
            // A painted window has been placed on the screen as a whole.
            EXPECT_GE(rect.top, 0);
            EXPECT_EQ(rect.Width(), outerW);
            EXPECT_EQ(rect.Height(), outerH);
        } else {
            // With no picture to paint, the window stays where it was created, so its exact
            // rectangle can be checked.
            EXPECT_EQ(rect, CRect((1024 - outerW) / 2, top, (1024 - outerW) / 2 + outerW, top + outerH));
        }
        EXPECT_EQ(client.Width(), c.width);
        EXPECT_EQ(client.Height(), c.height);
        Frame()->OnCloseAll();
        PumpMessages();
    }
}

TEST_F(OpenFlowTest, GreyscaleFileGivesItsMessageAndAnEmptyWindow)
{
    std::string grey = WriteJpeg("grey.jpg", 16, 16, fixture::Kind::Gray);
    fixture::MessageBoxRecorder boxes;
    Open(grey, false);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "We do not support non-RGB color spaces");
    ASSERT_EQ(g_imageWindows.size(), 1u);
    // The null entry keeps m_dibs as long as the window list, and a picture that was not decoded
    // adds nothing to the largest size.
    EXPECT_EQ(View()->m_dibs[0], nullptr);
    EXPECT_EQ(PictureWindowTitles()[0], grey);
    EXPECT_EQ(View()->m_nMaxWidth, 0u);
}

TEST_F(OpenFlowTest, ClosingTheMiddleWindowKeepsTheListsInStep)
{
    std::string a = WriteJpeg("a.jpg", 10, 10);
    std::string b = WriteJpeg("b.jpg", 20, 10);
    std::string c = WriteJpeg("c.jpg", 30, 10);
    Open(a, true);
    ASSERT_EQ(g_imageWindows.size(), 3u);
    // The outer two handles are kept to prove that the close removes exactly the second entry, not
    // just any one.
    PackedDib first = View()->m_dibs[0];
    PackedDib third = View()->m_dibs[2];
    // Minimised first, so that finding it restored at the end can only be the work of the close.
    Frame()->ShowWindow(SW_MINIMIZE);
    SimulateCloseBox(g_imageWindows[1]->m_hWnd);
    PumpMessages();
    EXPECT_EQ(PictureWindowTitles(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(View()->m_dibs, (std::vector<PackedDib>{first, third}));
    EXPECT_FALSE(Frame()->IsIconic()) << "the main window comes back to show the sheet";
}

TEST_F(OpenFlowTest, RepeatedOpenAndCloseAllFreesEveryBlock)
{
    for (int i = 0; i < 5; ++i)
        WriteJpeg("p" + std::to_string(i) + ".jpg", 64, 48);
    SIZE_T before = GlobalLiveBlockCount();
    for (int round = 0; round < 5; ++round) {
        Open(m_pictures.file("p0.jpg"), true);
        ASSERT_EQ(g_imageWindows.size(), 5u);
        Frame()->OnCloseAll();
        PumpMessages();
    }
    // Compared after 25 opened pictures, so a single block lost per round would show as a
    // difference of five.
    EXPECT_EQ(GlobalLiveBlockCount(), before);
}

// Opening holds the user-interface thread: the wait cursor shows from the start of the open
// flow to its end (seen by a message box the flow raises part-way), in either mode, and is
// gone afterwards whatever was opened.
TEST_F(OpenFlowTest, TheWaitCursorShowsWhileTheOpenFlowRuns)
{
    // Greyscale serves as the probe: its refusal raises a message box in the middle of the flow,
    // the moment at which the cursor can be looked at.
    const std::string grey = WriteJpeg("grey.jpg", 16, 16, fixture::Kind::Gray);
    WriteJpeg("colour.jpg", 16, 16);
    struct Case {
        const char* what;
        std::string chosen;
        bool allInDirectory;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"only the selected picture", grey, false, 1},
        {"every picture of the folder", grey, true, 1},
        {"a file that does not exist", m_pictures.file("absent.jpg"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
        PumpMessages();
        std::vector<bool> waiting;
        // The hook writes to this round's own vector, so the previous handler goes back before the
        // round ends.
        const MessageBoxHandler previous = SetMessageBoxHook([&waiting](const MessageBoxRequest&) {
            waiting.push_back(WaitCursorShown());
            return IDOK;
        });
        ASSERT_FALSE(WaitCursorShown());
        Open(c.chosen, c.allInDirectory);
        SetMessageBoxHook(previous);
        // Checks number and value at once: one box must give exactly {true}, and the absent file
        // an empty list.
        EXPECT_EQ(waiting, std::vector<bool>(c.boxes, true));
        EXPECT_FALSE(WaitCursorShown());
    }
}

}  // namespace
