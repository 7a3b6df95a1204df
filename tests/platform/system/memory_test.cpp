#include "platform/system/memory.h"
#include "platform/system/memory_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Ties the process-wide limit to a scope. The destructor also runs when an ASSERT returns early;
// otherwise the limit would leak into later tests that expect the machine's own figure. Zero means
// no testing limit.
struct LimitGuard {
    explicit LimitGuard(SIZE_T bytes) { SetGlobalMemoryLimitForTesting(bytes); }
    ~LimitGuard() { SetGlobalMemoryLimitForTesting(0); }
};

bool AllZero(const void* data, SIZE_T size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (SIZE_T i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

class GlobalMemorySizes : public ::testing::TestWithParam<SIZE_T> {};

TEST_P(GlobalMemorySizes, ZeroFilledBlockKeepsItsSizeAndLockCount)
{
    const SIZE_T size = GetParam();
    SIZE_T liveBefore = GlobalLiveBlockCount();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), size);
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore + 1);

    void* first = GlobalLock(block);
    ASSERT_NE(first, nullptr);
    // Must come before the memset, which destroys the evidence of zero filling.
    EXPECT_TRUE(AllZero(first, size));
    std::memset(first, 0xAB, size);  // every byte must be writable
    void* second = GlobalLock(block);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlobalLockCount(block), 2u);
    EXPECT_EQ(GlobalUnlock(block), TRUE);   // still locked once
    EXPECT_EQ(GlobalUnlock(block), FALSE);  // now unlocked
    EXPECT_EQ(GlobalUnlock(block), FALSE);  // not locked: nothing to undo
    // The third unlock must not take the count below zero: it goes 2, 1, 0 and stays 0.
    EXPECT_EQ(GlobalLockCount(block), 0u);

    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore);
}

// Heap blocks, the largest heap block, and mapped blocks on and off a huge-page boundary.
INSTANTIATE_TEST_SUITE_P(SmallAndLarge, GlobalMemorySizes,
    ::testing::Values(SIZE_T{1}, SIZE_T{44}, kGlobalLargeBlockBytes - 1, kGlobalLargeBlockBytes,
        SIZE_T{36} << 20, (SIZE_T{6} << 20) + 12345));

TEST(GlobalMemory, LargeBlocksStartOnAHugePageBoundary)
{
    HGLOBAL block = GlobalAlloc(GHND, SIZE_T{8} << 20);
    ASSERT_NE(block, nullptr);
    auto address = reinterpret_cast<std::uintptr_t>(GlobalLock(block));
    // The remainder is the distance past a 2 MiB boundary: a block placed 1 MiB beyond one would
    // give 1048576 here.
    EXPECT_EQ(address % (SIZE_T{2} << 20), 0u);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(GlobalMemory, RefusesWhatTheMachineCannotBack)
{
    LimitGuard limit(SIZE_T{16} << 20);
    SIZE_T liveBefore = GlobalLiveBlockCount();
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{17} << 20), nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore);
    // 15 MiB fits under the 16 MiB limit only if the refused 17 MiB was not charged.
    HGLOBAL fits = GlobalAlloc(GHND, SIZE_T{15} << 20);
    EXPECT_NE(fits, nullptr);
    GlobalFree(fits);
}

// What is promised and not yet taken counts against every later judgement, and a block once
// made counts as taken.
TEST(GlobalMemory, PromisesAndLiveBlocksComeOffWhatIsFree)
{
    const SIZE_T mib = SIZE_T{1} << 20;
    LimitGuard limit(20 * mib);
    // The exact figures below hold only when no earlier promise is outstanding.
    ASSERT_EQ(GlobalPromisedBytes(), 0u);
    EXPECT_EQ(GlobalAvailableBytes(), 20 * mib);
    ASSERT_TRUE(GlobalPromiseMemory(8 * mib));
    EXPECT_EQ(GlobalAvailableBytes(), 12 * mib);
    // 13 MiB is below the limit of 20 but above the 12 left after the promise of 8, so both a
    // further promise and an allocation of that size must fail.
    EXPECT_FALSE(GlobalPromiseMemory(13 * mib)) << "judged with the promise before it";
    EXPECT_EQ(GlobalAlloc(GHND, 13 * mib), nullptr);
    HGLOBAL block = GlobalAlloc(GHND, 10 * mib);
    ASSERT_NE(block, nullptr);
    // 20 less the promised 8 and the live 10 leaves 2, so the promise of 3 is refused until the 8
    // are withdrawn and 10 are free again.
    EXPECT_EQ(GlobalAvailableBytes(), 2 * mib);
    EXPECT_FALSE(GlobalPromiseMemory(3 * mib));
    // A withdrawal names its byte count, so it has to match the promise it undoes; the final
    // checks for 20 MiB free and nothing promised depend on that.
    GlobalWithdrawPromise(8 * mib);
    EXPECT_TRUE(GlobalPromiseMemory(3 * mib));
    GlobalWithdrawPromise(3 * mib);
    GlobalFree(block);
    EXPECT_EQ(GlobalAvailableBytes(), 20 * mib);
    EXPECT_EQ(GlobalPromisedBytes(), 0u);
}

