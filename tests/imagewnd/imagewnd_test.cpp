#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"

namespace {

class PictureWindowTest : public fixture::AppTest {
protected:
    // Opens one picture and returns its window once its first paint is over.
    CImageWnd* OpenPainted(const std::string& path)
    {
        Open(path, false);
        CImageWnd* wnd = g_imageWindows.back();
        PumpMessages();
        wnd->UpdateWindow();
        return wnd;
    }
};

struct SizingCase {
    bool maxScreen;
    int width;
    int height;
    int clientWidth;  // what is drawn, and so the client area: fitted to 1024 x 768 less the frame
    int clientHeight;
    int left;  // where the window ends up; kKeepsPlace: where the open flow put it
    int top;
};
constexpr int kKeepsPlace = -1000;

// On a 1024 x 768 desktop with no panels the frame model (10 across, 29 down) leaves 1014 x 739
// for a picture. A picture that fits keeps its size and place; a larger one is shrunk by the
// larger ratio, its window made at that size and placed as one of that size is, and centred
// where that would leave part of it off the screen; "Max Screen" fits every picture to 1014 x 739 and puts
// the window in the top-left corner.
TEST_F(PictureWindowTest, ClientAreaIsTheDrawnPictureAndTheWindowIsOnTheScreen)
{
    const SizingCase cases[] = {
        {false, 800, 600, 800, 600, kKeepsPlace, kKeepsPlace},
        {false, 1014, 739, 1014, 739, 0, 0},  // fits exactly; the open flow put it across the top edge
        {false, 1000, 730, 1000, 730, 7, 4},
        {false, 2048, 1536, 985, 739, 14, 0},
        {false, 2000, 500, 1014, 253, kKeepsPlace, kKeepsPlace},
        {false, 3000, 1000, 1014, 338, kKeepsPlace, kKeepsPlace},
        {false, 4000, 3000, 985, 738, 14, 0},
        {false, 3000, 4000, 554, 739, 230, 0},
        {true, 400, 300, 985, 739, 0, 0},
        {true, 100, 384, 192, 739, 0, 0},
        {true, 1014, 300, 1014, 739, 0, 0},
        {true, 1024, 300, 1014, 297, 0, 0},
        {true, 2048, 1536, 985, 739, 0, 0},
    };
    int serial = 0;
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(std::string(c.maxScreen ? "Max Screen " : "Original Size ") + std::to_string(c.width) + "x" + std::to_string(c.height));
        Frame()->m_bMaxScreen = c.maxScreen;
        Open(WriteJpeg("s" + std::to_string(serial++) + ".jpg", c.width, c.height), false);
        CImageWnd* wnd = g_imageWindows.back();
        CRect before;
        wnd->GetWindowRect(&before);
        wnd->UpdateWindow();
        PumpMessages();
        CRect client, window;
        wnd->GetClientRect(&client);
        wnd->GetWindowRect(&window);
        EXPECT_EQ(client.Width(), c.clientWidth);
        EXPECT_EQ(client.Height(), c.clientHeight);
        EXPECT_EQ(window.left, c.left == kKeepsPlace ? before.left : c.left);
        EXPECT_EQ(window.top, c.top == kKeepsPlace ? before.top : c.top);
        EXPECT_TRUE(window.left >= 0 && window.top >= 0 && window.right <= 1024 && window.bottom <= 768)
            << "the whole window is on the screen: " << window.left << "," << window.top << " to " << window.right << "," << window.bottom;
        // A second paint finds the size right and changes nothing.
        wnd->Invalidate();
        wnd->UpdateWindow();
        PumpMessages();
        CRect again;
        wnd->GetWindowRect(&again);
        EXPECT_EQ(again, window);
    }
}

// A window the user has moved partly off the screen stays there when it paints again; its
// first paint put it on the screen, and only a new size may move it back.
TEST_F(PictureWindowTest, WindowMovedByTheUserKeepsItsPlaceWhenItPaints)
{
    CImageWnd* wnd = OpenPainted(WriteJpeg("moved.jpg", 400, 300));
    CRect window;
    wnd->GetWindowRect(&window);
    wnd->MoveWindow(700, 600, window.Width(), window.Height(), TRUE);
    wnd->Invalidate();
    wnd->UpdateWindow();
    PumpMessages();
    CRect after;
    wnd->GetWindowRect(&after);
    EXPECT_EQ(after, CRect(700, 600, 700 + window.Width(), 600 + window.Height()));
}

