#include "res/artwork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

struct ArtCase {
    const char* name;
    const IndexedArt* art;
    int width;
    int height;
    bool isIcon;        // icons may use '.' and keep their corners transparent; the toolbar may not
    int cellWidth;      // the art is cells of this width side by side, each of which must draw something
};

void PrintTo(const ArtCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArtworkCases : public ::testing::TestWithParam<ArtCase> {};

bool IsPaletteIndex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

TEST_P(ArtworkCases, RowsAreWellFormed)
{
    const ArtCase& c = GetParam();
    const IndexedArt& art = *c.art;
    ASSERT_EQ(art.width, c.width);
    ASSERT_EQ(art.height, c.height);
    ASSERT_NE(art.rows, nullptr);

    std::string drawn(art.width / c.cellWidth, '\0');
    for (int y = 0; y < art.height; ++y) {
        const char* row = art.rows[y];
        ASSERT_NE(row, nullptr) << "row " << y;
        // Bounded, so that a missing terminator cannot run past a short table.
        ASSERT_EQ(strnlen(row, art.width + 1), static_cast<std::size_t>(art.width)) << "row " << y;
        for (int x = 0; x < art.width; ++x) {
            char pixel = row[x];
            bool allowed = IsPaletteIndex(pixel) || (c.isIcon && pixel == '.');
            EXPECT_TRUE(allowed) << "'" << pixel << "' at " << x << "," << y;
            bool background = c.isIcon ? pixel == '.' : pixel == '7';
            if (!background)
                drawn[x / c.cellWidth] = 1;
        }
    }
    for (std::size_t cell = 0; cell < drawn.size(); ++cell)
        EXPECT_TRUE(drawn[cell]) << "image " << cell << " is empty";

    if (c.isIcon) {
        int last = art.width - 1;
        int bottom = art.height - 1;
        EXPECT_EQ(art.rows[0][0], '.');
        EXPECT_EQ(art.rows[0][last], '.');
        EXPECT_EQ(art.rows[bottom][0], '.');
        EXPECT_EQ(art.rows[bottom][last], '.');
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ArtworkCases, ::testing::Values(
    ArtCase{"Toolbar128", &kToolbarArt128, 112, 15, false, 16},
    ArtCase{"Icon130Large", &kIconArt130Large, 32, 32, true, 32},
    ArtCase{"Icon130Small", &kIconArt130Small, 16, 16, true, 16}),
    [](const ::testing::TestParamInfo<ArtCase>& info) { return std::string(info.param.name); });

// The table is stored blue first, as a DIB colour table is; a swapped channel would turn every
// red into blue.
TEST(ArtPalette, HoldsTheStandardSixteenColoursInDibOrder)
{
    const DWORD rgb[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD& q = kArtPalette[i];
        EXPECT_EQ(q.rgbRed, (rgb[i] >> 16) & 0xFF) << "index " << i;
        EXPECT_EQ(q.rgbGreen, (rgb[i] >> 8) & 0xFF) << "index " << i;
        EXPECT_EQ(q.rgbBlue, rgb[i] & 0xFF) << "index " << i;
        EXPECT_EQ(q.rgbReserved, 0) << "index " << i;
    }
}

} // namespace
