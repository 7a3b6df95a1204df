// The open flow and the contact sheet with 1,000 small pictures against 100 of them.
//
//   BM_OpenFlow_AllInDirectory/N   the view opening a folder of N 160 x 120 pictures
//   BM_ContactSheet_Repaint/N      the view's full repaint at 1920 x 1080 through OnDraw
//
// Ratios printed after the table: Repaint/1000 against Repaint/100 in the same window (aim:
// at most 2.0), and OpenFlow/1000 against ten times OpenFlow/100 (1.0 when opening grows
// linearly). In the sheet the 1,000 pictures shrink into cells of a tenth of the area, so
// about as many pixels are drawn either way; what grows is the work per picture (its border,
// its header, its draw call) and the source read: a 40-pixel row sampled from a 160-pixel one
// still reads all of that row's cache lines, from ten times as many pictures. The picture is
// written once and linked under every name. Qt's offscreen platform writes a line to standard
// error for each window it cannot raise: run with 2>/dev/null.
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "platform/app.h"
#include "shell/mainfrm.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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

    void OpenAll(int pictures)
    {
        OpenFolderOf((pictures == kFew ? few : many).file("p0000.jpg"));
        PumpMessages();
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
        world.OpenAll(pictures);
        state.PauseTiming();
        if (g_imageWindows.size() != static_cast<std::size_t>(pictures))
            state.SkipWithError("not every picture opened");
        world.CloseAll();
        state.ResumeTiming();
    }
}

void BM_ContactSheet_Repaint(benchmark::State& state)
{
    World& world = TheWorld();
    const int pictures = static_cast<int>(state.range(0));
    world.OpenAll(pictures);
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

BENCHMARK(BM_OpenFlow_AllInDirectory)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactSheet_Repaint)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The console table, then each many-against-few ratio from the same run: of the medians of
// CPU time where there are repetitions (the machine is shared), else of the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((single || median) && !run.error_occurred)
                m_seconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        Ratio("ContactSheet_Repaint 1000 / 100", "BM_ContactSheet_Repaint", 1.0, "aim: at most 2.0");
        Ratio("OpenFlow 1000 / (10 x 100)", "BM_OpenFlow_AllInDirectory", 10.0, "linear: 1.0");
        ConsoleReporter::Finalize();
    }

private:
    void Ratio(const char* label, const std::string& name, double fewScale, const char* aim)
    {
        const auto many = m_seconds.find(name + "/" + std::to_string(kMany));
        const auto few = m_seconds.find(name + "/" + std::to_string(kFew));
        if (many == m_seconds.end() || few == m_seconds.end() || few->second <= 0)
            return;
        std::printf("%-36s %6.2f   (%s)\n", label, many->second / (fewScale * few->second), aim);
    }

    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    fixture::OffscreenScreen screen(2560, 1600);  // holds a 1920 x 1080 sheet
    EnsurePlatform(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
