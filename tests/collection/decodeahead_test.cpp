// Decoding ahead on worker threads: the open flow must show the same windows, blocks and
// messages in the same order as when it decodes one picture after another itself, keep at
// most a few decoded blocks waiting, and leave nothing behind.
#include "collection/decodeahead.h"
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"
#include "res/resource.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

namespace {

using fixture::PictureWindowTitles;

class WorkersGuard {
public:
    explicit WorkersGuard(int workers) { setenv("TESSELLA_DECODE_WORKERS", std::to_string(workers).c_str(), 1); }
    ~WorkersGuard() { unsetenv("TESSELLA_DECODE_WORKERS"); }
};

class MemoryLimitGuard {
public:
    explicit MemoryLimitGuard(SIZE_T bytes) { SetGlobalMemoryLimitForTesting(bytes); }
    ~MemoryLimitGuard() { SetGlobalMemoryLimitForTesting(0); }
};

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
    };
    const Case cases[] = {
        {"good pictures of several sizes",
         [this](const std::string& f) {
             for (int i = 0; i < 9; ++i)
                 WriteJpeg(f + "p" + std::to_string(i) + ".jpg", 8 + 13 * i, 40 - 3 * i);
         }},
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

class DecodeAheadTest : public ::testing::Test {
protected:
    std::vector<CString> WritePictures(int count, int width = 64, int height = 48)
    {
        std::vector<CString> paths;
        for (int i = 0; i < count; ++i) {
            fixture::JpegSpec recipe;
            recipe.width = width;
            recipe.height = height;
            recipe.seed = i;
            const std::string path = m_folder.file("p" + std::to_string(i) + ".jpg");
            fixture::WriteFile(path, fixture::EncodeJpeg(recipe));
            paths.emplace_back(path);
        }
        return paths;
    }

    // Waits, checking at every look, until the live blocks reach a count; false if they go
    // past it or never get there.
    static ::testing::AssertionResult BlocksReach(SIZE_T expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const SIZE_T live = GlobalLiveBlockCount();
            if (live > expected)
                return ::testing::AssertionFailure() << live << " live blocks, at most " << expected << " allowed";
            if (live == expected)
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "only " << live << " live blocks, " << expected << " expected";
            std::this_thread::yield();
        }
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
        std::vector<PackedDib> taken;
        {
            CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), workers);
            ASSERT_TRUE(BlocksReach(base + workers + 1));
            for (std::size_t i = 0; i < 5; ++i) {
                JpegFailure failure = JpegFailure::kNotRgb;
                taken.push_back(ahead.Take(i, &failure));
                ASSERT_NE(taken.back(), nullptr);
                EXPECT_EQ(failure, JpegFailure::kNone);
                const SIZE_T waiting = std::min<SIZE_T>(workers + 1, paths.size() - taken.size());
                ASSERT_TRUE(BlocksReach(base + taken.size() + waiting));
            }
        }
        EXPECT_EQ(GlobalLiveBlockCount(), base + taken.size()) << "the blocks nobody took are freed";
        for (PackedDib dib : taken)
            GlobalFree(dib);
    }
}

// A decoder that stalls the flow's first decode once its block is made, until released; the
// workers' decodes wait, their blocks made, until the flow has stalled.
struct FlowStall {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::thread::id> flow{};
    bool stalled = false;
    bool released = false;
};
FlowStall g_stall;

struct StallingTurn {
    JpegBlockAllocator allocate;
    void* context;
};

PackedDib AllocateThenStallTheFlow(void* context, DWORD width, DWORD height, WORD bitCount)
{
    auto* turn = static_cast<StallingTurn*>(context);
    PackedDib dib = turn->allocate(turn->context, width, height, bitCount);
    std::unique_lock<std::mutex> lock(g_stall.mutex);
    if (std::this_thread::get_id() != g_stall.flow.load()) {
        // A worker waits for the flow to stall first, so that the flow always finds a
        // picture to decode itself.
        g_stall.changed.wait(lock, [] { return g_stall.stalled; });
    } else if (!g_stall.stalled) {
        g_stall.stalled = true;
        g_stall.changed.notify_all();
        g_stall.changed.wait(lock, [] { return g_stall.released; });
    }
    return dib;
}

PackedDib DecodeStallingTheFlow(const char* path, JpegFailure* failure, JpegBlockAllocator allocate, void* context)
{
    StallingTurn turn{allocate, context};
    return DecodeJpegQuietly(path, failure, &AllocateThenStallTheFlow, &turn);
}

// While the flow decodes a picture itself (whichever it reaches first), the workers go on
// filling their own room: the flow's picture is not counted against it.
TEST_F(DecodeAheadTest, TheFlowsOwnDecodeDoesNotHoldTheWorkersBack)
{
    const std::vector<CString> paths = WritePictures(6);
    const SIZE_T base = GlobalLiveBlockCount();
    g_stall.stalled = g_stall.released = false;
    {
        constexpr int kWorkers = 1;
        CDecodeAhead ahead(paths, std::vector<bool>(paths.size(), true), kWorkers, &DecodeStallingTheFlow);
        PackedDib first = nullptr;
        std::thread flow([&] {
            g_stall.flow = std::this_thread::get_id();
            JpegFailure failure = JpegFailure::kNone;
            first = ahead.Take(0, &failure);
        });
        bool stalled = false;
        {
            std::unique_lock<std::mutex> lock(g_stall.mutex);
            stalled = g_stall.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_stall.stalled; });
        }
        EXPECT_TRUE(stalled) << "the flow never decoded a picture itself";
        // The flow's stalled block, and the workers' room full beside it.
        if (stalled) {
            EXPECT_TRUE(BlocksReach(base + 1 + kWorkers + 1));
        }
        {
            std::lock_guard<std::mutex> lock(g_stall.mutex);
            g_stall.released = true;
        }
        g_stall.changed.notify_all();
        flow.join();
        ASSERT_NE(first, nullptr);
        GlobalFree(first);
    }
    EXPECT_EQ(GlobalLiveBlockCount(), base);
}

// Paths not wanted are never opened; a wanted picture the taker passes over is given up
// without holding back the blocks after it; taking it later gives nothing.
TEST_F(DecodeAheadTest, UnwantedAndPassedOverPicturesCostNothing)
{
    std::vector<CString> paths = WritePictures(6);
    paths[1] = CString(m_folder.file("never-written.jpg").c_str());
    const std::vector<bool> wanted = {true, false, true, true, true, true};
    const SIZE_T base = GlobalLiveBlockCount();
    {
        CDecodeAhead ahead(paths, wanted, 2);
        JpegFailure failure = JpegFailure::kNone;
        PackedDib first = ahead.Take(0, &failure);
        ASSERT_NE(first, nullptr);
        PackedDib fifth = ahead.Take(4, &failure);  // 2 and 3 passed over
        ASSERT_NE(fifth, nullptr);
        EXPECT_EQ(ahead.Take(3, &failure), nullptr);
        PackedDib sixth = ahead.Take(5, &failure);
        EXPECT_NE(sixth, nullptr);
        for (PackedDib dib : {first, fifth, sixth})
            GlobalFree(dib);
    }
    EXPECT_EQ(GlobalLiveBlockCount(), base);
}

}  // namespace
