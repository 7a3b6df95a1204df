// The program on a dense screen (run at 2x and at 1.5x, TESSELLA_TEST_SCREEN): the layer
// speaks the screen's real pixels, pictures are drawn one picture pixel per screen pixel and
// reach the screen 1:1, and the interface grows with the text.
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "image/dib.h"
#include "platform/dialogs/dialog.h"
#include "platform/gdi/gdi.h"
#include "res/resource.h"
#include "platform/testing/testing.h"

#include <cmath>

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

class DensityTest : public fixture::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_GT(DevicePixelRatio(), 1.0) << "this program runs on a dense screen (TESSELLA_TEST_SCREEN)";
    }

    CImageWnd* OpenPainted(const std::string& path)
    {
        Open(path, false);
        CImageWnd* wnd = g_imageWindows.back();
        PumpMessages();
        wnd->UpdateWindow();
        PumpMessages();
        return wnd;
    }

    static std::uint32_t PicturePixel(PackedDib dib, int x, int y)
    {
        auto* header = static_cast<BYTE*>(GlobalLock(dib));
        const int width = DibHeaderWidth(header);
        const int height = DibHeaderHeight(header);
        const int stride = (width * 3 + 3) & ~3;
        const BYTE* p = DibHeaderPixels(header) + static_cast<std::size_t>(height - 1 - y) * stride + x * 3;
        const std::uint32_t pixel = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        GlobalUnlock(dib);
        return pixel;
    }

    // Pixels of the client area where what Qt keeps for the screen differs from what the
    // window painted: anything Qt scaled, shifted or left stale.
    static int ShownDiffersFromPainted(HWND window, int width, int height)
    {
        int differences = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                differences += WindowShownPixel(window, x, y) != WindowPixel(window, x, y);
        }
        return differences;
    }
};

TEST_F(DensityTest, TheScreenAndItsMetricsAreInDevicePixels)
{
    const double ratio = DevicePixelRatio();
    // TESSELLA_TEST_SCREEN gives 1200 x 900 device pixels.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1200);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 900);
    RECT work{};
    ASSERT_TRUE(::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(CRect(work), CRect(0, 0, 1200, 900));
    CRect desktop;
    CWnd::FromHandle(GetDesktopWindow())->GetWindowRect(&desktop);
    EXPECT_EQ(desktop, CRect(0, 0, 1200, 900));
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), static_cast<int>(std::lround(96 * ratio)));
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), static_cast<int>(std::lround(96 * ratio)));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), static_cast<int>(std::lround(19 * ratio)));
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), static_cast<int>(std::lround(4 * ratio)));
}

// "Original Size": one picture pixel per screen pixel, with no seam or stale edge where the
// ratio cannot make the window's size exactly (400 rows at 1.5 is 266.67 logical pixels).
TEST_F(DensityTest, OriginalSizeCoversOneScreenPixelPerPicturePixel)
{
    CImageWnd* wnd = OpenPainted(WriteJpeg("original.jpg", 600, 400));
    CRect client;
    wnd->GetClientRect(&client);
    ASSERT_EQ(client, CRect(0, 0, 600, 400));
    const PackedDib dib = wnd->GetDib();
    int wrong = 0;
    for (int y = 0; y < 400; y += 3) {
        for (int x = 0; x < 600; ++x)
            wrong += WindowShownPixel(wnd->m_hWnd, x, y) != PicturePixel(dib, x, y);
    }
    EXPECT_EQ(wrong, 0) << "what reaches the screen is the picture itself, pixel for pixel";
    // Whatever the ratio adds beyond the client area is the window's background.
    for (int x = 0; x < 600; x += 7)
        EXPECT_EQ(WindowShownPixel(wnd->m_hWnd, x, 400) | kWhite, kWhite) << x;
}

struct FitCase {
    bool maxScreen;
    int width;
    int height;
};

// Shrunk or enlarged to the screen, the picture is drawn at the screen's resolution, and Qt
// copies it 1:1: the window holds as many pixels as the screen shows of it.
TEST_F(DensityTest, FittedPicturesFillTheWorkAreaInRealPixels)
{
    const FitCase cases[] = {{false, 4000, 3000}, {true, 600, 400}, {true, 300, 800}};
    int serial = 0;
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::string(c.maxScreen ? "Max Screen " : "Original Size ") + std::to_string(c.width) + "x" + std::to_string(c.height));
        Frame()->m_bMaxScreen = c.maxScreen ? TRUE : FALSE;
        CImageWnd* wnd = OpenPainted(WriteJpeg("fit" + std::to_string(serial++) + ".jpg", c.width, c.height));
        CRect client, window;
        wnd->GetClientRect(&client);
        wnd->GetWindowRect(&window);
        EXPECT_TRUE(window.left >= 0 && window.top >= 0 && window.right <= 1200 && window.bottom <= 900) << window;
        // One side of the picture fills the room the frame leaves on the 1200 x 900 screen, but
        // for the step of the ratio that may not fit in it.
        const int roomX = 1200 - 2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER));
        const int roomY = 900 - GetSystemMetrics(SM_CYCAPTION) - 2 * (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYBORDER));
        const int step = static_cast<int>(std::ceil(DevicePixelRatio()));
        EXPECT_TRUE(roomX - client.Width() < step || roomY - client.Height() < step) << client << " in " << roomX << "x" << roomY;
        // The window as the window system makes it is inside the work area too (a window
        // manager would otherwise cut it to fit, and the picture with it), and shows the whole
        // picture: Qt's size, which an X window manager takes down to a step of the ratio.
        int madeWidth = 0, madeHeight = 0;
        WindowSystemClientSize(wnd->m_hWnd, &madeWidth, &madeHeight);
        madeWidth = madeWidth / step * step;
        madeHeight = madeHeight / step * step;
        EXPECT_GE(madeWidth, client.Width());
        EXPECT_GE(madeHeight, client.Height());
        EXPECT_LE(window.right + madeWidth - client.Width(), 1200) << madeWidth << " for " << client;
        EXPECT_LE(window.bottom + madeHeight - client.Height(), 900) << madeHeight << " for " << client;
        int width = 0, height = 0;
        WindowSurfaceSize(wnd->m_hWnd, &width, &height);
        EXPECT_EQ(width, client.Width());
        EXPECT_EQ(height, client.Height());
        EXPECT_EQ(ShownDiffersFromPainted(wnd->m_hWnd, client.Width(), client.Height()), 0);
        wnd->SendMessage(WM_CLOSE);
        PumpMessages();
    }
}

