// Many open and close cycles through the real open flow: every cycle gives back what it took.
#include "tests/support/app_fixture.h"
#include "tests/support/app_session.h"

#include <string>

namespace {

using EnduranceTest = fixture::AppTest;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

using fixture::ResidentKiB;

TEST_F(EnduranceTest, TwoHundredOpenAndCloseAllCyclesKeepBlocksAndResidentMemoryFlat)
{
    constexpr int kPictures = 20;
    constexpr int kCycles = 200;
    constexpr int kWarmUpCycles = 5;
    // What one cycle holds while its pictures are open: a 128 x 96 picture is a 37 KiB block
    // and a 48 KiB window surface. Losing only one picture's pair per cycle would grow the
    // process by about 16 MiB over the cycles after the warm-up, so 4 MiB catches it and
    // still leaves room for the C heap's and Qt's own bookkeeping settling down. Smaller
    // losses (a window record, a string) are the leak checker's to find.
    constexpr long kAllowanceKiB = 4 * 1024;

    for (int i = 0; i < kPictures; ++i)
        WriteJpeg("p" + std::to_string(100 + i) + ".jpg", 128, 96);
    const std::string first = m_pictures.file("p100.jpg");

    const SIZE_T blocks = GlobalLiveBlockCount();
    long warm = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        Open(first, true);
        ASSERT_EQ(g_imageWindows.size(), static_cast<std::size_t>(kPictures));
        ASSERT_EQ(View()->m_dibs.size(), static_cast<std::size_t>(kPictures));
        Frame()->OnCloseAll();
        PumpMessages();
        ASSERT_TRUE(g_imageWindows.empty());
        ASSERT_EQ(GlobalLiveBlockCount(), blocks);
        if (cycle + 1 == kWarmUpCycles)
            warm = ResidentKiB();
    }
    const long last = ResidentKiB();
    RecordProperty("resident_after_warm_up_kib", std::to_string(warm));
    RecordProperty("resident_at_end_kib", std::to_string(last));
    ASSERT_GT(warm, 0) << "no VmRSS in /proc/self/status";
    // AddressSanitizer keeps freed memory in quarantine and its own shadow grows with it, so
    // the resident size says nothing there; LeakSanitizer judges the same cycles instead.
    if (!kAddressSanitizer) {
        EXPECT_LE(last - warm, kAllowanceKiB) << "resident " << warm << " KiB after the warm-up, " << last << " KiB at the end";
    }
}

}  // namespace
