// The open flow and the contact sheet with 1,000 small pictures against 100 of them.
//
//   BM_OpenFlow_AllInDirectory/N   the view opening a folder of N 160 x 120 pictures, up to the
//                                  first paint of every window and of the contact sheet, as
//                                  bench_openflow times it
//   BM_ContactSheet_Repaint/N      the sheet's repaint at 1920 x 1080 through the window, from
//                                  its kept cell copies
//
// Ratios printed after the table: Repaint/1000 against Repaint/100 in the same window (aim:
// at most 2.0), and OpenFlow/1000 against ten times OpenFlow/100 (1.0 when opening grows
// linearly), in real time with the process's CPU time beside them: the open flow decodes on
// worker threads, and the sheet's copy into Qt's backing store may take two. The sheet keeps each picture shrunk to its cell, so a repaint copies those
// copies and never reads the pictures; the 1,000 cells have a tenth of the area of the 100,
// so about as many pixels are copied either way. What grows is the work per cell: its
// border, the look-up of its copy and one copy call. The picture is written once and
// linked under every name. Qt's offscreen platform writes a line to standard error for each
// window it cannot raise: run with 2>/dev/null.
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "bench/median_reporter.h"
#include "platform/qt/app.h"
#include "shell/mainfrm.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFew = 100;
constexpr int kMany = 1000;

// The two folders, and the application with its sheet at a 1920 x 1080 client.
struct World : fixture::AppSession {
    fixture::TempDir few;
    fixture::TempDir many;

    World()
    {
        fixture::JpegSpec recipe;
        recipe.width = 160;
        recipe.height = 120;
        recipe.quality = 90;
        const std::string first = many.file("p0000.jpg");
        fixture::WriteFile(first, fixture::EncodeJpeg(recipe));
        for (int i = 0; i < kMany; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%04d.jpg", i);
            if ((i > 0 && link(first.c_str(), many.file(name).c_str()) != 0) ||
                (i < kFew && link(first.c_str(), few.file(name).c_str()) != 0))
                std::abort();
        }
        SizeSheet(1920, 1080);
    }

    // The open flow up to every first paint; false when the paints never came.
    bool OpenAll(int pictures)
    {
        OpenFolderOf((pictures == kFew ? few : many).file("p0000.jpg"));
        return WaitForFirstPaints();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_OpenFlow_AllInDirectory(benchmark::State& state)
{
    World& world = TheWorld();
    const int pictures = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const bool painted = world.OpenAll(pictures);
        state.PauseTiming();
        if (g_imageWindows.size() != static_cast<std::size_t>(pictures))
            state.SkipWithError("not every picture opened");
        else if (!painted)
            state.SkipWithError("the windows never painted");
        world.CloseAll();
        state.ResumeTiming();
    }
}

void BM_ContactSheet_Repaint(benchmark::State& state)
{
    World& world = TheWorld();
    const int pictures = static_cast<int>(state.range(0));
    if (!world.OpenAll(pictures))
        state.SkipWithError("the windows never painted");
    if (world.View()->m_dibs.size() != static_cast<std::size_t>(pictures))
        state.SkipWithError("not every picture opened");
    CRect client;
    world.Frame()->GetClientRect(&client);
    if (client.Width() != 1920 || client.Height() != 1080)
        state.SkipWithError("the sheet's window is not 1920 x 1080");
    for (auto _ : state) {
        world.View()->Invalidate(FALSE);
        world.View()->UpdateWindow();
    }
    state.counters["columns"] = world.View()->m_nColumns;
    state.counters["rows"] = world.View()->m_nRows;
    world.CloseAll();
}

BENCHMARK(BM_OpenFlow_AllInDirectory)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ContactSheet_Repaint)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    fixture::OffscreenScreen screen(2560, 1600);  // holds a 1920 x 1080 sheet
    EnsurePlatform(argc, argv);
    MedianReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    if (!RunBenchmarks(&argc, argv, reporter))
        return 1;
    const std::string many = "/" + std::to_string(kMany), few = "/" + std::to_string(kFew);
    reporter.printRatio("contact sheet repaint, 1000 / 100 pictures", "BM_ContactSheet_Repaint" + many,
        "BM_ContactSheet_Repaint" + few, 2.0, 1.0, MedianReporter::Time::kReal);
    reporter.printRatio("open flow, 1000 / (10 x 100) pictures (1.00 is linear)", "BM_OpenFlow_AllInDirectory" + many,
        "BM_OpenFlow_AllInDirectory" + few, 0, static_cast<double>(kMany) / kFew, MedianReporter::Time::kReal);
    return 0;
}
