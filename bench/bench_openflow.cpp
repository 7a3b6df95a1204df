// The open flow and the contact sheet with 100 six-megapixel pictures.
//
//   BM_OpenFlow_AllInDirectory    what the user waits for after choosing the folder: the view's
//                                 open flow (OpenFiles: listing, decoding, creating, placing and
//                                 showing the 100 windows) and every window's first paint
//                                 (fitted to the screen, copied into Qt's backing store), since
//                                 nothing shows before it; against decoding the 100 files and
//                                 nothing else (counters)
//   BM_Reference_QtDrawImage      Qt drawing the same 100 pictures as RGB32 images into the cells
//   BM_ContactSheet_Repaint       the view's full repaint at 1920 x 1080 through OnDraw
//   BM_ContactSheet_WindowRepaint the same through the window: erase, OnDraw, copy to Qt
//
// Ratios to print: the open flow's "ratio" counter (aim: at most 1.15), Repaint / QtDrawImage
// (aim: at most 1.25). The open flow's counter first_paint_ms is its part after OpenFiles has
// returned. The same picture is written once and linked under 100 names, which keeps the set-up
// short and changes nothing for the decoder; each is still decoded into memory of its own.
// Memory after opening is reported as the resident growth against the blocks' and the window
// surfaces' totals, right after the first paints and once the windows have settled (aim:
// blocks + surfaces + a fixed base).
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "image/dib.h"
#include "image/jpeg.h"
#include "imagewnd/imagewnd.h"
#include "platform/app.h"
#include "platform/gdi.h"
#include "platform/gdiobj.h"
#include "platform/testing.h"
#include "platform/winuser.h"
#include "shell/mainfrm.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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

    // Delivers messages until every picture window has painted at its final size with nothing
    // left to paint, which is when the user has seen every picture. False if that does not come
    // within a minute. The windows' surfaces tell that they have painted, so the caller keeps
    // them (SurfacesKept): painting 100 windows takes longer than the windows wait before
    // giving their surfaces back.
    static bool WaitForFirstPaints()
    {
        std::vector<bool> painted(g_imageWindows.size(), false);
        std::size_t left = painted.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            PumpMessages();
            for (std::size_t i = 0; i < painted.size(); ++i) {
                if (!painted[i] && HasPainted(g_imageWindows[i])) {
                    painted[i] = true;
                    --left;
                }
            }
            if (left == 0)
                return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // A picture window takes its size before anything of it is shown, so its first surface is
    // its painted picture; the layer gives the surface back as soon as Qt holds the pixels.
    static bool HasPainted(CImageWnd* wnd)
    {
        HWND window = wnd->GetSafeHwnd();
        return WindowLargestSurfaceForTesting(window) > 0 && !GetUpdateRect(window, nullptr, FALSE);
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

// Decoding alone and the open flow up to the windows' first paints, taken in turns within each
// iteration so that both see the same machine (the kernel's supply of huge pages and the memory
// traffic of other programs drift over a run). The iteration's time is the open flow's; the
// decoding's time, the part spent painting and the ratio are counters. The resident growth is
// read right after the first paints; after the timed iterations the folder is opened once more
// and left to settle, so that the windows give back their own surfaces.
void BM_OpenFlow_AllInDirectory(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    World& world = TheWorld();
    double decodeSeconds = 0, openSeconds = 0, paintSeconds = 0;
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
        const bool painted = World::WaitForFirstPaints();
        const Clock::time_point openEnd = Clock::now();
        growthMiB = (ResidentKiB() - before) / 1024.0;
        if (g_imageWindows.size() != kPictures)
            state.SkipWithError("not every picture opened");
        else if (!painted)
            state.SkipWithError("the picture windows never painted");
        world.CloseAll();

        const double open = std::chrono::duration<double>(openEnd - openStart).count();
        state.SetIterationTime(open);
        decodeSeconds += decode;
        openSeconds += open;
        paintSeconds += std::chrono::duration<double>(openEnd - opened).count();
    }

    // Settled: the windows have given back their own surfaces; Qt's backing stores hold what
    // they show.
    const long before = ResidentKiB();
    world.OpenFolder();
    PumpMessages();
    const double surfacesMiB = World::SurfacesMiB();
    const auto settled = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settled) {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double settledMiB = (ResidentKiB() - before) / 1024.0;
    world.CloseAll();

    const double blocksMiB = kPictures * (40.0 + static_cast<double>(kWidth) * 3 * kHeight) / (1 << 20);
    state.counters["decode_alone_ms"] = benchmark::Counter(1000 * decodeSeconds, benchmark::Counter::kAvgIterations);
    state.counters["open_flow_ms"] = benchmark::Counter(1000 * openSeconds, benchmark::Counter::kAvgIterations);
    state.counters["first_paint_ms"] = benchmark::Counter(1000 * paintSeconds, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = openSeconds / decodeSeconds;
    state.counters["blocks_MiB"] = blocksMiB;
    state.counters["surfaces_MiB"] = surfacesMiB;
    state.counters["resident_growth_MiB"] = growthMiB;
    state.counters["resident_growth_settled_MiB"] = settledMiB;
}

// The cells of OnDraw for 100 pictures of this shape in 1920 x 1080, each picture shrunk into
// its cell keeping its aspect and centred.
std::vector<QRect> SheetCells(int width, int height)
{
    const double columns = std::floor(std::sqrt((1080.0 / 1920.0) * (static_cast<double>(width) / height) * kPictures) + 1.0);
    const int cols = static_cast<int>(columns);
    const int rows = (kPictures + cols - 1) / cols;
    const int cw = 1920 / cols, ch = 1080 / rows;
    std::vector<QRect> cells;
    for (int i = 0; i < kPictures; ++i) {
        const double s = std::max(static_cast<double>(width) / cw, static_cast<double>(height) / ch);
        const int w = static_cast<int>(width / s), h = static_cast<int>(height / s);
        const int x = (i % cols) * cw + (cw - w) / 2, y = (i / cols) * ch + (ch - h) / 2;
        cells.emplace_back(x, y, w, h);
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

void BM_Reference_QtDrawImage(benchmark::State& state)
{
    // One image of its own per picture, as the view has one block per picture: drawing one
    // shared image 100 times would sample memory that stays in the cache.
    std::vector<QImage> pictures;
    for (const std::string& path : TheWorld().paths)
        pictures.push_back(DecodedAsImage(path));
    QImage surface(1920, 1080, QImage::Format_RGB32);
    const std::vector<QRect> cells = SheetCells(kWidth, kHeight);
    for (auto _ : state) {
        QPainter painter(&surface);
        for (int i = 0; i < kPictures; ++i)
            painter.drawImage(cells[i], pictures[i]);
        benchmark::DoNotOptimize(surface.bits());
    }
}

// The view at 1920 x 1080 with the 100 pictures open.
void OpenSheet(World& world)
{
    world.OpenAll();
    world.SizeSheet(1920, 1080);
    CRect client;
    world.View()->GetClientRect(&client);
    if (client.Width() != 1920 || client.Height() != 1080)
        std::abort();
}

// The view's OnDraw into a surface of the sheet's size, as the reference draws into an image.
void BM_ContactSheet_Repaint(benchmark::State& state)
{
    World& world = TheWorld();
    OpenSheet(world);
    RasterSurface surface(1920, 1080);
    CDC dc;
    dc.Attach(surface.hdc());
    for (auto _ : state) {
        world.View()->OnDraw(&dc);
        benchmark::DoNotOptimize(surface.row(0));
    }
    dc.Detach();
    world.CloseAll();
}

// The whole window repaint: the erase, OnDraw into the window's surface and its copy into
// Qt's backing store.
void BM_ContactSheet_WindowRepaint(benchmark::State& state)
{
    World& world = TheWorld();
    OpenSheet(world);
    for (auto _ : state) {
        world.View()->Invalidate(TRUE);
        world.View()->UpdateWindow();
    }
    world.CloseAll();
}

BENCHMARK(BM_OpenFlow_AllInDirectory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Reference_QtDrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactSheet_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactSheet_WindowRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    fixture::OffscreenScreen screen(2560, 1600);  // holds a 1920 x 1080 sheet
    EnsurePlatform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