// Whether a block is shared is asked once the block is judged to fit, before it is made, so
// that what the choice promises besides is judged after the block; a refused block asks
// nothing.
TEST(GlobalMemory, AShareChoiceIsAskedForEachBlockThatFitsAndWhatItPromisesComesAfter)
{
    const SIZE_T mib = SIZE_T{1} << 20;
    struct Choice {
        BOOL share;
        std::vector<SIZE_T> asked;
        static BOOL Ask(void* context, SIZE_T bytes)
        {
            auto* self = static_cast<Choice*>(context);
            self->asked.push_back(bytes);
            // As a picture's copy elsewhere is promised: only with a large block.
            if (bytes >= (SIZE_T{1} << 20)) {
                EXPECT_TRUE(GlobalPromiseMemory(SIZE_T{4} << 20)) << "the block is not counted before it is made";
            }
            return self->share;
        }
    };
    for (BOOL share : {TRUE, FALSE}) {
        SCOPED_TRACE(share ? "shared" : "private");
        LimitGuard limit(20 * mib);
        Choice choice{share, {}};
        HGLOBAL large = nullptr;
        HGLOBAL small = nullptr;
        {
            CGlobalShareChoice asking(&Choice::Ask, &choice);
            EXPECT_EQ(GlobalAlloc(GHND, 21 * mib), nullptr);
            large = GlobalAlloc(GHND, 18 * mib);
            GlobalWithdrawPromise(4 * mib);
            small = GlobalAlloc(GHND, 1024);
        }
        ASSERT_NE(large, nullptr) << "not judged again with its own choice's promise";
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(choice.asked, (std::vector<SIZE_T>{18 * mib, 1024}));
        for (HGLOBAL block : {large, small}) {
            const int file = GlobalTakeShareFile(block);
            EXPECT_EQ(file >= 0, share == TRUE);
            if (file >= 0)
                close(file);
            GlobalFree(block);
        }
        // Once the choice is gone, blocks are private again.
        HGLOBAL after = GlobalAlloc(GHND, 1024);
        EXPECT_EQ(GlobalTakeShareFile(after), -1);
        GlobalFree(after);
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
    }
}

// Without a limit of its own the platform leaves the desktop the larger of 256 MiB and 3 % of
// the machine's memory.
TEST(GlobalMemory, TheMachinesFigureKeepsAMarginForTheDesktop)
{
    unsigned long long availableKib = 0;
    unsigned long long totalKib = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        // Both patterns are tried on each line; a line with another label fails on the literal
        // text and leaves the variable as it was.
        std::sscanf(line.c_str(), "MemAvailable: %llu kB", &availableKib);
        std::sscanf(line.c_str(), "MemTotal: %llu kB", &totalKib);
    }
    ASSERT_GT(totalKib, 0u);
    // The two terms meet near 8.3 GiB of total memory: a 16 GiB machine keeps about 491 MiB, a 4
    // GiB machine keeps 256 MiB.
    const SIZE_T margin = std::max<SIZE_T>(SIZE_T{256} << 20, static_cast<SIZE_T>(totalKib) * 1024 / 100 * 3);
    const SIZE_T figure = GlobalAvailableBytes();
    // Read a moment apart, and other programs run: a few MiB of slack either way.
    const SIZE_T slack = SIZE_T{64} << 20;
    EXPECT_LE(figure, static_cast<SIZE_T>(availableKib) * 1024 - margin + slack);
    // A cgroup may allow less than the machine has free, so the lower bound is the smaller of the
    // two. With no cgroup limit the room is SIZE_MAX and the machine's figure decides. Slack is
    // added on the left because subtracting it on the right could wrap below zero.
    EXPECT_GE(figure + slack, std::min(static_cast<SIZE_T>(availableKib) * 1024 - margin, CgroupMemoryRoom()));
}

// The cgroup limits are read from the process's own cgroup up to its hierarchy's root, for
// both cgroup versions, with fixture files standing in for /proc and /sys.
class CgroupRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tessella-cgroup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Creates missing parent directories and replaces an existing file, which lets a test tighten
    // a limit halfway through.
    void Write(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = m_root + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before anything reads it.
        std::ofstream(path) << text;
    }
    // Writes both fixture files anew for each call. Mount lines are written with ROOT as a
    // placeholder, since the directory's name is known only at run time: ROOT/cg2 becomes the
    // temporary directory followed by /cg2.
    SIZE_T Room(const std::string& cgroup, const std::string& mounts)
    {
        Write("proc/cgroup", cgroup);
        std::string lines;
        std::size_t at = 0;
        // Skips the four letters of each match; the text after the last one is appended below.
        for (std::size_t found; (found = mounts.find("ROOT", at)) != std::string::npos; at = found + 4)
            lines += mounts.substr(at, found - at) + m_root;
        lines += mounts.substr(at);
        Write("proc/mountinfo", lines);
        return CgroupMemoryRoom(m_root + "/proc/cgroup", m_root + "/proc/mountinfo");
    }

    std::string m_root;
};

