// The open flow and the contact sheet with 100 six-megapixel pictures.
//
//   BM_OpenFlow_AllInDirectory         what the user waits for after choosing the folder: the
//                                      view's open flow (OpenFiles: listing, decoding, creating,
//                                      placing and showing the 100 windows) and the first paint
//                                      of every window and of the contact sheet, since nothing
//                                      shows before it; against decoding the 100 files and
//                                      nothing else, and the same flow with no decode workers
//                                      (TESSELLA_DECODE_WORKERS=0) (counters)
//   BM_ContactSheet_Resize             the sheet resized: the frame laid out again and the sheet
//                                      repainted with every cell copy made anew from its picture,
//                                      the work of the sheet's first paint too
//   BM_Reference_QtWidgetResize        a Qt widget of the sheet's size resized the same way,
//                                      painting the same 100 pictures scaled into the same cells
//   BM_ContactSheet_Repaint            the sheet repainted from its kept cell copies, through the
//                                      window: erase, OnDraw, the copy into Qt's backing store
//   BM_Reference_QtWidgetRepaint       the Qt widget repainting the same cells from images
//                                      already shrunk to them
//
// Ratios: the open flow's "ratio" counter (aim: at most 1.15), with "ratio_no_workers" beside
// it, the flow decoding by itself against the same decoding; and, printed after the table,
// each contact sheet against its Qt widget (aim: at most 1.25), in real time, with the
// process's CPU time beside it: the sheet's copy into Qt's backing store runs on two threads,
// the Qt widget's painting on one. The open flow's counter first_paint_ms is its part after
// OpenFiles has returned. The same picture is written once
// and linked under 100 names, which keeps the set-up short and changes nothing for the
// decoder; each is still decoded into memory of its own. Memory after opening is reported as
// the resident growth against the blocks' and the window surfaces' totals, right after the
// first paints and once the windows have settled (aim: blocks + surfaces + a fixed base).
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "image/dib.h"
#include "image/jpeg.h"
#include "imagewnd/imagewnd.h"
#include "platform/qt/app.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdiobj.h"
#include "platform/testing/testing.h"
#include "platform/window/winuser.h"
#include "bench/median_reporter.h"
#include "shell/mainfrm.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 100;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// The 100 pictures in one folder, and the application.
struct World : fixture::AppSession {
    fixture::TempDir pictures;
    std::vector<std::string> paths;

    World()
    {
        fixture::JpegSpec recipe;
        recipe.width = kWidth;
        recipe.height = kHeight;
        recipe.quality = 88;
        std::string first = pictures.file("p000.jpg");
        fixture::WriteFile(first, fixture::EncodeJpeg(recipe));
        paths.push_back(first);
        for (int i = 1; i < kPictures; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d.jpg", i);
            std::string path = pictures.file(name);
            if (link(first.c_str(), path.c_str()) != 0)
                std::abort();
            paths.push_back(path);
        }
    }

    // The open flow alone; the windows paint when the messages are pumped.
    void OpenFolder() { OpenFolderOf(paths[0]); }

    void OpenAll()
    {
        OpenFolder();
        PumpMessages();
    }

    // Whether every picture window has given its own surface back, Qt's backing store
    // holding what it shows.
    static bool SurfacesGivenBack()
    {
        for (CImageWnd* wnd : g_imageWindows) {
            int width = 0, height = 0;
            WindowSurfaceSize(wnd->GetSafeHwnd(), &width, &height);
            if (width * height > 0)
                return false;
        }
        return true;
    }

