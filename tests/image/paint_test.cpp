/*
 * Checks PaintPackedDib and MakeDibPalette against pictures whose pixels can be worked out from
 * their position. The helpers build a movable global block with known contents, a test paints it
 * onto a RasterSurface filled with one background colour, and the pixels read back are compared
 * with the same formula that filled the block. Around the drawing, the tests also watch state that
 * must not leak: the block's lock count, the number of live global blocks and the palette selected
 * in the device context. Blocks that are null, refused or shorter than their header claims must
 * give 0 or FALSE and leave that state as it was.
 */
#include "image/paint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Must differ from the picture pixels it is compared with. CoordinatePixel gives this value only
// at column 32, row 304, and no picture here reaches row 304.
constexpr std::uint32_t kBackground = 0xFF102030;

// Every pixel of a 24-bit picture names its own column and row (counted from the top):
// green holds the low 8 bits of the column, blue the low 8 bits of the row, red the high bits.
std::uint32_t CoordinatePixel(int x, int y)
{
    // Four high bits for each coordinate, so columns and rows up to 4095 stay distinct. Column
    // 300, row 2 gives red 1, green 44, blue 2, and ColumnOf turns that back into 1 * 256 + 44 =
    // 300.
    const std::uint32_t red = ((x >> 8) & 15) | (((y >> 8) & 15) << 4);
    return 0xFF000000u | red << 16 | (x & 255) << 8 | (y & 255);
}
int ColumnOf(std::uint32_t pixel) { return ((pixel >> 8) & 255) | ((pixel >> 16) & 15) << 8; }
int RowOf(std::uint32_t pixel) { return (pixel & 255) | ((pixel >> 20) & 15) << 8; }

// The caller owns the block and must free it. It comes back unlocked, which the later checks for a
// lock count of 0 rely on.
PackedDib CoordinateDib(int width, int height)
{
    PackedDib dib = AllocBlankDib(width, height, 24);
    auto* header = static_cast<BYTE*>(GlobalLock(dib));
    BYTE* pixels = DibHeaderPixels(header);
    const DWORD stride = DibStride(width, 24);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so row 0 of the picture is the last one in memory. Stepping
        // by the stride rather than 3 * width skips the padding at the end of each row.
        BYTE* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = CoordinatePixel(x, y);
            // The bytes go in as blue, green, red; the top byte of the pixel has no place in a
            // 24-bit picture and is dropped.
            row[3 * x] = static_cast<BYTE>(pixel);
            row[3 * x + 1] = static_cast<BYTE>(pixel >> 8);
            row[3 * x + 2] = static_cast<BYTE>(pixel >> 16);
        }
    }
    GlobalUnlock(dib);
    return dib;
}

// An 8-bit picture with a full 256-entry table in either header form; pixel (x, y) is index
// (x + 3y) mod 256, and entry i is red 255 - i, green i * 7, blue i.
enum class Form { Info, Core };

PackedDib IndexedDib(Form form, int width, int height)
{
    const DWORD stride = DibStride(width, 8);
    PackedDib dib;
    if (form == Form::Info) {
        dib = AllocBlankDib(width, height, 8);
    } else {
        // The 12-byte header, 256 three-byte table entries, then the padded rows.
        dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 12 + 3 * 256 + stride * height);
        auto* header = static_cast<BYTE*>(GlobalLock(dib));
        const BITMAPCOREHEADER core{12, static_cast<WORD>(width), static_cast<WORD>(height), 1, 8};
        // The header has to be in place before DibHeaderPixels is called below, since that
        // function gets nothing but the header pointer to find the pixels from.
        std::memcpy(header, &core, sizeof core);
        GlobalUnlock(dib);
    }
    auto* header = static_cast<BYTE*>(GlobalLock(dib));
    const int entryBytes = form == Form::Info ? 4 : 3;
    BYTE* table = header + (form == Form::Info ? 40 : 12);
    for (int i = 0; i < 256; ++i) {
        // Both table forms start with blue, green, red; only the Info form has a fourth byte.
        // Green wraps at 256: entry 100 holds 700 mod 256 = 188.
        table[i * entryBytes] = static_cast<BYTE>(i);
        table[i * entryBytes + 1] = static_cast<BYTE>(i * 7);
        table[i * entryBytes + 2] = static_cast<BYTE>(255 - i);
        if (entryBytes == 4)
            table[i * entryBytes + 3] = 0x99;  // reserved, not a flag
    }
    BYTE* pixels = DibHeaderPixels(header);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(height - 1 - y) * stride + x] = static_cast<BYTE>(x + 3 * y);
    GlobalUnlock(dib);
    return dib;
}

