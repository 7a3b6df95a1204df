// Decoding ahead on worker threads: the open flow must show the same windows, blocks and
// messages in the same order as when it decodes one picture after another itself, keep at
// most a few decoded blocks waiting, and leave nothing behind.
#include "collection/decodeahead.h"
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"
#include "res/resource.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using fixture::PictureWindowTitles;

using fixture::MemoryLimitGuard;
using fixture::WorkersGuard;

class DecodeAheadFlowTest : public fixture::AppTest {
protected:
    // Everything a user or the rest of the program can observe of one open, in order: each
    // message box with the number of windows open when it showed, then the windows, their
    // blocks' sizes, the document's path and the largest size.
    std::vector<std::string> OpenAndRecord(const std::string& chosen, int workers)
    {
        WorkersGuard guard(workers);
        std::vector<std::string> seen;
        const MessageBoxHandler previous = SetMessageBoxHook([&seen](const MessageBoxRequest& request) {
            seen.push_back("box '" + request.text + "' '" + request.caption + "' after " + std::to_string(g_imageWindows.size()) + " windows");
            return IDOK;
        });
        const SIZE_T blocksBefore = GlobalLiveBlockCount();
        Open(chosen, true);
        SetMessageBoxHook(previous);
        const std::vector<std::string> titles = PictureWindowTitles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            std::string size = "no picture";
            if (PackedDib dib = View()->m_dibs[i]) {
                const void* header = GlobalLock(dib);
                size = std::to_string(DibHeaderWidth(header)) + "x" + std::to_string(DibHeaderHeight(header));
                GlobalUnlock(dib);
            }
            seen.push_back("window " + titles[i] + " " + size);
        }
        seen.push_back("document " + std::string(View()->GetDocument()->GetPathName()));
        seen.push_back("largest " + std::to_string(View()->m_nMaxWidth) + "x" + std::to_string(View()->m_nMaxHeight));
        seen.push_back("blocks added " + std::to_string(GlobalLiveBlockCount() - blocksBefore));
        return seen;
    }

    void CloseAll()
    {
        SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
        PumpMessages();
    }

    void WriteCutJpeg(const std::string& name, int width, int height)
    {
        const std::string path = WriteJpeg(name, width, height);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fixture::WriteFile(path, bytes.substr(0, bytes.size() / 2));
    }
};

