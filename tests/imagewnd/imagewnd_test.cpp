#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing.h"

namespace {

using PictureWindowTest = fixture::AppTest;

struct SizingCase {
    bool maxScreen;
    int width;
    int height;
    int clientWidth;  // what is drawn, and so the client area, on a 1024 x 768 desktop
    int clientHeight;
};

TEST_F(PictureWindowTest, ClientAreaIsExactlyTheDrawnPicture)
{
    const SizingCase cases[] = {
        {false, 800, 600, 800, 600},
        {false, 2048, 1536, 1024, 768},
        {false, 2000, 500, 1024, 256},
        {false, 3000, 1000, 1024, 341},
        {true, 400, 300, 1024, 768},
        {true, 100, 384, 200, 768},
        {true, 1024, 300, 1024, 768},
        {true, 2048, 1536, 1024, 768},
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
        if (c.maxScreen) {
            EXPECT_EQ(window.left, 0);
            EXPECT_EQ(window.top, 0);
        } else {
            EXPECT_EQ(window.left, before.left) << "the window keeps its place";
            EXPECT_EQ(window.top, before.top);
        }
        // A second paint finds the size right and changes nothing.
        wnd->Invalidate();
        wnd->UpdateWindow();
        PumpMessages();
        CRect again;
        wnd->GetWindowRect(&again);
        EXPECT_EQ(again, window);
    }
}

TEST_F(PictureWindowTest, PictureAsWideAsTheScreenSitsOnTheBottomInMaxScreen)
{
    Frame()->m_bMaxScreen = TRUE;
    Open(WriteJpeg("strip.jpg", 1024, 300), false);
    CImageWnd* wnd = g_imageWindows.back();
    wnd->UpdateWindow();
    PumpMessages();
    wnd->Invalidate();
    wnd->UpdateWindow();
    // Drawn at its own size against the bottom-left corner: rows 468 to 767.
    EXPECT_EQ(WindowPixel(wnd->m_hWnd, 10, 467), 0xFFFFFFFFu);
    EXPECT_NE(WindowPixel(wnd->m_hWnd, 10, 468), 0xFFFFFFFFu);
    EXPECT_NE(WindowPixel(wnd->m_hWnd, 1023, 767), 0xFFFFFFFFu);
}

TEST_F(PictureWindowTest, OriginalSizeShowsThePicturePixelForPixel)
{
    std::string path = WriteJpeg("exact.jpg", 123, 77);
    Open(path, false);
    CImageWnd* wnd = g_imageWindows.back();
    wnd->UpdateWindow();
    PumpMessages();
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

}  // namespace
