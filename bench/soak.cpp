// Soak: the slideshow at its shortest interval over 100 pictures while pictures are opened and
// closed at random, for a given number of minutes. Not part of the test suite: scripts/soak.sh
// builds it under AddressSanitizer and ThreadSanitizer and runs it.
//
//   soak [MINUTES] [SEED]      (defaults 10 and 1)
//
// Everything goes through the program's own paths: the open flow ("All in directory" and
// "Only Selected"), the picture window's close box, the frame's Run, Stop and Close All. A
// picture window's close stops the slideshow, so Run is pressed again after it, as a person
// would. At the end the slideshow is stopped, everything is closed, and every block must be
// free again; the exit status says whether it was. A sanitizer's report ends the run sooner.
#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "imagewnd/imagewnd.h"
#include "platform/qt/app.h"
#include "platform/system/memory.h"
#include "platform/base/resources.h"
#include "platform/testing/testing.h"
#include "res/resource.h"
#include "shell/mainfrm.h"
#include "shell/slideshow.h"
#include "shell/startup.h"
#include "shell/tessella.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPictures = 100;
// The Options dialog's trackbar runs from 1 to 30 seconds.
constexpr UINT kShortestIntervalMs = 1000;

using Clock = std::chrono::steady_clock;

struct Tally {
    long opened = 0;
    long openedFolder = 0;
    long closed = 0;
    long closedAll = 0;
    long runs = 0;
    long stops = 0;
    long advances = 0;
    std::size_t mostWindows = 0;
};

CMainFrame* Frame(CTessellaApp& app)
{
    return static_cast<CMainFrame*>(app.GetMainWnd());
}

void Command(CTessellaApp& app, UINT id)
{
    Frame(app)->SendMessage(WM_COMMAND, id, 0);
    PumpMessages();
}

void Open(CTessellaApp& app, const std::string& path, bool allInDirectory)
{
    CMainFrame* frame = Frame(app);
    frame->m_bAllInDirectory = allInDirectory ? TRUE : FALSE;
    OpenAsChosen(static_cast<CTessellaView*>(frame->GetActiveView()), path);
    PumpMessages();
}

// Delivers messages for about `milliseconds` without spinning, counting the slides shown.
void Wait(int milliseconds, Tally& tally)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    UINT index = g_slideIndex;
    do {
        PumpMessages();
        if (g_slideIndex != index) {
            ++tally.advances;
            index = g_slideIndex;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < until);
}

int Soak(double minutes, unsigned seed)
{
    fixture::TempDir pictures;
    fixture::TempDir config;
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        fixture::JpegSpec recipe;
        recipe.width = 40 + (i * 37) % 280;
        recipe.height = 30 + (i * 23) % 190;
        recipe.sampling = i % 3 == 0 ? fixture::Sampling::S444 : fixture::Sampling::S420;
        recipe.progressive = i % 7 == 0;
        recipe.seed = i + 1;
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        paths.push_back(pictures.file(name));
        fixture::WriteFile(paths.back(), fixture::EncodeJpeg(recipe));
    }

    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    RegisterProgramResources();
    const SIZE_T blocksBeforeStart = GlobalLiveBlockCount();
    auto* app = new CTessellaApp;
    if (!fixture::StartProgram(*app)) {
        std::fprintf(stderr, "soak: the application did not start\n");
        return 2;
    }
    const SIZE_T blocks = GlobalLiveBlockCount();

    Frame(*app)->m_nIntervalMs = kShortestIntervalMs;
    Open(*app, paths[0], true);
    if (g_imageWindows.size() != kPictures) {
        std::fprintf(stderr, "soak: %zu of %d pictures opened\n", g_imageWindows.size(), kPictures);
        return 2;
    }
    Tally tally;
    Command(*app, ID_ACTION_RUN);
    ++tally.runs;

    // About twelve actions a second, mostly opens (of a picture already open, too: that one is
    // brought forward and the new decode freed); a close about every two seconds, so that the
    // slideshow, which a close stops and Run starts afresh, still ticks between closes.
    std::mt19937 random(seed);
    auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
    while (Clock::now() < end) {
        Wait(5 + pick(150), tally);
        const int roll = pick(1000);
        if (roll < 900) {
            Open(*app, paths[pick(kPictures)], false);
            ++tally.opened;
        } else if (roll < 945) {
            if (!g_imageWindows.empty()) {
                SimulateCloseBox(g_imageWindows[pick(static_cast<int>(g_imageWindows.size()))]->m_hWnd);
                PumpMessages();
                ++tally.closed;
            }
        } else if (roll < 980) {
            Open(*app, paths[pick(kPictures)], true);
            ++tally.openedFolder;
        } else if (roll < 995) {
            Command(*app, ID_ACTION_STOP);
            ++tally.stops;
        } else {
            Command(*app, ID_VIEW_CLOSEALL);
            ++tally.closedAll;
        }
        tally.mostWindows = std::max(tally.mostWindows, g_imageWindows.size());
        if (!Frame(*app)->m_pSlideTimer && !g_imageWindows.empty()) {
            Command(*app, ID_ACTION_RUN);
            ++tally.runs;
        }
    }

    Command(*app, ID_ACTION_STOP);
    Command(*app, ID_VIEW_CLOSEALL);
    Wait(50, tally);
    const std::size_t windowsLeft = g_imageWindows.size();
    const SIZE_T blocksLeft = GlobalLiveBlockCount() - blocks;

    std::printf("soak: %.1f min, seed %u: %ld pictures opened one by one, %ld folders opened, %ld closed by their "
                "close box, %ld Close All, %ld Run, %ld Stop, %ld slides shown, at most %zu windows\n",
        minutes, seed, tally.opened, tally.openedFolder, tally.closed, tally.closedAll, tally.runs, tally.stops,
        tally.advances, tally.mostWindows);

    if (CWnd* main = app->GetMainWnd())
        main->SendMessage(WM_CLOSE);
    PumpMessages();
    app->ExitInstance();
    delete app;
    PumpMessages();

    int status = 0;
    if (windowsLeft != 0 || blocksLeft != 0) {
        std::printf("soak: FAILED: %zu picture windows and %zu blocks left after Close All\n", windowsLeft, blocksLeft);
        status = 1;
    }
    if (GlobalLiveBlockCount() != blocksBeforeStart) {
        std::printf("soak: FAILED: %zu blocks left after the exit\n", GlobalLiveBlockCount() - blocksBeforeStart);
        status = 1;
    }
    if (minutes >= 1 && tally.advances == 0) {
        std::printf("soak: FAILED: the slideshow never moved on\n");
        status = 1;
    }
    if (status == 0)
        std::printf("soak: passed\n");
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    // Line by line: a sanitizer ends the process without flushing what was buffered.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: soak [MINUTES] [SEED]\n");
        return 2;
    }
    fixture::OffscreenScreen screen(1920, 1080);
    EnsurePlatform(argc, argv);
    return Soak(minutes, seed);
}