// Each folder is opened twice (the second time every picture is already open) with the flow
// decoding by itself, then again with workers; what shows must not differ.
TEST_F(DecodeAheadFlowTest, WorkersChangeNothingButTheTime)
{
    // The memory the blocks may take is limited so that one picture cannot get its block.
    MemoryLimitGuard limit(SIZE_T{4} << 20);
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> write;
        const char* shown = nullptr;  // part of a line the record must hold
    };
    const Case cases[] = {
        {"good pictures of several sizes, some stored turned as their EXIF blocks say",
         [this](const std::string& f) {
             for (int i = 0; i < 9; ++i)
                 WriteJpeg(f + "p" + std::to_string(i) + ".jpg", 8 + 13 * i, 40 - 3 * i);
             for (int orientation : {6, 3, 8}) {
                 fixture::JpegSpec recipe;
                 recipe.width = 40 + orientation;
                 recipe.height = 24;
                 fixture::WriteFile(m_pictures.file(f + "p4 turned " + std::to_string(orientation) + ".jpg"),
                     fixture::WithApp1(fixture::EncodeJpeg(recipe), fixture::ExifOrientationSegment(orientation)));
             }
         },
         "p4 turned 6.jpg 24x46"},
        {"good, greyscale, CMYK, cut short, too large for memory, empty and other files",
         [this](const std::string& f) {
             WriteJpeg(f + "a good.jpg", 30, 20);
             WriteJpeg(f + "b grey.jpg", 16, 16, fixture::Kind::Gray);
             WriteCutJpeg(f + "c cut.JPG", 64, 48);
             WriteJpeg(f + "d cmyk.jpeg", 16, 16, fixture::Kind::Cmyk);
             WriteJpeg(f + "e large.jpg", 1800, 1000);  // a 5.4 MB block
             fixture::WriteFile(m_pictures.file(f + "f empty.jpg"), std::vector<std::uint8_t>{});
             fixture::WriteFile(m_pictures.file(f + "g notes.txt"), std::string("not a picture"));
             WriteJpeg(f + "h grey again.jpg", 12, 12, fixture::Kind::Gray);
             WriteJpeg(f + "i good.jpg", 40, 10);
         }},
        {"messages only",
         [this](const std::string& f) {
             for (int i = 0; i < 4; ++i)
                 WriteJpeg(f + "grey" + std::to_string(i) + ".jpg", 8, 8, fixture::Kind::Gray);
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(++number);
        ASSERT_EQ(mkdir(m_pictures.file(folder).c_str(), 0755), 0);
        c.write(folder + "/");
        const std::string chosen = m_pictures.file(folder + "/any.jpg");

        std::vector<std::vector<std::string>> reference;
        reference.push_back(OpenAndRecord(chosen, 0));
        reference.push_back(OpenAndRecord(chosen, 0));
        CloseAll();
        if (c.shown) {
            EXPECT_TRUE(std::any_of(reference[0].begin(), reference[0].end(),
                [&](const std::string& line) { return line.find(c.shown) != std::string::npos; }))
                << "no line holds '" << c.shown << "': " << ::testing::PrintToString(reference[0]);
        }
        for (int workers : {1, 2, 5}) {
            SCOPED_TRACE("workers: " + std::to_string(workers));
            EXPECT_EQ(OpenAndRecord(chosen, workers), reference[0]);
            EXPECT_EQ(OpenAndRecord(chosen, workers), reference[1]) << "every picture already open";
            CloseAll();
        }
    }
}

TEST_F(DecodeAheadFlowTest, CloseAllAndExitRightAfterAnOpenFreeEveryBlock)
{
    for (int i = 0; i < 12; ++i)
        WriteJpeg("p" + std::to_string(i) + ".jpg", 300, 200);
    WorkersGuard guard(3);
    const SIZE_T before = GlobalLiveBlockCount();
    Open(m_pictures.file("p0.jpg"), true);
    ASSERT_EQ(g_imageWindows.size(), 12u);
    CloseAll();
    EXPECT_EQ(GlobalLiveBlockCount(), before);

    Open(m_pictures.file("p0.jpg"), true);
    ASSERT_EQ(g_imageWindows.size(), 12u);
    CloseApp();
    EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(DecodeAheadWorkers, TheEnvironmentSetsTheNumberWithinBounds)
{
    struct Case {
        const char* given;
        bool taken;
    };
    const Case cases[] = {{"0", true}, {"3", true}, {"64", true}, {"65", false}, {"-1", false}, {"2x", false}, {"", false}};
    unsetenv("TESSELLA_DECODE_WORKERS");
    const int machine = CDecodeAhead::WorkersForThisMachine();
    EXPECT_GE(machine, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        setenv("TESSELLA_DECODE_WORKERS", c.given, 1);
        EXPECT_EQ(CDecodeAhead::WorkersForThisMachine(), c.taken ? std::atoi(c.given) : machine);
    }
    unsetenv("TESSELLA_DECODE_WORKERS");
}

// The decoder the tests below hand to CDecodeAhead: the program's own, watched. It notes every
// path it is handed and each decode's picture against the takes begun by then; on request it
// stalls the flow's first decode once its block is made, or holds the first picture's block
// back until another decode asks for one.
struct DecodeWatch {
    struct Start {
        std::size_t index;       // in the paths given; their count for any other path
        std::size_t takesBegun;  // one past the highest picture the flow had asked for
        std::size_t finishedBefore;  // decodes finished when it started
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CString> paths;
    std::vector<std::string> handed;
    std::vector<Start> starts;
    std::size_t finished = 0;
    std::size_t takesBegun = 0;
    std::thread::id flow;
    bool stallFlow = false;
    bool stalled = false;
    bool released = false;
    bool holdFirstBlock = false;
    bool anotherAsked = false;
    bool heldInVain = false;
};
std::unique_ptr<DecodeWatch> g_watch;

struct WatchedTurn {
    JpegBlockAllocator allocate;
    void* context;
    std::size_t index;
};

PackedDib AllocateWatched(void* context, DWORD width, DWORD height, WORD bitCount)
{
    auto* turn = static_cast<WatchedTurn*>(context);
    DecodeWatch& watch = *g_watch;
    {
        std::unique_lock<std::mutex> lock(watch.mutex);
        if (watch.holdFirstBlock && turn->index == 0) {
            watch.heldInVain = !watch.changed.wait_for(lock, std::chrono::seconds(20), [&] { return watch.anotherAsked; });
        } else if (watch.holdFirstBlock) {
            watch.anotherAsked = true;
            watch.changed.notify_all();
        }
    }
    PackedDib dib = turn->allocate(turn->context, width, height, bitCount);
    std::unique_lock<std::mutex> lock(watch.mutex);
    if (watch.stallFlow && std::this_thread::get_id() != watch.flow) {
        // A worker waits for the flow to stall first, so that the flow always finds a
        // picture to decode itself.
        watch.changed.wait(lock, [&] { return watch.stalled; });
    } else if (watch.stallFlow && !watch.stalled) {
        watch.stalled = true;
        watch.changed.notify_all();
        watch.changed.wait(lock, [&] { return watch.released; });
    }
    return dib;
}

PackedDib DecodeWatched(const char* path, JpegFailure* failure, JpegBlockAllocator allocate, void* context)
{
    DecodeWatch& watch = *g_watch;
    WatchedTurn turn{allocate, context, 0};
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.handed.emplace_back(path);
        turn.index = static_cast<std::size_t>(std::find(watch.paths.begin(), watch.paths.end(), path) - watch.paths.begin());
        watch.starts.push_back({turn.index, watch.takesBegun, watch.finished});
    }
    PackedDib dib = DecodeJpegQuietly(path, failure, &AllocateWatched, &turn);
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        ++watch.finished;
    }
    watch.changed.notify_all();
    return dib;
}

class DecodeAheadTest : public ::testing::Test {
protected:
    void TearDown() override { g_watch.reset(); }

    std::vector<CString> WritePictures(int count)
    {
        std::vector<CString> paths;
        for (int i = 0; i < count; ++i) {
            fixture::JpegSpec recipe;
            recipe.width = 64;
            recipe.height = 48;
            recipe.seed = i;
            const std::string path = m_folder.file("p" + std::to_string(i) + ".jpg");
            fixture::WriteFile(path, fixture::EncodeJpeg(recipe));
            paths.emplace_back(path);
        }
        return paths;
    }

    // A fresh watch over these paths, for the next CDecodeAhead (the last one's workers have
    // ended with it).
    static DecodeWatch& Watch(const std::vector<CString>& paths)
    {
        g_watch = std::make_unique<DecodeWatch>();
        g_watch->paths = paths;
        return *g_watch;
    }

    // Takes a picture as the flow, noting the take as begun before it starts.
    static PackedDib Take(CDecodeAhead& ahead, std::size_t index, JpegFailure* failure)
    {
        {
            std::lock_guard<std::mutex> lock(g_watch->mutex);
            g_watch->flow = std::this_thread::get_id();
            g_watch->takesBegun = std::max(g_watch->takesBegun, index + 1);
        }
        return ahead.Take(index, failure);
    }

    static bool WaitForFinished(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(g_watch->mutex);
        return g_watch->changed.wait_for(lock, std::chrono::seconds(20), [&] { return g_watch->finished >= count; });
    }

    // Every decode that started further ahead than the room allows: the workers' workers + 1
    // pictures from the next to take, the flow's own decode counting apart. While a take runs,
    // the next to take is one less than the takes begun, which this allows for.
    static std::vector<std::string> DecodesBeyondTheRoom(int workers)
    {
        std::lock_guard<std::mutex> lock(g_watch->mutex);
        std::vector<std::string> beyond;
        for (const DecodeWatch::Start& start : g_watch->starts) {
            if (start.index >= start.takesBegun + workers + 1)
                beyond.push_back("picture " + std::to_string(start.index) + " with " + std::to_string(start.takesBegun) + " takes begun");
        }
        return beyond;
    }

    fixture::TempDir m_folder;
};

// The workers fill the room they have (the number of workers plus one) and no more, however
// long the taker is away; each block taken makes room for exactly one more.
TEST_F(DecodeAheadTest, AtMostWorkersPlusOneBlocksWait)
{
    const std::vector<CString> paths = WritePictures(12);
    const SIZE_T base = GlobalLiveBlockCount();
    for (int workers : {1, 3}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        Watch(paths);
        std::vector<PackedDib> taken;
        {
            CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), workers, &DecodeWatched);
            for (std::size_t i = 0; i < 5; ++i) {
                ASSERT_TRUE(WaitForFinished(std::min(i + workers + 1, paths.size()))) << "the workers left room unfilled before take " << i;
                JpegFailure failure = JpegFailure::kNotRgb;
                taken.push_back(Take(ahead, i, &failure));
                ASSERT_NE(taken.back(), nullptr);
                EXPECT_EQ(failure, JpegFailure::kNone);
            }
        }
        EXPECT_EQ(DecodesBeyondTheRoom(workers), std::vector<std::string>{});
        EXPECT_EQ(GlobalLiveBlockCount(), base + taken.size()) << "the blocks nobody took are freed";
        for (PackedDib dib : taken)
            GlobalFree(dib);
    }
}