// The colour that entry index of the IndexedDib table should show as, for an index from 0 to 255.
// Index 1 gives red 254, green 7, blue 1, or 0xFFFE0701.
std::uint32_t IndexedPixel(int index)
{
    return 0xFF000000u | (255 - index) << 16 | (index * 7 & 255) << 8 | index;
}

// Bytes of a LOGPALETTE with a single entry: two words for version and entry count, then four
// bytes of colour, of which only red is set. The vector has to outlive the CreatePalette call that
// reads it through a cast.
std::vector<BYTE> LogPaletteBytes(BYTE red)
{
    std::vector<BYTE> bytes(8);
    const WORD header[2] = {0x300, 1};
    std::memcpy(bytes.data(), header, 4);
    bytes[4] = red;
    return bytes;
}

// Counts the pixels that no longer hold the background, so 0 means nothing visible was drawn.
int Changed(RasterSurface& surface)
{
    int changed = 0;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            changed += surface.pixel(x, y) != kBackground;
    return changed;
}

TEST(PaintPackedDib, UnstretchedPictureLandsAgainstTheBottomOfALargerRectangle)
{
    PackedDib dib = CoordinateDib(1024, 300);
    RasterSurface surface(1024, 768, kBackground);
    RECT dest{0, 0, 1024, 768};
    RECT src{0, 0, 1024, 300};
    // The result is the 300 rows of the picture, not the 768 of the rectangle. The picture keeps
    // its size, so it starts at row 768 - 300 = 468.
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &dest, dib, &src, nullptr, FALSE), 300);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    for (int y = 0; y < 468; ++y)
        for (int x = 0; x < 1024; ++x)
            ASSERT_EQ(surface.pixel(x, y), kBackground) << x << "," << y;
    for (int y = 468; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            ASSERT_EQ(surface.pixel(x, y), CoordinatePixel(x, y - 468)) << x << "," << y;
    // The stretch mode is set even when nothing is stretched, and it stays set after the call.
    EXPECT_EQ(GetStretchBltMode(surface.hdc()), COLORONCOLOR);
    GlobalFree(dib);
}

TEST(PaintPackedDib, UnstretchedPictureOfItsOwnSizeIsCopiedPixelForPixel)
{
    PackedDib dib = CoordinateDib(37, 21);
    RasterSurface surface(50, 30, kBackground);
    RECT dest{5, 4, 42, 25};
    RECT src{0, 0, 37, 21};
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &dest, dib, &src, nullptr, FALSE), 21);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 5 && x < 42 && y >= 4 && y < 25;
            ASSERT_EQ(surface.pixel(x, y), inside ? CoordinatePixel(x - 5, y - 4) : kBackground) << x << "," << y;
        }
    }
    GlobalFree(dib);
}