// A photo larger than the screen costs what is seen: its window never has a surface at the
// size the open flow created it with.
TEST_F(PictureWindowTest, LargePhotoIsOnlyEverHeldAtItsShownSize)
{
    CImageWnd* wnd = OpenPainted(WriteJpeg("large.jpg", 4000, 3000));
    CRect client;
    wnd->GetClientRect(&client);
    ASSERT_EQ(client.Width(), 985);
    EXPECT_EQ(WindowLargestSurfaceForTesting(wnd->m_hWnd), static_cast<long long>(client.Width()) * client.Height());
    EXPECT_NE(WindowPixel(wnd->m_hWnd, client.Width() - 1, client.Height() - 1), 0u) << "and it is painted";
}

TEST_F(PictureWindowTest, PictureAsWideAsTheFittedAreaSitsOnTheBottomInMaxScreen)
{
    Frame()->m_bMaxScreen = TRUE;
    CImageWnd* wnd = OpenPainted(WriteJpeg("strip.jpg", 1014, 300));
    wnd->Invalidate();
    wnd->UpdateWindow();
    // Drawn at its own size against the bottom-left corner of 1014 x 739: rows 439 to 738.
    EXPECT_EQ(WindowPixel(wnd->m_hWnd, 10, 438), 0xFFFFFFFFu);
    EXPECT_NE(WindowPixel(wnd->m_hWnd, 10, 439), 0xFFFFFFFFu);
    EXPECT_NE(WindowPixel(wnd->m_hWnd, 1013, 738), 0xFFFFFFFFu);
}

TEST_F(PictureWindowTest, OriginalSizeShowsThePicturePixelForPixel)
{
    CImageWnd* wnd = OpenPainted(WriteJpeg("exact.jpg", 123, 77));
    PackedDib dib = wnd->GetDib();
    auto* header = static_cast<BYTE*>(GlobalLock(dib));
    const int stride = (123 * 3 + 3) & ~3;
    int mismatches = 0;
    for (int y = 0; y < 77; ++y) {
        const BYTE* row = DibHeaderPixels(header) + static_cast<std::size_t>(76 - y) * stride;
        for (int x = 0; x < 123; ++x) {
            std::uint32_t expected = 0xFF000000u | (row[x * 3 + 2] << 16) | (row[x * 3 + 1] << 8) | row[x * 3];
            mismatches += WindowPixel(wnd->m_hWnd, x, y) != expected;
        }
    }
    GlobalUnlock(dib);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PictureWindowTest, DraggingThePictureMovesTheWindow)
{
    Open(WriteJpeg("drag.jpg", 200, 100), false);
    CImageWnd* wnd = g_imageWindows.back();
    PumpMessages();
    CRect before;
    wnd->GetWindowRect(&before);
    SimulateMouse(wnd->m_hWnd, MouseAction::Press, 50, 50);
    PumpMessages();  // the posted caption press
    SimulateMouse(wnd->m_hWnd, MouseAction::Move, 90, 20);
    SimulateMouse(wnd->m_hWnd, MouseAction::Release, 90, 20);
    CRect after;
    wnd->GetWindowRect(&after);
    EXPECT_EQ(after.left, before.left + 40);
    EXPECT_EQ(after.top, before.top - 30);
}

TEST_F(PictureWindowTest, ClosingRestoresTheMainWindow)
{
    Open(WriteJpeg("one.jpg", 20, 20), false);
    Frame()->ShowWindow(SW_SHOWMAXIMIZED);
    SimulateCloseBox(g_imageWindows[0]->m_hWnd);
    PumpMessages();
    EXPECT_TRUE(g_imageWindows.empty());
    EXPECT_TRUE(View()->m_dibs.empty());
    EXPECT_FALSE(Frame()->IsZoomed());
    EXPECT_FALSE(Frame()->IsIconic());
}

TEST_F(PictureWindowTest, AScreenReaderHearsThePicturesPathAndSize)
{
    const std::string path = WriteJpeg("told.jpg", 123, 77);
    CImageWnd* wnd = OpenPainted(path);
    const AccessibleNode node = DescribeAccessible(wnd->m_hWnd);
    EXPECT_EQ(node.role, "Graphic");
    EXPECT_EQ(node.name, path);
    EXPECT_EQ(node.description, "123 by 77 pixels");
    // Without a picture there is no size to tell.
    PackedDib dib = wnd->GetDib();
    wnd->SetDib(nullptr);
    EXPECT_EQ(DescribeAccessible(wnd->m_hWnd).description, "");
    wnd->SetDib(dib);
}

}  // namespace
