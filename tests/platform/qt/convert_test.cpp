// Device and logical pixels at the ratios screens use: every device size a window asks for
// is made at least that large and no larger than it must be, and points and areas survive
// the trip through Qt's coordinates.
#include "platform/qt/convert_internal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kRatios[] = {1.0, 1.25, 1.5, 1.75, 2.0, 3.0};

TEST(DevicePixelsTest, EverySizeIsMadeAtLeastAsLargeAndNoLargerThanItMustBe)
{
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        int failures = 0;
        for (int device = 1; device <= 4000 && failures < 5; ++device) {
            const int logical = ToLogicalSize(device, ratio);
            if (ToDevice(logical, ratio) < device || (logical > 1 && ToDevice(logical - 1, ratio) >= device)) {
                ADD_FAILURE() << device << " device pixels became " << logical << " logical";
                ++failures;
            }
        }
    }
}

// A window manager that sizes a top-level window in Qt's steps (2 device pixels at 1.5 and at
// 2) rounds down: the window must still hold every pixel asked for, and at most a step more.
TEST(DevicePixelsTest, ATopLevelWindowRoundedDownToTheWindowManagersStepStillHoldsItsSize)
{
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const int step = std::max(1, ToDevice(1, ratio));
        for (int device = 1; device <= 3000; ++device) {
            const int made = ToDevice(ToLogicalWindowSize(device, ratio), ratio) / step * step;
            ASSERT_GE(made, device) << device;
            ASSERT_LE(made, device + step) << device;
        }
    }
}

TEST(DevicePixelsTest, APositionLandsOnTheNearestPixelQtCanMake)
{
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        for (int device = -300; device <= 3000; ++device) {
            // Qt puts a logical position at every ratio-th pixel: half of that is the most it misses by.
            ASSERT_LE(std::abs(ToDevice(ToLogicalPosition(device, ratio), ratio) - device), static_cast<int>(std::ceil(ratio / 2)))
                << device;
        }
        // Where Qt can make the position exactly, it is made exactly.
        for (int logical = -100; logical <= 2000; ++logical)
            ASSERT_EQ(ToLogicalPosition(ToDevice(logical, ratio), ratio), logical) << logical;
    }
}

TEST(DevicePixelsTest, APointTakesTheTripThroughQtAndBack)
{
    for (double ratio : kRatios) {
        SCOPED_TRACE(ratio);
        for (int x = 0; x < 600; ++x) {
            const POINT device{x, 599 - x};
            const POINT back = ToDevicePoint(ToLogicalPoint(device, ratio), ratio);
            ASSERT_EQ(back.x, device.x);
            ASSERT_EQ(back.y, device.y);
        }
    }
}

TEST(DevicePixelsTest, AnAreaAskedOfQtCoversEveryPixelOfIt)
{
    const RECT areas[] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {3, 5, 601, 401}, {599, 0, 601, 1}, {0, 0, 1920, 1080}};
    for (double ratio : kRatios) {
        for (const RECT& area : areas) {
            SCOPED_TRACE(::testing::Message() << ratio << ": " << area.left << "," << area.top << " " << area.right << "," << area.bottom);
            const RECT covered = DeviceArea(LogicalArea(area, ratio), ratio);
            EXPECT_LE(covered.left, area.left);
            EXPECT_LE(covered.top, area.top);
            EXPECT_GE(covered.right, area.right);
            EXPECT_GE(covered.bottom, area.bottom);
            // ... and no more than the logical pixels it touches.
            EXPECT_LE(covered.right - covered.left, area.right - area.left + 2 * static_cast<int>(std::ceil(ratio)));
        }
    }
    EXPECT_TRUE(LogicalArea(RECT{5, 5, 5, 9}, 2.0).isEmpty());
}

}  // namespace
