#include "platform/system/memory.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>

#include <cstdint>
#include <cstring>

namespace {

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
    EXPECT_TRUE(AllZero(first, size));
    std::memset(first, 0xAB, size);  // every byte must be writable
    void* second = GlobalLock(block);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlobalLockCount(block), 2u);
    EXPECT_EQ(GlobalUnlock(block), TRUE);   // still locked once
    EXPECT_EQ(GlobalUnlock(block), FALSE);  // now unlocked
    EXPECT_EQ(GlobalUnlock(block), FALSE);  // not locked: nothing to undo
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
    HGLOBAL fits = GlobalAlloc(GHND, SIZE_T{15} << 20);
    EXPECT_NE(fits, nullptr);
    GlobalFree(fits);
}

TEST(GlobalMemory, RefusesAnImpossibleSizeWithoutALimit)
{
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX - 100), nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{1} << 50), nullptr);
}

TEST(GlobalMemory, NullAndEmptyHandles)
{
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalUnlock(nullptr), FALSE);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);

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
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, round % 2 ? 64 : kGlobalLargeBlockBytes);
        ASSERT_NE(block, nullptr);
        const std::uint64_t serial = GlobalBlockSerial(block);
        EXPECT_NE(serial, 0u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), serial), 0) << "round " << round;
        seen.push_back(serial);
        GlobalFree(block);  // the next block may well get this handle back
    }
    EXPECT_EQ(GlobalBlockSerial(nullptr), 0u);
}

}  // namespace