// The sheet is laid out in device pixels: its borders sit where the program's arithmetic puts
// them, and a double-click one pixel inside a cell's border picks that cell.
TEST_F(DensityTest, TheContactSheetIsComputedDrawnAndHitInDevicePixels)
{
    Frame()->ChooseMenuItem(2, 0);  // no toolbar: the sheet is the frame's client area
    for (int i = 0; i < 3; ++i)
        Open(WriteJpeg("cell" + std::to_string(i) + ".jpg", 99, 99), false);
    ASSERT_EQ(g_imageWindows.size(), 3u);
    CRect outer, frameClient;
    Frame()->GetWindowRect(&outer);
    Frame()->GetClientRect(&frameClient);
    // 601 x 401: odd sizes, which 1.5 and 2 cannot make exactly.
    Frame()->MoveWindow(0, 0, 601 + outer.Width() - frameClient.Width(), 401 + outer.Height() - frameClient.Height());
    PumpMessages();
    CRect sheet;
    View()->GetSheetRect(&sheet);
    ASSERT_EQ(sheet, CRect(0, 0, 601, 401));
    View()->Invalidate();
    View()->UpdateWindow();
    // (401 / 601) x 1 x 3 = 2.0, whose root is 1.41: 2 columns, 2 rows of 300 x 200.
    ASSERT_EQ(View()->m_nColumns, 2u);
    ASSERT_EQ(View()->m_nRows, 2u);
    const HWND view = View()->m_hWnd;
    EXPECT_EQ(WindowPixel(view, 300, 50), kBlack) << "the border between the columns";
    EXPECT_EQ(WindowPixel(view, 299, 50), kWhite);
    EXPECT_EQ(WindowPixel(view, 301, 50), kWhite);
    EXPECT_EQ(WindowPixel(view, 50, 200), kBlack) << "the border between the rows";
    EXPECT_EQ(WindowPixel(view, 50, 199), kWhite);
    // Each 99 x 99 picture sits unscaled in the middle of its cell: from (100, 50).
    EXPECT_EQ(WindowPixel(view, 100, 50), PicturePixel(View()->m_dibs[0], 0, 0));
    EXPECT_EQ(WindowPixel(view, 198, 148), PicturePixel(View()->m_dibs[0], 98, 98));
    EXPECT_EQ(WindowPixel(view, 100, 250), PicturePixel(View()->m_dibs[2], 0, 0));
    EXPECT_EQ(WindowPixel(view, 400, 250), kWhite) << "no fourth cell";

    struct Hit {
        int x, y;
        CImageWnd* raised;
    };
    const Hit hits[] = {{301, 10, g_imageWindows[1]}, {299, 10, g_imageWindows[0]}, {10, 201, g_imageWindows[2]}};
    for (const Hit& hit : hits) {
        SCOPED_TRACE(::testing::Message() << hit.x << "," << hit.y);
        SimulateMouse(view, MouseAction::DoubleClick, hit.x, hit.y);
        SimulateMouse(view, MouseAction::Release, hit.x, hit.y);
        PumpMessages();
        EXPECT_EQ(GetTopWindow(nullptr), hit.raised->m_hWnd);
    }
}

// The bars, the text and the dialog units grow together with the screen's density.
TEST_F(DensityTest, TheInterfaceGrowsWithTheText)
{
    const double ratio = DevicePixelRatio();
    const int factor = std::max(1, static_cast<int>(std::lround(ratio)));
    // The toolbar's 16 x 15 artwork enlarged by the whole factor, with the buttons' margins.
    EXPECT_GT(Frame()->GetToolBar()->CalcHeight(), 15 * factor);
    // The dialog font: 8 points at the screen's dots per inch (13 pixels from ascent to
    // descent at 96), and the dialog units follow it.
    int baseX = 0, baseY = 0;
    GetDialogBaseUnits(FindDialogTemplate(IDD_OPTIONS), &baseX, &baseY);
    EXPECT_GE(baseY, static_cast<int>(12 * ratio));
    EXPECT_GE(baseX, static_cast<int>(5 * ratio));
}

}  // namespace
