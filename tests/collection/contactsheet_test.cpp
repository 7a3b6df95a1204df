#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "image/jpeg.h"
#include "image/paint.h"
#include "platform/gdi/gdi.h"
#include "platform/testing/testing.h"

#include <algorithm>

namespace {

class ContactSheetTest : public fixture::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Frame()->ChooseMenuItem(2, 0);  // no toolbar: the sheet is the frame's whole client area
    }

    // Sizes the main window so that its client area, and so the sheet, is width x height.
    void SetSheetSize(int width, int height)
    {
        CRect outer, client;
        Frame()->GetWindowRect(&outer);
        Frame()->GetClientRect(&client);
        Frame()->MoveWindow(0, 0, width + outer.Width() - client.Width(), height + outer.Height() - client.Height());
        PumpMessages();
        CRect sheet;
        View()->GetSheetRect(&sheet);
        ASSERT_EQ(sheet, CRect(0, 0, width, height));
    }

    void OpenCopies(int count, int width, int height)
    {
        for (int i = 0; i < count; ++i)
            Open(WriteJpeg("p" + std::to_string(i) + "_" + std::to_string(width) + ".jpg", width, height), false);
        ASSERT_EQ(g_imageWindows.size(), static_cast<size_t>(count));
    }

    void Paint()
    {
        View()->Invalidate();
        View()->UpdateWindow();
    }

    std::uint32_t SheetPixel(int x, int y) { return WindowPixel(View()->m_hWnd, x, y); }

    // The picture's own pixel at (x, y) from its top-left corner, as the surface holds it.
    static std::uint32_t PicturePixel(PackedDib dib, int x, int y)
    {
        auto* header = static_cast<BYTE*>(GlobalLock(dib));
        int width = DibHeaderWidth(header);
        int height = DibHeaderHeight(header);
        int stride = (width * 3 + 3) & ~3;
        const BYTE* p = DibHeaderPixels(header) + static_cast<std::size_t>(height - 1 - y) * stride + x * 3;
        std::uint32_t pixel = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        GlobalUnlock(dib);
        return pixel;
    }

    // Whether a scaled pixel comes from the picture near (x, y): nearest-neighbour scaling
    // may pick any source pixel within the scale factor.
    static bool FromPictureNear(std::uint32_t pixel, PackedDib dib, int x, int y, int radius)
    {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                if (x + dx >= 0 && y + dy >= 0 && PicturePixel(dib, x + dx, y + dy) == pixel)
                    return true;
            }
        }
        return false;
    }
};

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

struct LayoutCase {
    int pictures;
    int width;
    int height;
    int sheetWidth;
    int sheetHeight;
    UINT columns;
    UINT rows;
};

TEST_F(ContactSheetTest, ColumnsAndRowsFollowTheSheetAndThePictures)
{
    const LayoutCase cases[] = {
        {1, 100, 100, 400, 400, 2, 1},
        {4, 100, 100, 400, 400, 3, 2},
        {12, 640, 480, 800, 600, 4, 3},
        {6, 50, 50, 600, 600, 3, 2},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictures) + " pictures");
        Frame()->OnCloseAll();
        PumpMessages();
        View()->m_nMaxWidth = View()->m_nMaxHeight = 0;
        OpenCopies(c.pictures, c.width, c.height);
        SetSheetSize(c.sheetWidth, c.sheetHeight);
        Paint();
        EXPECT_EQ(View()->m_nColumns, c.columns);
        EXPECT_EQ(View()->m_nRows, c.rows);
    }
}

