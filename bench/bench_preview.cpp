// Previewing a 12-megapixel JPEG in the Open dialog, against decoding it alone, measured in
// the same run.
//
// - Whole: a click on the file in the dialog's file list, through the dialog's selection
//   notification (the size lookup, the decode into the pane, the invalidation) to the pane's
//   painted picture.
// - Reference: the decode alone, as the pane makes it (OpenJpegImage, the block released).
//
// The preview should cost the decode and little more: the lookup reads one folder entry and
// the paint's cost follows the pane, not the picture. Target: whole at most 1.25 x decode.
// Each benchmark runs five times; the ratio of their median CPU times is printed after the
// table as "ratio <name>: <value> (target ...)".
#include "bench/median_reporter.h"
#include "filesel/filepreviewdlg.h"

#include "image/jpeg.h"
#include "platform/qt/app.h"
#include "platform/controls/listbox.h"
#include "platform/base/resources.h"
#include "platform/testing/testing.h"
#include "res/resource.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kPicture = "twelve.jpg";
HWND g_dialog = nullptr;
CFilePreviewDialog* g_preview = nullptr;

void BM_Preview12MP_SelectionToPaintedPane(benchmark::State& state)
{
    HWND list = GetDlgItem(g_dialog, lst1);
    HWND pane = GetDlgItem(g_dialog, IDC_PREVIEW);
    RECT item{};
    SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    const int x = (item.left + item.right) / 2;
    const int y = (item.top + item.bottom) / 2;
    for (auto _ : state) {
        SimulateMouse(list, MouseAction::Press, x, y);
        SimulateMouse(list, MouseAction::Release, x, y);
        UpdateWindow(pane);
    }
    if (!g_preview->m_wndPreview.GetDib())
        state.SkipWithError("the pane shows no picture");
}

void BM_Preview12MP_Reference_DecodeAlone(benchmark::State& state)
{
    for (auto _ : state) {
        PackedDib dib = nullptr;
        delete OpenJpegImage(kPicture, &dib);
        if (!dib) {
            state.SkipWithError("the picture does not decode");
            break;
        }
        GlobalFree(dib);
    }
}

BENCHMARK(BM_Preview12MP_SelectionToPaintedPane)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_Preview12MP_Reference_DecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Passes everything to the console and keeps each benchmark's median CPU time per iteration.

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EnsurePlatform(argc, argv);
    RegisterProgramResources();

    // A folder holding the one picture, shown by the dialog as the program runs it.
    fixture::TempDir folder;
    fixture::JpegSpec recipe;
    recipe.width = 4000;
    recipe.height = 3000;
    recipe.quality = 90;
    fixture::WriteFile(folder.file(kPicture), fixture::EncodeJpeg(recipe));
    if (chdir(folder.path().c_str()) != 0)
        return 1;

    char buffer[2048] = {};
    CFilePreviewDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
        "Jpeg Files (*.jpg)|*.jpg||", nullptr);
    dialog.m_ofn.lpstrFile = buffer;
    dialog.m_ofn.nMaxFile = sizeof buffer;
    g_preview = &dialog;
    MedianReporter reporter;
    RunWhenModal([&](HWND window) {
        PumpMessages();
        g_dialog = window;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        EndDialog(window, IDCANCEL);
    });
    dialog.DoModal();
    benchmark::Shutdown();
    reporter.printRatio("preview of 12 MP, selection to painted pane / decode alone", "BM_Preview12MP_SelectionToPaintedPane",
        "BM_Preview12MP_Reference_DecodeAlone", 1.25);
    return 0;
}