// Started with the program, before any flow takes a picture: the workers decode the first
// picture at once, even when it is the only one, and alone, and then fill their room.
TEST_F(DecodeAheadTest, StartedEarlyTheFirstPictureIsDecodedAloneWithoutATaker)
{
    struct Case {
        int pictures;
        int workers;
    };
    for (const Case row : {Case{1, 2}, Case{6, 3}}) {
        SCOPED_TRACE(std::to_string(row.pictures) + " pictures, " + std::to_string(row.workers) + " workers");
        const std::vector<CString> paths = WritePictures(row.pictures);
        Watch(paths);
        CDecodeAhead::Hooks hooks;
        hooks.startFirst = true;
        CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), row.workers, &DecodeWatched, hooks);
        const std::size_t room = std::min<std::size_t>(paths.size(), row.workers + 1);
        ASSERT_TRUE(WaitForFinished(room)) << "nothing decoded before a take";
        std::lock_guard<std::mutex> lock(g_watch->mutex);
        ASSERT_EQ(g_watch->starts.size(), room);
        EXPECT_EQ(g_watch->starts[0].index, 0u);
        for (std::size_t i = 1; i < g_watch->starts.size(); ++i)
            EXPECT_GE(g_watch->starts[i].finishedBefore, 1u) << "picture " << g_watch->starts[i].index << " began beside the first";
    }
}