TEST_F(ContactSheetTest, SmallPictureSitsUnscaledInTheMiddleOfItsCell)
{
    OpenCopies(1, 100, 100);
    SetSheetSize(400, 400);
    Paint();
    PackedDib dib = View()->m_dibs[0];
    // Cell 0 is (0, 0)-(200, 400); the picture (50, 150)-(150, 250), pixel for pixel.
    EXPECT_EQ(SheetPixel(50, 150), PicturePixel(dib, 0, 0));
    EXPECT_EQ(SheetPixel(149, 249), PicturePixel(dib, 99, 99));
    EXPECT_EQ(SheetPixel(120, 200), PicturePixel(dib, 70, 50));
    EXPECT_EQ(SheetPixel(49, 150), kWhite);
    EXPECT_EQ(SheetPixel(150, 250), kWhite);
    // Borders: top and left of the cell, and its right edge at x = 200; the blank cell
    // after the last picture has none of its own.
    EXPECT_EQ(SheetPixel(0, 300), kBlack);
    EXPECT_EQ(SheetPixel(100, 0), kBlack);
    EXPECT_EQ(SheetPixel(200, 300), kBlack);
    EXPECT_EQ(SheetPixel(300, 0), kWhite);
    EXPECT_EQ(SheetPixel(399, 300), kWhite);
}

TEST_F(ContactSheetTest, LargePictureShrinksAlongItsLimitingSide)
{
    // One 1000 x 500 picture in a 600 x 400 sheet: two cells of 300 x 400; drawn 300 x 150,
    // 125 pixels below the cell's top.
    OpenCopies(1, 1000, 500);
    SetSheetSize(600, 400);
    Paint();
    ASSERT_EQ(View()->m_nColumns, 2u);
    PackedDib dib = View()->m_dibs[0];
    EXPECT_EQ(SheetPixel(150, 124), kWhite);
    EXPECT_TRUE(FromPictureNear(SheetPixel(150, 125), dib, 500, 0, 4));
    EXPECT_TRUE(FromPictureNear(SheetPixel(150, 274), dib, 500, 496, 4));
    EXPECT_EQ(SheetPixel(150, 275), kWhite);
    // The picture covers the cell's left border where it fills the cell's width.
    EXPECT_TRUE(FromPictureNear(SheetPixel(0, 200), dib, 0, 250, 4));
    EXPECT_EQ(SheetPixel(0, 100), kBlack);
}

