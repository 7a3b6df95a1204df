/*
 * Checks that the allocator and the readers of a packed DIB agree on its layout: header, colour
 * table, then pixels, in one block. One table of sizes goes through AllocBlankDib, and the readers
 * then run on the block it made. A second table feeds the readers hand-built info and core
 * headers, with no block allocated. Sizes that do not fit in 32 bits must give null.
 */
#include "image/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The first three fields are the request, the rest what must come back. For 10 x 2 at 0 bits, the
// depth becomes 1, a row of 10 bits pads to 4 bytes, 2 colours take 8 bytes, and 40 + 8 + 4 * 2
// gives 56.
struct BlankCase {
    DWORD width;
    DWORD height;
    WORD bitCount;
    WORD roundedBits;
    DWORD stride;
    DWORD clrUsed;
    WORD tableBytes;
    SIZE_T blockBytes;
};

class AllocBlankDibCases : public ::testing::TestWithParam<BlankCase> {};

TEST_P(AllocBlankDibCases, HeaderStrideAndSize)
{
    const BlankCase& c = GetParam();
    PackedDib dib = AllocBlankDib(c.width, c.height, c.bitCount);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(GlobalSize(dib), c.blockBytes);
    auto* block = static_cast<BYTE*>(GlobalLock(dib));
    ASSERT_NE(block, nullptr);
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, static_cast<LONG>(c.width));
    EXPECT_EQ(h.biHeight, static_cast<LONG>(c.height));
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.roundedBits);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, c.stride * c.height);
    EXPECT_EQ(h.biClrUsed, c.clrUsed);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(DibHeaderColorTableSize(block), c.tableBytes);
    EXPECT_EQ(DibHeaderPixels(block), block + 40 + c.tableBytes);
    for (SIZE_T i = 40; i < c.blockBytes; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    GlobalUnlock(dib);
    EXPECT_EQ(GlobalLockCount(dib), 0u);
    GlobalFree(dib);
}

// In-between depths go up to the next standard one, such as 2 to 4 and 25 to 32, but 33 gives 8.
// Width 0 still gets a block, of header and table alone: 40 + 1024.
INSTANTIATE_TEST_SUITE_P(Table, AllocBlankDibCases, ::testing::Values(
    BlankCase{1, 1, 24, 24, 4, 0, 0, 44},
    BlankCase{10, 2, 0, 1, 4, 2, 8, 56},
    BlankCase{3, 2, 12, 16, 8, 0, 0, 56},
    BlankCase{3, 1, 33, 8, 4, 256, 1024, 1068},
    BlankCase{5, 2, 24, 24, 16, 0, 0, 72},
    BlankCase{0, 7, 8, 8, 0, 256, 1024, 1064},
    BlankCase{9, 1, 2, 4, 8, 16, 64, 112},
    BlankCase{2, 3, 25, 32, 8, 0, 0, 64}));

TEST(AllocBlankDib, SizesBeyondThirtyTwoBitsGiveNull)
{
    SIZE_T liveBefore = GlobalLiveBlockCount();
    EXPECT_EQ(AllocBlankDib(0xFFFFFFFFu, 1, 32), nullptr);      // stride overflows
    // A row is 196500 bytes, and 65500 rows come to about 12.9 billion, past 4294967295.
    EXPECT_EQ(AllocBlankDib(65500, 65500, 24), nullptr);        // image size overflows
    // The row of 0xFFFFFFFC bytes still fits; adding the 40-byte header does not.
    EXPECT_EQ(AllocBlankDib(0x3FFFFFFFu, 1, 32), nullptr);      // block size overflows with header
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore);
}

std::vector<BYTE> InfoHeader(LONG width, LONG height, WORD bits, DWORD clrUsed)
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biClrUsed = clrUsed;
    std::vector<BYTE> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

// The size is only what the header claims: the bytes returned stay 12, even for the case that
// declares 108.
std::vector<BYTE> CoreHeader(DWORD size, WORD width, WORD height, WORD bits)
{
    BITMAPCOREHEADER h{size, width, height, 1, bits};
    std::vector<BYTE> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

struct HeaderCase {
    const char* name;
    std::vector<BYTE> header;
    LONG width;
    LONG height;
    WORD colors;
    WORD tableBytes;
    std::ptrdiff_t pixelsOffset;
};

TEST(DibHeaderReaders, BothHeaderForms)
{
    // Info tables take 4 bytes a colour, core tables 3. A colours-used value of 0x10010 keeps its
    // low half, 16, so the table is 64 bytes and the pixels start at 104. Pixels follow the
    // declared size, hence 108 + 48 in the last case.
    const HeaderCase cases[] = {
        {"info 24-bit", InfoHeader(640, 480, 24, 0), 640, 480, 0, 0, 40},
        {"info 8-bit", InfoHeader(3, 4, 8, 0), 3, 4, 256, 1024, 1064},
        {"info 4-bit", InfoHeader(3, 4, 4, 0), 3, 4, 16, 64, 104},
        {"info 1-bit", InfoHeader(3, 4, 1, 0), 3, 4, 2, 8, 48},
        {"info 32-bit", InfoHeader(3, 4, 32, 0), 3, 4, 0, 0, 40},
        {"info colours used low 16 bits", InfoHeader(3, 4, 8, 0x10010), 3, 4, 16, 64, 104},
        {"info negative height kept", InfoHeader(3, -4, 24, 0), 3, -4, 0, 0, 40},
        {"core 8-bit", CoreHeader(12, 300, 200, 8), 300, 200, 256, 768, 12 + 768},
        {"core widened unsigned", CoreHeader(12, 0xFFFF, 0x8000, 24), 0xFFFF, 0x8000, 0, 0, 12},
        {"size 108 read as core", CoreHeader(108, 7, 9, 4), 7, 9, 16, 48, 108 + 48},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BYTE* header = c.header.data();
        EXPECT_EQ(DibHeaderWidth(header), c.width);
        EXPECT_EQ(DibHeaderHeight(header), c.height);
        EXPECT_EQ(DibHeaderColorCount(header), c.colors);
        EXPECT_EQ(DibHeaderColorTableSize(header), c.tableBytes);
        EXPECT_EQ(DibHeaderPixels(header) - header, c.pixelsOffset);
    }
    EXPECT_EQ(DibHeaderWidth(nullptr), 0);
    EXPECT_EQ(DibHeaderHeight(nullptr), 0);
}

}  // namespace