// Blocks are made in file order whatever order the decodes reach their allocation in: the
// first picture's decode asks for its block only once another decode has asked for its own.
TEST_F(DecodeAheadTest, BlocksAreMadeInFileOrder)
{
    const std::vector<CString> paths = WritePictures(8);
    Watch(paths).holdFirstBlock = true;
    std::vector<std::uint64_t> serials;
    {
        CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), 3, &DecodeWatched);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            JpegFailure failure = JpegFailure::kNone;
            PackedDib dib = Take(ahead, i, &failure);
            ASSERT_NE(dib, nullptr);
            serials.push_back(GlobalBlockSerial(dib));
            GlobalFree(dib);
        }
    }
    EXPECT_FALSE(g_watch->heldInVain) << "no other decode asked for a block while the first one waited";
    EXPECT_TRUE(std::is_sorted(serials.begin(), serials.end())) << ::testing::PrintToString(serials);
}

// While the flow decodes a picture itself (whichever it reaches first), the workers go on
// filling their own room: the flow's picture is not counted against it.
TEST_F(DecodeAheadTest, TheFlowsOwnDecodeDoesNotHoldTheWorkersBack)
{
    const std::vector<CString> paths = WritePictures(6);
    const SIZE_T base = GlobalLiveBlockCount();
    DecodeWatch& watch = Watch(paths);
    watch.stallFlow = true;
    constexpr int kWorkers = 1;
    {
        CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), kWorkers, &DecodeWatched);
        PackedDib first = nullptr;
        std::thread flow([&] {
            JpegFailure failure = JpegFailure::kNone;
            first = Take(ahead, 0, &failure);
        });
        bool stalled = false;
        {
            std::unique_lock<std::mutex> lock(watch.mutex);
            stalled = watch.changed.wait_for(lock, std::chrono::seconds(20), [&] { return watch.stalled; });
        }
        EXPECT_TRUE(stalled) << "the flow never decoded a picture itself";
        // The flow's decode stalled, and the workers' room full beside it.
        if (stalled) {
            EXPECT_TRUE(WaitForFinished(kWorkers + 1));
        }
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.released = true;
        }
        watch.changed.notify_all();
        flow.join();
        ASSERT_NE(first, nullptr);
        GlobalFree(first);
    }
    EXPECT_EQ(DecodesBeyondTheRoom(kWorkers), std::vector<std::string>{});
    EXPECT_EQ(GlobalLiveBlockCount(), base);
}

// Paths not wanted are never handed to the decoder; a wanted picture the taker passes over is
// given up without holding back the blocks after it; taking it later gives nothing.
TEST_F(DecodeAheadTest, UnwantedAndPassedOverPicturesCostNothing)
{
    const std::vector<CString> paths = WritePictures(6);
    const std::vector<bool> wanted = {true, false, true, true, true, true};
    const SIZE_T base = GlobalLiveBlockCount();
    Watch(paths);
    {
        CDecodeAhead ahead(paths, wanted, 2, &DecodeWatched);
        JpegFailure failure = JpegFailure::kNone;
        PackedDib first = Take(ahead, 0, &failure);
        ASSERT_NE(first, nullptr);
        // The workers' room filled (2, 3 and 4), the flow passes over two decoded pictures.
        ASSERT_TRUE(WaitForFinished(4));
        PackedDib fifth = Take(ahead, 4, &failure);
        ASSERT_NE(fifth, nullptr);
        EXPECT_EQ(Take(ahead, 3, &failure), nullptr);
        PackedDib sixth = Take(ahead, 5, &failure);
        EXPECT_NE(sixth, nullptr);
        for (PackedDib dib : {first, fifth, sixth})
            GlobalFree(dib);
    }
    for (const std::string& path : g_watch->handed)
        EXPECT_NE(path, paths[1].str()) << "the unwanted picture was opened";
    EXPECT_EQ(g_watch->handed.size(), std::set<std::string>(g_watch->handed.begin(), g_watch->handed.end()).size())
        << "a picture was decoded twice";
    EXPECT_EQ(GlobalLiveBlockCount(), base);
}

}  // namespace