// The view keeps each picture shrunk to its cell between repaints. What the sheet shows must
// be what the stretch itself draws, at the cell's size of the moment, for the picture open
// now: a repaint from the kept copy, a new cell size, another picture in the first's place.
TEST_F(ContactSheetTest, KeptShrunkPicturesAreWhatTheStretchDraws)
{
    auto expectStretchOf = [&](PackedDib dib, CRect dest) {
        auto* header = GlobalLock(dib);
        CRect source(0, 0, DibHeaderWidth(header), DibHeaderHeight(header));
        GlobalUnlock(dib);
        RasterSurface direct(dest.right, dest.bottom);
        ASSERT_NE(PaintPackedDib(direct.hdc(), &dest, dib, &source, nullptr, TRUE), 0);
        int differing = 0;
        for (int y = dest.top; y < dest.bottom; ++y) {
            for (int x = dest.left; x < dest.right; ++x)
                differing += SheetPixel(x, y) != direct.pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << "in " << dest.Width() << " x " << dest.Height();
    };

    // 1000 x 500 in cells of 300 x 400, then of 400 x 400.
    Open(WriteJpeg("first.jpg", 1000, 500), false);
    SetSheetSize(600, 400);
    Paint();
    Paint();
    expectStretchOf(View()->m_dibs[0], CRect(0, 125, 300, 275));
    SetSheetSize(800, 400);
    Paint();
    expectStretchOf(View()->m_dibs[0], CRect(0, 100, 400, 300));

    Frame()->OnCloseAll();
    PumpMessages();
    Open(WriteJpeg("another-picture.jpg", 1000, 500), false);
    Paint();
    expectStretchOf(View()->m_dibs[0], CRect(0, 100, 400, 300));
}

TEST_F(ContactSheetTest, UndecodablePictureGetsABorderOnly)
{
    fixture::MessageBoxRecorder boxes;
    Open(WriteJpeg("grey.jpg", 40, 40, fixture::Kind::Gray), false);
    SetSheetSize(300, 300);
    Paint();  // no picture size seen yet: must neither divide by zero nor loop
    EXPECT_GE(View()->m_nColumns, 1u);
    EXPECT_EQ(SheetPixel(0, 10), kBlack);
    EXPECT_EQ(SheetPixel(10, 10), kWhite);
}

// A sheet so flat (or so narrow) that its cells have no height (or width): each cell gets
// its border line and nothing else; no picture is drawn at its own size over the sheet.
TEST_F(ContactSheetTest, CellsWithoutRoomGetTheirBorderOnly)
{
    struct Case {
        const char* name;
        int sheetWidth;
        int sheetHeight;
        int pictureWidth;
        int pictureHeight;
        UINT columns;
        UINT rows;
        POINT blank;  // where a picture drawn at its own size would show
    };
    const Case cases[] = {
        // 1 column of 1200, 20 rows of 0: a picture would sit at (580, -15)-(620, 15).
        {"rows of no height", 1200, 15, 40, 30, 1, 20, {600, 10}},
        // 35 columns of 0, 1 row of 1200: a picture would sit at (-15, 580)-(15, 620).
        {"columns of no width", 15, 1200, 30, 40, 35, 1, {10, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame()->OnCloseAll();
        PumpMessages();
        View()->m_nMaxWidth = View()->m_nMaxHeight = 0;
        OpenCopies(20, c.pictureWidth, c.pictureHeight);
        SetSheetSize(c.sheetWidth, c.sheetHeight);
        Paint();
        ASSERT_EQ(View()->m_nColumns, c.columns);
        ASSERT_EQ(View()->m_nRows, c.rows);
        int drawn = 0;
        for (int y = 0; y < c.sheetHeight; ++y) {
            for (int x = 0; x < c.sheetWidth; ++x) {
                const std::uint32_t pixel = SheetPixel(x, y);
                drawn += pixel != kWhite && pixel != kBlack;
            }
        }
        EXPECT_EQ(drawn, 0) << "picture pixels on the sheet";
        EXPECT_EQ(SheetPixel(c.blank.x, c.blank.y), kWhite);
        EXPECT_EQ(SheetPixel(0, 0), kBlack) << "the border lines are drawn";
    }
}

// A main window too small for its bars leaves no sheet. The view's own area is then empty
// too, so no paint comes by itself; one sent to the view still reaches its drawing, which
// must then lay nothing out (no division by a sheet of no size, no cells of negative size).
TEST_F(ContactSheetTest, SheetTooSmallForItsBarsLaysOutNothing)
{
    OpenCopies(2, 30, 30);
    Frame()->ChooseMenuItem(2, 0);  // toolbar back on
    Frame()->ChooseMenuItem(2, 1);  // and the status bar
    auto paintSentToTheView = [&] {
        View()->m_nColumns = View()->m_nRows = 0;
        View()->SendMessage(WM_PAINT);
    };
    // The same paint with room for a sheet lays the cells out: it does reach the drawing.
    Frame()->MoveWindow(0, 0, 400, 300);
    PumpMessages();
    paintSentToTheView();
    ASSERT_GT(View()->m_nColumns, 0u);

    Frame()->MoveWindow(0, 0, 120, 70);
    PumpMessages();
    CRect sheet;
    View()->GetSheetRect(&sheet);
    ASSERT_LE(sheet.Height(), 0);
    // The cells of the last layout are gone with the sheet: nothing to hit, though a hit
    // would raise the first picture's window over the second's.
    g_imageWindows[1]->BringWindowToTop();
    HWND top = GetTopWindow(nullptr);
    ASSERT_EQ(top, g_imageWindows[1]->m_hWnd);
    SimulateMouse(View()->m_hWnd, MouseAction::DoubleClick, 1, 1);
    EXPECT_EQ(GetTopWindow(nullptr), top);

    paintSentToTheView();
    EXPECT_EQ(View()->m_nColumns, 0u) << "no layout without a sheet";
    EXPECT_EQ(View()->m_nRows, 0u);
}

TEST_F(ContactSheetTest, DoubleClickRaisesThatCellsWindow)
{
    OpenCopies(6, 50, 50);
    SetSheetSize(605, 600);  // three columns of 201, two rows of 300
    Paint();
    ASSERT_EQ(View()->m_nColumns, 3u);
    Frame()->OnMinimizeAll();
    for (CImageWnd* wnd : g_imageWindows)
        ASSERT_TRUE(wnd->IsIconic());
    auto doubleClick = [&](int x, int y) {
        SimulateMouse(View()->m_hWnd, MouseAction::Press, x, y);
        SimulateMouse(View()->m_hWnd, MouseAction::Release, x, y);
        SimulateMouse(View()->m_hWnd, MouseAction::DoubleClick, x, y);
        SimulateMouse(View()->m_hWnd, MouseAction::Release, x, y);
        PumpMessages();
    };
    doubleClick(500, 450);  // third cell of the second row: index 5
    EXPECT_FALSE(g_imageWindows[5]->IsIconic());
    EXPECT_EQ(GetTopWindow(nullptr), g_imageWindows[5]->m_hWnd);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(g_imageWindows[i]->IsIconic()) << i;

    doubleClick(604, 100);  // the strip right of the last full column
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(g_imageWindows[i]->IsIconic()) << i;
}

TEST_F(ContactSheetTest, DoubleClickOnABlankCellDoesNothing)
{
    OpenCopies(5, 50, 50);
    SetSheetSize(600, 600);
    Paint();
    ASSERT_EQ(View()->m_nColumns, 3u);
    Frame()->OnMinimizeAll();
    SimulateMouse(View()->m_hWnd, MouseAction::DoubleClick, 500, 450);  // index 5: past the end
    PumpMessages();
    for (CImageWnd* wnd : g_imageWindows)
        EXPECT_TRUE(wnd->IsIconic());
}

// To a screen reader the sheet is a list of its cells, each named by its picture's path; a
// cell's action does what a double-click on it does, and cells that go are told of.
TEST_F(ContactSheetTest, AScreenReaderFindsTheCellsAndRaisesOneAsADoubleClickDoes)
{
    OpenCopies(3, 40, 30);
    Paint();
    AccessibleNode sheet = DescribeAccessible(View()->m_hWnd);
    EXPECT_EQ(sheet.role, "List");
    std::vector<std::string> names;
    for (const AccessibleNode& cell : sheet.children) {
        EXPECT_EQ(cell.role, "ListItem");
        EXPECT_EQ(cell.actions, std::vector<std::string>{"Press"});
        names.push_back(cell.name);
    }
    EXPECT_EQ(names, fixture::PictureWindowTitles());

    Frame()->OnMinimizeAll();
    ASSERT_TRUE(DoAccessibleAction(View()->m_hWnd, {1}, "Press"));
    PumpMessages();
    EXPECT_FALSE(g_imageWindows[1]->IsIconic());
    EXPECT_EQ(GetTopWindow(nullptr), g_imageWindows[1]->m_hWnd);
    EXPECT_TRUE(g_imageWindows[0]->IsIconic());
    EXPECT_TRUE(g_imageWindows[2]->IsIconic());

    RecordAccessibleEvents();
    g_imageWindows[0]->SendMessage(WM_CLOSE);
    PumpMessages();
    const std::vector<std::string> events = RecordedAccessibleEvents();
    StopRecordingAccessibleEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("ObjectDestroyed", 0) == 0; }), 1);
    sheet = DescribeAccessible(View()->m_hWnd);
    ASSERT_EQ(sheet.children.size(), 2u);
    EXPECT_EQ(sheet.children[0].name, names[1]);
}

}  // namespace
