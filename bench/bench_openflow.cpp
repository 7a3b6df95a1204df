// The open flow and the contact sheet with 100 six-megapixel pictures.
//
//   BM_Reference_DecodeAlone      decoding the 100 files and nothing else
//   BM_OpenFlow_AllInDirectory    the view opening the folder: decode, windows, their first paint
//   BM_Reference_QtDrawImage      Qt drawing the same 100 pictures as RGB32 images into the cells
//   BM_ContactSheet_Repaint       the view's full repaint at 1920 x 1080 through OnDraw
//
// Ratios to print: OpenFlow / DecodeAlone (aim: at most 1.15), Repaint / QtDrawImage (aim: at
// most 1.25). The same picture is written once and linked under 100 names, which keeps the
// set-up short and changes nothing for the decoder. Memory after opening is reported as the
// resident growth against the blocks' total.
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "image/jpeg.h"
#include "platform/app.h"
#include "platform/resources.h"
#include "shell/mainfrm.h"
#include "shell/startup.h"
#include "shell/tessella.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 100;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

struct World {
    fixture::TempDir pictures;
    fixture::TempDir config;
    CTessellaApp* app = nullptr;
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
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        RegisterProgramResources();
        app = new CTessellaApp;
        char program[] = "tessella";
        char* argv[] = {program, nullptr};
        app->SetCommandLine(1, argv);
        if (!app->InitInstance())
            std::abort();
        PumpMessages();
    }

    CMainFrame* Frame() { return static_cast<CMainFrame*>(app->GetMainWnd()); }
    CTessellaView* View() { return static_cast<CTessellaView*>(Frame()->GetActiveView()); }

    void OpenAll()
    {
        Frame()->m_bAllInDirectory = TRUE;
        OpenAsChosen(View(), paths[0]);
        PumpMessages();
    }

    void CloseAll()
    {
        Frame()->OnCloseAll();
        PumpMessages();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

void BM_Reference_DecodeAlone(benchmark::State& state)
{
    World& world = TheWorld();
    std::vector<PackedDib> blocks;
    for (auto _ : state) {
        for (const std::string& path : world.paths)
            blocks.push_back(DecodeJpegFile(path.c_str()));
        state.PauseTiming();
        for (PackedDib dib : blocks)
            GlobalFree(dib);
        blocks.clear();
        state.ResumeTiming();
    }
}

void BM_OpenFlow_AllInDirectory(benchmark::State& state)
{
    World& world = TheWorld();
    double growthMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        long before = ResidentKiB();
        state.ResumeTiming();
        world.OpenAll();
        state.PauseTiming();
        if (g_imageWindows.size() != kPictures)
            state.SkipWithError("not every picture opened");
        growthMiB = (ResidentKiB() - before) / 1024.0;
        world.CloseAll();
        state.ResumeTiming();
    }
    const double blocksMiB = kPictures * (40.0 + static_cast<double>(kWidth) * 3 * kHeight) / (1 << 20);
    state.counters["blocks_MiB"] = blocksMiB;
    state.counters["resident_growth_MiB"] = growthMiB;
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

void BM_Reference_QtDrawImage(benchmark::State& state)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    std::vector<QImage> pictures(kPictures, picture);
    QImage surface(1920, 1080, QImage::Format_RGB32);
    const std::vector<QRect> cells = SheetCells(kWidth, kHeight);
    for (auto _ : state) {
        QPainter painter(&surface);
        for (int i = 0; i < kPictures; ++i)
            painter.drawImage(cells[i], pictures[i]);
        benchmark::DoNotOptimize(surface.bits());
    }
}

void BM_ContactSheet_Repaint(benchmark::State& state)
{
    World& world = TheWorld();
    world.OpenAll();
    world.Frame()->ShowControlBar(world.Frame()->GetToolBar(), FALSE, FALSE);
    CRect outer, client;
    world.Frame()->GetWindowRect(&outer);
    world.Frame()->GetClientRect(&client);
    world.Frame()->MoveWindow(0, 0, 1920 + outer.Width() - client.Width(), 1080 + outer.Height() - client.Height());
    PumpMessages();
    for (auto _ : state) {
        world.View()->Invalidate(FALSE);
        world.View()->UpdateWindow();
    }
    world.CloseAll();
}

BENCHMARK(BM_Reference_DecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenFlow_AllInDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reference_QtDrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactSheet_Repaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // A screen that holds a 1920 x 1080 sheet, on Qt's offscreen platform.
    char config[] = "/tmp/tessella-bench-screen-XXXXXX";
    int fd = mkstemp(config);
    const char json[] = R"({"screens":[{"name":"s0","x":0,"y":0,"width":2560,"height":1600,"logicalDpi":96}]})";
    if (fd < 0 || write(fd, json, sizeof json - 1) < 0)
        return 1;
    close(fd);
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + config).c_str(), 1);
    EnsurePlatform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(config);
    return 0;
}
