#include "image/exif.h"
#include "tests/support/jpeg_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Pictures are decoded on worker threads: each read keeps to its own memory allowance, so
// reads running at once neither share nor use up one another's.
TEST(ExifOrientation, ReadsOnSeveralThreadsAtOnceEachGiveTheirOwnBlocksValue)
{
    constexpr int kThreads = 4;
    constexpr int kReads = 20000;
    std::atomic<int> wrong{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &start] {
            const int value = 2 * (t + 1);
            const std::vector<std::uint8_t> segment = fixture::ExifOrientationSegment(value, t % 2 == 0);
            start.arrive_and_wait();
            for (int i = 0; i < kReads; ++i) {
                if (ExifOrientation(segment.data(), segment.size()) != value)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0) << "reads out of " << kThreads * kReads;
}

}  // namespace