TEST_F(CgroupRoom, VersionTwoTakesTheTightestLimitOnTheWayUp)
{
    Write("cg2/memory.max", "max\n");  // the root has none
    Write("cg2/user.slice/memory.max", "1000000\n");
    Write("cg2/user.slice/memory.current", "400000\n");
    Write("cg2/user.slice/app.scope/memory.max", "max\n");
    Write("cg2/user.slice/app.scope/memory.current", "100000\n");
    const std::string mounts = "25 1 0:22 / /proc rw - proc proc rw\n30 20 0:26 / ROOT/cg2 rw,nosuid - cgroup2 cgroup2 rw\n";
    // 1000000 less 400000 in user.slice; app.scope says max, so its own usage does not matter.
    EXPECT_EQ(Room("0::/user.slice/app.scope\n", mounts), 600000u);
    Write("cg2/user.slice/app.scope/memory.max", "300000\n");
    // The inner cgroup now leaves 300000 less 100000, tighter than the 600000 above it.
    EXPECT_EQ(Room("0::/user.slice/app.scope\n", mounts), 200000u);
}

TEST_F(CgroupRoom, VersionOneIsFoundThroughItsMemoryController)
{
    Write("memory/process_api/x/memory.limit_in_bytes", "9223372036854771712\n");  // no limit
    Write("memory/process_api/x/memory.usage_in_bytes", "5000\n");
    Write("memory/process_api/memory.limit_in_bytes", "2000000\n");
    Write("memory/process_api/memory.usage_in_bytes", "500000\n");
    Write("cpu/process_api/x/memory.limit_in_bytes", "10\n");  // another controller's tree
    const std::string mounts =
        "32 31 0:29 / ROOT/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "35 31 0:32 / ROOT/memory rw,relatime - cgroup cgroup rw,memory\n"
        "41 31 0:38 / ROOT/unified rw,relatime - cgroup2 cgroup2 rw\n";
    // The parent decides with 2000000 less 500000. Reading the cpu tree instead could give no more
    // than 10.
    EXPECT_EQ(Room("5:cpu:/process_api/x\n4:memory:/process_api/x\n0::/\n", mounts), 1500000u);
    EXPECT_EQ(Room("4:cpuacct,memory:/process_api/x\n", mounts), 1500000u) << "controllers named together";
}

TEST_F(CgroupRoom, AContainersMountShowsItsOwnCgroupAsTheRoot)
{
    // Both cases below expect 3000 less 1000, read at the mount point itself.
    Write("cg2/memory.max", "3000\n");
    Write("cg2/memory.current", "1000\n");
    // The cgroup's path is the host's; the mount shows that cgroup itself.
    EXPECT_EQ(Room("0::/docker/abc\n", "30 20 0:26 /docker/abc ROOT/cg2 rw - cgroup2 cgroup2 rw\n"), 2000u);
    // A path this mount does not show at all: its root is the nearest thing to go by.
    EXPECT_EQ(Room("0::/elsewhere\n", "30 20 0:26 / ROOT/cg2 rw - cgroup2 cgroup2 rw\n"), 2000u);
}

TEST_F(CgroupRoom, NoLimitOrNoCgroupMeansNoRoomLimit)
{
    Write("cg2/a/memory.max", "max\n");
    Write("cg2/a/memory.current", "7\n");
    // Without a limit the usage of 7 is not subtracted: the result is exactly SIZE_MAX.
    EXPECT_EQ(Room("0::/a\n", "30 20 0:26 / ROOT/cg2 rw - cgroup2 cgroup2 rw\n"), SIZE_MAX);
    EXPECT_EQ(Room("", ""), SIZE_MAX);
    // Malformed lines count as no limit rather than as an error or a room of zero.
    EXPECT_EQ(Room("garbage\n0:\n", "nonsense line\n"), SIZE_MAX);
}

TEST(GlobalMemory, RefusesAnImpossibleSizeWithoutALimit)
{
    // So close to SIZE_MAX that adding a header or rounding up could wrap to a small size; 1 PiB
    // below does not wrap and must be refused for its size alone.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX - 100), nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{1} << 50), nullptr);
}

TEST(GlobalMemory, NullAndEmptyHandles)
{
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalUnlock(nullptr), FALSE);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);

    // A block of zero bytes has a real handle but no address to lock, and the handle still has to
    // be freed.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, ABlocksNumberIsNeverGivenAgain)
{
    std::vector<std::uint64_t> seen;
    for (int round = 0; round < 50; ++round) {
        // Even rounds take a large block and odd rounds 64 bytes, so serials must stay distinct
        // across both kinds.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, round % 2 ? 64 : kGlobalLargeBlockBytes);
        ASSERT_NE(block, nullptr);
        const std::uint64_t serial = GlobalBlockSerial(block);
        EXPECT_NE(serial, 0u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), serial), 0) << "round " << round;
        seen.push_back(serial);
        GlobalFree(block);  // the next block may well get this handle back
    }
    // Zero is the answer for no block, which is why a live block's serial must differ from it.
    EXPECT_EQ(GlobalBlockSerial(nullptr), 0u);
}

}  // namespace