TEST(PaintPackedDib, UnstretchedSourceRectangleCountsFromTheTop)
{
    PackedDib dib = CoordinateDib(10, 8);
    RasterSurface surface(6, 5, kBackground);
    RECT dest{1, 1, 5, 4};
    RECT src{2, 1, 6, 4};  // columns 2..5, rows 1..3
    // Returns all 8 rows of the picture although only 3 are drawn.
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &dest, dib, &src, nullptr, FALSE), 8);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
            // Destination column 1 shows source column 2, hence x + 1; both rectangles start at
            // row 1, so rows match directly. A source rectangle counted from the bottom would show
            // rows 4 to 6 instead.
            EXPECT_EQ(surface.pixel(x, y), inside ? CoordinatePixel(x + 1, y) : kBackground) << x << "," << y;
        }
    }
    GlobalFree(dib);
}

TEST(PaintPackedDib, HalfSizeStretchTakesEveryOtherPixel)
{
    PackedDib dib = CoordinateDib(640, 480);
    RasterSurface surface(340, 250, kBackground);
    RECT dest{10, 5, 330, 245};
    RECT src{0, 0, 640, 480};
    // A stretched draw also reports source rows: 480, not the 240 drawn.
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &dest, dib, &src, nullptr, TRUE), 480);
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 340; ++x) {
            const std::uint32_t pixel = surface.pixel(x, y);
            if (x < 10 || x >= 330 || y < 5 || y >= 245) {
                ASSERT_EQ(pixel, kBackground) << x << "," << y;
                continue;
            }
            // The source pixel under each destination pixel's centre.
            ASSERT_EQ(ColumnOf(pixel), 2 * (x - 10) + 1) << x << "," << y;
            ASSERT_EQ(RowOf(pixel), 2 * (y - 5) + 1) << x << "," << y;
        }
    }
    EXPECT_EQ(GetStretchBltMode(surface.hdc()), COLORONCOLOR);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

class IndexedPictures : public ::testing::TestWithParam<Form> {};

TEST_P(IndexedPictures, DrawWithTheirTableColours)
{
    // A width of 19 is not a multiple of four, so each row carries a padding byte and a wrong
    // stride would show as shifted rows. The indexes reach only 18 + 3 * 6 = 36; the palette test
    // covers the rest of the table.
    PackedDib dib = IndexedDib(GetParam(), 19, 7);
    RasterSurface surface(19, 7, kBackground);
    RECT dest{0, 0, 19, 7};
    RECT src{0, 0, 19, 7};
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &dest, dib, &src, nullptr, FALSE), 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(surface.pixel(x, y), IndexedPixel((x + 3 * y) & 255)) << x << "," << y;
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

TEST_P(IndexedPictures, PaletteCopiesTheTableWithFlagsZero)
{
    PackedDib dib = IndexedDib(GetParam(), 4, 4);
    // Taken after the picture is allocated, so that only blocks left behind by MakeDibPalette can
    // change the count.
    const SIZE_T liveBefore = GlobalLiveBlockCount();
    CPalette palette;
    EXPECT_TRUE(MakeDibPalette(dib, &palette));
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore) << "the temporary LOGPALETTE block is freed";
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    ASSERT_NE(palette.GetSafeHandle(), nullptr);
    ASSERT_EQ(palette.GetEntryCount(), 256u);
    PALETTEENTRY entries[256];
    ASSERT_EQ(palette.GetPaletteEntries(0, 256, entries), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, 255 - i) << i;
        EXPECT_EQ(entries[i].peGreen, static_cast<BYTE>(i * 7)) << i;
        EXPECT_EQ(entries[i].peBlue, i) << i;
        // The Info table holds 0x99 in this position, so copying its entries whole would fail
        // here.
        EXPECT_EQ(entries[i].peFlags, 0) << i;
    }
    GlobalFree(dib);
}

// The lambda supplies the suffix of each test name, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothHeaderForms, IndexedPictures, ::testing::Values(Form::Info, Form::Core),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param == Form::Info ? "Info" : "Core"); });

TEST(MakeDibPalette, TrueColourPictureGivesNoPalette)
{
    PackedDib dib = CoordinateDib(8, 8);
    const SIZE_T liveBefore = GlobalLiveBlockCount();
    CPalette palette;
    EXPECT_FALSE(MakeDibPalette(dib, &palette));
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    EXPECT_FALSE(MakeDibPalette(nullptr, &palette));
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);
    GlobalFree(dib);
}