    // What the open pictures' window surfaces take, in MiB.
    static double SurfacesMiB()
    {
        double total = 0;
        for (CImageWnd* wnd : g_imageWindows) {
            CRect client;
            wnd->GetClientRect(&client);
            total += 4.0 * client.Width() * client.Height() / (1 << 20);
        }
        return total;
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

using fixture::ResidentKiB;

// The number of decode workers the open flow uses while this lives, the variable restored after.
class DecodeWorkers {
public:
    explicit DecodeWorkers(const char* workers)
    {
        if (const char* given = std::getenv(kVariable))
            m_given = given;
        setenv(kVariable, workers, 1);
    }
    ~DecodeWorkers()
    {
        if (m_given)
            setenv(kVariable, m_given->c_str(), 1);
        else
            unsetenv(kVariable);
    }
    DecodeWorkers(const DecodeWorkers&) = delete;
    DecodeWorkers& operator=(const DecodeWorkers&) = delete;

private:
    static constexpr const char* kVariable = "TESSELLA_DECODE_WORKERS";
    std::optional<std::string> m_given;
};

// Decoding alone, the open flow up to the windows' first paints, and the same flow with no
// decode workers, taken in turns within each iteration so that all see the same machine (the
// kernel's supply of huge pages and the memory traffic of other programs drift over a run).
// The iteration's time is the open flow's; the others' times, the part spent painting and the
// ratios are counters. The resident growth is
// read right after the first paints; after the timed iterations the folder is opened once more
// and left to settle, so that the windows give back their own surfaces.
void BM_OpenFlow_AllInDirectory(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    World& world = TheWorld();
    double decodeSeconds = 0, openSeconds = 0, paintSeconds = 0, aloneSeconds = 0;
    double growthMiB = 0;
    std::vector<PackedDib> blocks;
    for (auto _ : state) {
        const Clock::time_point decodeStart = Clock::now();
        for (const std::string& path : world.paths)
            blocks.push_back(DecodeJpegFile(path.c_str()));
        const double decode = std::chrono::duration<double>(Clock::now() - decodeStart).count();
        for (PackedDib dib : blocks)
            GlobalFree(dib);
        blocks.clear();

        const long before = ResidentKiB();
        const Clock::time_point openStart = Clock::now();
        world.OpenFolder();
        const Clock::time_point opened = Clock::now();
        const bool painted = world.WaitForFirstPaints();
        const Clock::time_point openEnd = Clock::now();
        growthMiB = (ResidentKiB() - before) / 1024.0;
        if (g_imageWindows.size() != kPictures)
            state.SkipWithError("not every picture opened");
        else if (!painted)
            state.SkipWithError("the windows never painted");
        world.CloseAll();

        Clock::time_point aloneEnd;
        const Clock::time_point aloneStart = Clock::now();
        {
            DecodeWorkers none("0");
            world.OpenFolder();
            const bool paintedAlone = world.WaitForFirstPaints();
            aloneEnd = Clock::now();
            if (g_imageWindows.size() != kPictures || !paintedAlone)
                state.SkipWithError("the flow without workers did not open and paint every picture");
            world.CloseAll();
        }

        const double open = std::chrono::duration<double>(openEnd - openStart).count();
        state.SetIterationTime(open);
        decodeSeconds += decode;
        openSeconds += open;
        paintSeconds += std::chrono::duration<double>(openEnd - opened).count();
        aloneSeconds += std::chrono::duration<double>(aloneEnd - aloneStart).count();
    }

    // Settled: the windows have given back their own surfaces; Qt's backing stores hold what
    // they show.
    const long before = ResidentKiB();
    world.OpenFolder();
    PumpMessages();
    const double surfacesMiB = World::SurfacesMiB();
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!World::SurfacesGivenBack() && Clock::now() < deadline)
        PumpMessages(20);
    if (!World::SurfacesGivenBack())
        state.SkipWithError("the picture windows kept their surfaces");
    const double settledMiB = (ResidentKiB() - before) / 1024.0;
    world.CloseAll();

    const double blocksMiB = kPictures * (40.0 + static_cast<double>(kWidth) * 3 * kHeight) / (1 << 20);
    state.counters["decode_alone_ms"] = benchmark::Counter(1000 * decodeSeconds, benchmark::Counter::kAvgIterations);
    state.counters["open_flow_ms"] = benchmark::Counter(1000 * openSeconds, benchmark::Counter::kAvgIterations);
    state.counters["first_paint_ms"] = benchmark::Counter(1000 * paintSeconds, benchmark::Counter::kAvgIterations);
    state.counters["open_flow_no_workers_ms"] = benchmark::Counter(1000 * aloneSeconds, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = openSeconds / decodeSeconds;
    state.counters["ratio_no_workers"] = aloneSeconds / decodeSeconds;
    state.counters["blocks_MiB"] = blocksMiB;
    state.counters["surfaces_MiB"] = surfacesMiB;
    state.counters["resident_growth_MiB"] = growthMiB;
    state.counters["resident_growth_settled_MiB"] = settledMiB;
}

// ---- The contact sheet against a Qt widget doing the same work ----------------------------

// The sheet's two sizes: a resize between them changes every cell's size, so every cell copy
// is made anew.
constexpr int kSheetWidth = 1920;
constexpr int kSheetHeights[] = {1080, 1040};

// The cells of OnDraw for 100 pictures of this shape in a sheet of this size, and each
// picture shrunk into its cell keeping its aspect and centred.
struct SheetCell {
    QRect cell;
    QRect picture;
};

std::vector<SheetCell> SheetCells(int width, int height, int sheetWidth, int sheetHeight)
{
    const double columns = std::floor(
        std::sqrt((static_cast<double>(sheetHeight) / sheetWidth) * (static_cast<double>(width) / height) * kPictures) + 1.0);
    const int cols = static_cast<int>(columns);
    const int rows = (kPictures + cols - 1) / cols;
    const int cw = sheetWidth / cols, ch = sheetHeight / rows;
    std::vector<SheetCell> cells;
    for (int i = 0; i < kPictures; ++i) {
        const double s = std::max(static_cast<double>(width) / cw, static_cast<double>(height) / ch);
        const int w = static_cast<int>(width / s), h = static_cast<int>(height / s);
        const int x = (i % cols) * cw, y = (i / cols) * ch;
        cells.push_back({QRect(x, y, cw, ch), QRect(x + (cw - w) / 2, y + (ch - h) / 2, w, h)});
    }
    return cells;
}

// The decoded picture as Qt's RGB32 image.
QImage DecodedAsImage(const std::string& path)
{
    PackedDib dib = DecodeJpegFile(path.c_str());
    const void* header = GlobalLock(dib);
    if (!header)
        std::abort();
    const int width = DibHeaderWidth(header);
    const int height = DibHeaderHeight(header);
    const BYTE* pixels = DibHeaderPixels(header);
    const DWORD stride = DibStride(width, 24);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;  // bottom-up
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    return image;
}

// The reference: a top-level Qt widget that paints the sheet as a Qt program would, a white
// ground, then each cell's border and its picture drawn by QPainter (unsmoothed, as the sheet's
// nearest-neighbour stretch), either scaled from the whole picture or from images already
// shrunk to the cells. One image of its own per picture, as the view has one block per
// picture: drawing one shared image 100 times would sample memory that stays in the cache.
class SheetWidget : public QWidget {
public:
    explicit SheetWidget(bool shrunkAlready)
    {
        for (const std::string& path : TheWorld().paths)
            m_pictures.push_back(DecodedAsImage(path));
        if (shrunkAlready) {
            const std::vector<SheetCell> cells = SheetCells(kWidth, kHeight, kSheetWidth, kSheetHeights[0]);
            for (int i = 0; i < kPictures; ++i)
                m_pictures[i] = m_pictures[i].scaled(cells[i].picture.size());
        }
        resize(kSheetWidth, kSheetHeights[0]);
        show();
        PumpMessages();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        for (int i = 0; const SheetCell& cell : SheetCells(kWidth, kHeight, width(), height())) {
            painter.drawRect(cell.cell);
            const QImage& picture = m_pictures[i++];
            if (picture.size() == cell.picture.size())
                painter.drawImage(cell.picture.topLeft(), picture);
            else
                painter.drawImage(cell.picture, picture);
        }
    }

private:
    std::vector<QImage> m_pictures;
};

// The view with the 100 pictures open, the sheet at the first of its sizes.
void OpenSheet(World& world)
{
    world.OpenAll();
    world.SizeSheet(kSheetWidth, kSheetHeights[0]);
    CRect client;
    world.View()->GetClientRect(&client);
    if (client.Width() != kSheetWidth || client.Height() != kSheetHeights[0])
        std::abort();
}

void BM_ContactSheet_Resize(benchmark::State& state)
{
    World& world = TheWorld();
    OpenSheet(world);
    int resizes = 0;
    for (auto _ : state) {
        world.SizeSheet(kSheetWidth, kSheetHeights[++resizes % 2]);  // lays out, paints, pumps
        if (GetUpdateRect(world.View()->GetSafeHwnd(), nullptr, FALSE))
            state.SkipWithError("the sheet was left unpainted");
    }
    world.CloseAll();
}

void BM_Reference_QtWidgetResize(benchmark::State& state)
{
    SheetWidget sheet(false);
    int resizes = 0;
    for (auto _ : state) {
        sheet.resize(kSheetWidth, kSheetHeights[++resizes % 2]);
        PumpMessages();
    }
}

void BM_ContactSheet_Repaint(benchmark::State& state)
{
    World& world = TheWorld();
    OpenSheet(world);
    for (auto _ : state) {
        world.View()->Invalidate(TRUE);
        world.View()->UpdateWindow();
    }
    world.CloseAll();
}

void BM_Reference_QtWidgetRepaint(benchmark::State& state)
{
    SheetWidget sheet(true);
    for (auto _ : state)
        sheet.repaint();
}

BENCHMARK(BM_OpenFlow_AllInDirectory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// The sheet's copy into Qt's backing store runs on two threads: real time, and the process's
// CPU time.
BENCHMARK(BM_ContactSheet_Resize)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Reference_QtWidgetResize)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ContactSheet_Repaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Reference_QtWidgetRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    fixture::OffscreenScreen screen(2560, 1600);  // holds a 1920 x 1080 sheet
    EnsurePlatform(argc, argv);
    MedianReporter reporter;
    if (!RunBenchmarks(&argc, argv, reporter))
        return 1;
    reporter.printRatio("contact sheet resized, every cell copy made anew / Qt widget", "BM_ContactSheet_Resize",
        "BM_Reference_QtWidgetResize", 1.25, 1.0, MedianReporter::Time::kReal);
    reporter.printRatio("contact sheet repainted from its kept cell copies / Qt widget", "BM_ContactSheet_Repaint",
        "BM_Reference_QtWidgetRepaint", 1.25, 1.0, MedianReporter::Time::kReal);
    return 0;
}