TEST(MakeDibPalette, TableLargerThanTheBlockGivesNoPalette)
{
    // A header that claims 65535 colours in a block that holds four.
    PackedDib dib = AllocBlankDib(2, 2, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    // A 24-bit picture needs no table, so the claim rests on this field alone. The 16 bytes after
    // the header are really two 8-byte pixel rows, room for four 4-byte entries.
    header->biClrUsed = 0xFFFF;
    GlobalUnlock(dib);
    CPalette palette;
    EXPECT_FALSE(MakeDibPalette(dib, &palette));
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

TEST(MakeDibPalette, ObjectThatAlreadyHoldsAPaletteKeepsIt)
{
    PackedDib dib = IndexedDib(Form::Info, 2, 2);
    std::vector<BYTE> log = LogPaletteBytes(7);
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data())));
    HPALETTE held = palette;
    EXPECT_FALSE(MakeDibPalette(dib, &palette));
    EXPECT_EQ(static_cast<HPALETTE>(palette), held);
    // One entry shows that the old palette is intact; the picture's own table would have given
    // 256.
    EXPECT_EQ(palette.GetEntryCount(), 1u);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

TEST(PaintPackedDib, NullBlockTouchesNothing)
{
    RasterSurface surface(8, 8, kBackground);
    HDC dc = surface.hdc();
    std::vector<BYTE> log = LogPaletteBytes(1);
    CPalette palette;
    palette.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    RECT dest{0, 0, 8, 8};
    RECT src{0, 0, 8, 8};
    const HPALETTE selected = dc->palette;
    EXPECT_EQ(PaintPackedDib(dc, &dest, nullptr, &src, &palette, TRUE), 0);
    EXPECT_EQ(PaintPackedDib(dc, &dest, nullptr, &src, nullptr, FALSE), 0);
    EXPECT_EQ(Changed(surface), 0);
    // BLACKONWHITE is the mode a new device context starts with, so the null block is turned away
    // before the mode is set.
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    EXPECT_EQ(dc->palette, selected);
}

TEST(PaintPackedDib, PaletteIsSelectedOnlyForTheDraw)
{
    PackedDib dib = IndexedDib(Form::Info, 4, 4);
    RasterSurface surface(4, 4, kBackground);
    HDC dc = surface.hdc();
    std::vector<BYTE> log = LogPaletteBytes(1);
    CPalette before, picture;
    before.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    MakeDibPalette(dib, &picture);
    // Selects a palette of the test's own first, so that the check after the draw shows this one
    // being put back and not merely some default.
    SelectPalette(dc, before, FALSE);
    RECT dest{0, 0, 4, 4};
    RECT src{0, 0, 4, 4};
    EXPECT_EQ(PaintPackedDib(dc, &dest, dib, &src, &picture, FALSE), 4);
    EXPECT_EQ(dc->palette, static_cast<HPALETTE>(before));
    EXPECT_EQ(surface.pixel(1, 0), IndexedPixel(1)) << "palettes do not change the colours drawn";
    // The picture's palette is only borrowed for the draw and must still be usable by its owner.
    EXPECT_EQ(picture.GetEntryCount(), 256u);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

struct FailureCase {
    const char* name;
    // A function rather than a ready block, so each block is allocated inside the running test,
    // which then owns and frees it.
    std::function<PackedDib()> make;
};

class FailedPaints : public ::testing::TestWithParam<FailureCase> {};

// Blocks the drawing calls refuse or that do not hold what their header claims: nothing is
// drawn, 0 comes back, the block is unlocked and the previous palette is back.
TEST_P(FailedPaints, ReturnZeroUnlockAndRestoreThePalette)
{
    PackedDib dib = GetParam().make();
    // A null block also makes PaintPackedDib return 0, so a failed allocation would otherwise let
    // the test pass without trying the case.
    ASSERT_NE(dib, nullptr);
    RasterSurface surface(16, 16, kBackground);
    HDC dc = surface.hdc();
    std::vector<BYTE> log = LogPaletteBytes(1);
    CPalette palette;
    palette.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    const HPALETTE selected = dc->palette;
    RECT dest{0, 0, 16, 16};
    RECT src{0, 0, 16, 16};
    // The same block goes through both the unstretched and the stretched draw, so the first
    // failure must leave it fit for another try.
    for (BOOL stretch : {FALSE, TRUE}) {
        EXPECT_EQ(PaintPackedDib(dc, &dest, dib, &src, &palette, stretch), 0);
        EXPECT_EQ(GlobalLockCount(dib), 0u);
        EXPECT_EQ(dc->palette, selected);
    }
    EXPECT_EQ(Changed(surface), 0);
    GlobalFree(dib);
}

// Changes the header only after the block is laid out, so its size stays that of a 16 x 16, 24-bit
// picture: 40 header bytes and 16 rows of 48, or 768 bytes of pixels.
PackedDib WithHeader(std::function<void(BITMAPINFOHEADER&)> spoil)
{
    PackedDib dib = CoordinateDib(16, 16);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    spoil(*header);
    GlobalUnlock(dib);
    return dib;
}

// Against those 768 bytes, 17 rows need 816, a width of 100000 needs 300000 a row, and an 8-bit
// picture with biClrUsed 0 means a full table of 256 * 4 = 1024. The compressed and top-down cases
// fit in the block and are refused for their format. The last block asks for 2 bytes, less than
// the 4-byte size field that opens a header.
INSTANTIATE_TEST_SUITE_P(Table, FailedPaints, ::testing::Values(
    FailureCase{"Compressed", [] { return WithHeader([](BITMAPINFOHEADER& h) { h.biCompression = 1; }); }},
    FailureCase{"TopDown", [] { return WithHeader([](BITMAPINFOHEADER& h) { h.biHeight = -16; }); }},
    FailureCase{"MoreRowsThanTheBlockHolds", [] { return WithHeader([](BITMAPINFOHEADER& h) { h.biHeight = 17; }); }},
    FailureCase{"WiderThanTheBlockHolds", [] { return WithHeader([](BITMAPINFOHEADER& h) { h.biWidth = 100000; }); }},
    FailureCase{"TableBeyondTheBlock", [] { return WithHeader([](BITMAPINFOHEADER& h) { h.biBitCount = 8; h.biClrUsed = 0; }); }},
    // Read in the 12-byte form as a 16 x 16, 24-bit picture whose rows would start 2 GB on.
    FailureCase{"HeaderSizeBeyondTheBlock", [] { return WithHeader([](BITMAPINFOHEADER& h) {
        h.biSize = 0x7FFFFFFF;
        // The 12-byte form keeps width and height as 16-bit words where this form has biWidth, so
        // the low half is the width and the high half the height.
        h.biWidth = 16 | 16 << 16;
        // Likewise the low half lands on the plane count and the high half on the bit count.
        h.biHeight = 1 | 24 << 16;
    }); }},
    FailureCase{"ShorterThanAHeader", [] { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2); }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Each call leaves out one rectangle and passes the other valid, once stretched and once not; the
// block must end up unlocked either way.
TEST(PaintPackedDib, MissingRectanglesDrawNothing)
{
    PackedDib dib = CoordinateDib(4, 4);
    RasterSurface surface(4, 4, kBackground);
    RECT rect{0, 0, 4, 4};
    EXPECT_EQ(PaintPackedDib(surface.hdc(), nullptr, dib, &rect, nullptr, TRUE), 0);
    EXPECT_EQ(PaintPackedDib(surface.hdc(), &rect, dib, nullptr, nullptr, FALSE), 0);
    EXPECT_EQ(Changed(surface), 0);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

}  // namespace
