/*
 * Draws pictures, rectangles, lines and single pixels through GDI-style calls into small in-memory
 * surfaces, then compares the resulting pixels with values the tests work out for themselves. In
 * the picture tests a TestDib supplies header, colour table and rows, a draw call decodes them
 * through a device context, and a GuardedSurface shows both what was drawn and what was touched
 * beside it. Where reading too far matters, the source bytes are first copied into FencedBytes, so
 * that an overrun stops the process instead of passing unnoticed. The later tests follow the life
 * of palettes, pens and brushes: which call returns the previous object, who owns a handle, and
 * what a freed handle still does.
 */
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdiobj.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kGuard = 0x5A5A5A5A;       // around the surface; nothing draws this
constexpr std::uint32_t kBackground = 0xFF102030;  // the surface before drawing

// A surface with a frame of guard pixels around it in the same buffer, so that a write past
// any edge lands on a guard pixel.
class GuardedSurface {
public:
    // The whole buffer starts as guard pixels, and the body then paints the surface part with the
    // background. A 32 x 16 surface with the margin of 8 has a stride of 48 and a buffer of 48 *
    // 32 = 1536 pixels.
    GuardedSurface(int width, int height, int margin = 8)
        : m_width(width), m_height(height), m_margin(margin), m_stride(width + 2 * margin),
          m_pixels(static_cast<std::size_t>(m_stride) * (height + 2 * margin), kGuard)
    {
        for (int y = 0; y < height; ++y)
            std::fill_n(&raw(0, y), width, kBackground);
        // The context starts at surface pixel (0, 0), which lies inside the buffer, and steps by
        // the full stride. A write at x = -1 or x = width therefore lands in the margin and not in
        // a neighbouring row of the surface.
        m_dc.bits = &raw(0, 0);
        m_dc.width = width;
        m_dc.height = height;
        m_dc.rowPixels = m_stride;
        // The clip begins as the whole surface; tests that need a narrower one, or a shifted
        // origin, change the context through hdc().
        m_dc.clip = RECT{0, 0, width, height};
    }

    // The pointer refers to a member, so it is valid only while this surface lives.
    HDC hdc() { return &m_dc; }
    // Takes margin coordinates too, from -m_margin up to width or height plus m_margin - 1, which
    // is how guardIntact reads the frame. Nothing checks the range.
    std::uint32_t at(int x, int y) const { return m_pixels[index(x, y)]; }

    // Walks the surface together with its frame and skips the inner pixels. It can notice a stray
    // write up to m_margin pixels beyond an edge; anything further away is outside the buffer.
    bool guardIntact() const
    {
        for (int y = -m_margin; y < m_height + m_margin; ++y) {
            for (int x = -m_margin; x < m_width + m_margin; ++x) {
                const bool inside = x >= 0 && x < m_width && y >= 0 && y < m_height;
                if (!inside && at(x, y) != kGuard)
                    return false;
            }
        }
        return true;
    }

    // Surface pixels outside `rect` that are no longer the background.
    int changedOutside(const RECT& rect) const
    {
        int changed = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                // Right and bottom are exclusive, as in the rectangles given to the drawing calls,
                // so RECT{2, 3, 5, 5} covers columns 2 to 4 and rows 3 and 4.
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                if (!inside && at(x, y) != kBackground)
                    ++changed;
            }
        }
        return changed;
    }

    // An all-zero rectangle contains no pixel, so every surface pixel that differs from the
    // background is counted.
    int changedAnywhere() const { return changedOutside(RECT{}); }

private:
    // Shifting both coordinates by the margin keeps the result non-negative for frame pixels. With
    // a stride of 48 and a margin of 8, (-8, -8) is element 0 and (0, 0) is element 8 * 48 + 8 =
    // 392.
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y + m_margin) * m_stride + (x + m_margin);
    }
    std::uint32_t& raw(int x, int y) { return m_pixels[index(x, y)]; }

    int m_width;
    int m_height;
    int m_margin;
    // Must stay declared before m_pixels: members are initialised in declaration order, and the
    // size of m_pixels is computed from the stride.
    int m_stride;
    std::vector<std::uint32_t> m_pixels;
    DeviceContext m_dc;
};

// Bytes with inaccessible pages on both sides, placed against one of them, so that reading
// one byte past that end faults.
class FencedBytes {
public:
    // Maps whole pages: the data area rounded up, plus one page on each side that is then made
    // inaccessible. With 4096-byte pages, 48 bytes get one inner page and a mapping of 12288
    // bytes.
    FencedBytes(std::size_t size, bool againstEnd)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t inner = (size + page - 1) / page * page;
        m_length = inner + 2 * page;
        m_map = static_cast<BYTE*>(mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_map, page, PROT_NONE);
        mprotect(m_map + page + inner, page, PROT_NONE);
        // Only one end can be tight, because the size is rarely a whole number of pages. For 48
        // bytes against the end of a 4096-byte page the data starts at offset 4048 of the inner
        // page, and the 4048 bytes before it can be read without a fault. A test that cares about
        // both ends has to run twice.
        m_data = m_map + page + (againstEnd ? inner - size : 0);
    }
    ~FencedBytes() { munmap(m_map, m_length); }
    // The destructor unmaps the pages, so a copy would unmap the same range a second time.
    FencedBytes(const FencedBytes&) = delete;
    FencedBytes& operator=(const FencedBytes&) = delete;
    BYTE* data() { return m_data; }

private:
    BYTE* m_map = nullptr;
    BYTE* m_data = nullptr;
    std::size_t m_length = 0;
};

// Info is the 40-byte header with four-byte colour entries, Core the 12-byte header with
// three-byte entries. The offsets in setTableEntry and tablePixel depend on this choice.
enum class Form { Info, Core };

// A DIB in plain memory: header and colour table, and bottom-up rows. Pixels are set by
// their raw value: a colour index, a 5-5-5 word, or 0xRRGGBB (with a junk top byte for 32
// bits, which must be ignored).
class TestDib {
public:
    // Rows are padded to a multiple of four bytes. Thirteen pixels of 24 bits are 312 bits, and
    // (312 + 31) / 32 * 4 gives 40 bytes for 39 bytes of pixels.
    TestDib(int width, int height, int bitCount, Form form = Form::Info, int colorsUsed = 0)
        : m_width(width), m_height(height), m_bitCount(bitCount), m_form(form),
          m_stride((width * bitCount + 31) / 32 * 4), m_bits(static_cast<std::size_t>(m_stride) * height, 0)
    {
        // A colorsUsed of zero stands for the full table, 2 to the power of bitCount. Above 8 bits
        // the pixels hold their own colour and no table is allocated.
        const int entries = bitCount <= 8 ? (colorsUsed ? colorsUsed : 1 << bitCount) : 0;
        if (form == Form::Info) {
            BITMAPINFOHEADER h{};
            h.biSize = 40;
            h.biWidth = width;
            h.biHeight = height;
            h.biPlanes = 1;
            h.biBitCount = static_cast<WORD>(bitCount);
            h.biCompression = BI_RGB;
            h.biClrUsed = static_cast<DWORD>(colorsUsed);
            m_info.resize(40 + 4 * entries);
            std::memcpy(m_info.data(), &h, sizeof h);
        } else {
            // This header form has no fields for compression or a colour count, so a colorsUsed
            // argument would shorten the table without the header saying so.
            BITMAPCOREHEADER h{12, static_cast<WORD>(width), static_cast<WORD>(height), 1, static_cast<WORD>(bitCount)};
            m_info.resize(12 + 3 * entries);
            std::memcpy(m_info.data(), &h, sizeof h);
        }
        // Distinct colours: blue is the index itself.
        for (int i = 0; i < entries; ++i)
            setTableEntry(i, static_cast<BYTE>(i * 7 + 3), static_cast<BYTE>(255 - i), static_cast<BYTE>(i));
    }

    // Entries are stored blue first. The index is not checked and must lie within the table the
    // constructor allocated.
    void setTableEntry(int i, BYTE red, BYTE green, BYTE blue)
    {
        const int size = m_form == Form::Info ? 4 : 3;
        BYTE* entry = m_info.data() + (m_form == Form::Info ? 40 : 12) + i * size;
        entry[0] = blue;
        entry[1] = green;
        entry[2] = red;
        if (size == 4)
            entry[3] = 0xEE;  // rgbReserved: not part of the colour
    }

    // Builds the opaque surface pixel for a table entry and leaves the reserved byte out. In the
    // default table entry 1 has red 10, green 254 and blue 1, which gives 0xFF0AFE01. The index
    // must be inside the table here as well.
    std::uint32_t tablePixel(unsigned i) const
    {
        const int size = m_form == Form::Info ? 4 : 3;
        const BYTE* entry = m_info.data() + (m_form == Form::Info ? 40 : 12) + i * size;
        return 0xFF000000u | (entry[2] << 16) | (entry[1] << 8) | entry[0];
    }

    // Row counted from the top of the picture, as it is seen.
    void setRaw(int x, int rowFromTop, std::uint32_t value)
    {
        // Rows are stored bottom-up, so the top row of the picture is the last one in memory: with
        // a height of 4, rowFromTop 0 goes to stored row 3.
        BYTE* row = m_bits.data() + static_cast<std::size_t>(m_height - 1 - rowFromTop) * m_stride;
        switch (m_bitCount) {
        // The leftmost pixel is the highest bit of its byte. Pixel 9 is bit 0x40 of byte 1; the
        // mask clears that bit alone and keeps the seven neighbours.
        case 1: row[x / 8] = static_cast<BYTE>((row[x / 8] & ~(0x80 >> (x % 8))) | ((value & 1) << (7 - x % 8))); break;
        // An even column is the high half of its byte and an odd one the low half, so pixel 5 is
        // the low half of byte 2. The other half is kept, which lets pixels be set in any order.
        case 4: row[x / 2] = static_cast<BYTE>(x % 2 ? (row[x / 2] & 0xF0) | (value & 15) : (row[x / 2] & 0x0F) | (value << 4)); break;
        case 8: row[x] = static_cast<BYTE>(value); break;
        case 16: row[2 * x] = static_cast<BYTE>(value); row[2 * x + 1] = static_cast<BYTE>(value >> 8); break;
        // The low byte of the value is blue and is stored first, so 0xRRGGBB becomes the bytes
        // blue, green, red.
        case 24: row[3 * x] = static_cast<BYTE>(value); row[3 * x + 1] = static_cast<BYTE>(value >> 8); row[3 * x + 2] = static_cast<BYTE>(value >> 16); break;
        case 32: std::memcpy(row + 4 * x, &value, 4); break;
        }
    }

    // A pattern that varies every pixel's raw value, including the bits that must be ignored.
    std::uint32_t patternRaw(int x, int rowFromTop) const
    {
        // Each result fits its format, so indices stay inside a full colour table. A table
        // shortened by colorsUsed does not cover these values, and expectedAt would then read
        // beyond it.
        switch (m_bitCount) {
        case 1: return (x + rowFromTop) % 3 == 0;
        case 4: return (x * 3 + rowFromTop * 5) % 16;
        case 8: return (x * 37 + rowFromTop * 101) % 256;
        // Odd columns carry the unused top bit, so a decoder that lets it leak into red gives a
        // wrong pixel.
        case 16: return ((x * 1237 + rowFromTop * 4099) & 0x7FFF) | ((x & 1) << 15);
        case 24: return ((x * 17 & 255) << 16) | ((rowFromTop * 31 & 255) << 8) | ((x + rowFromTop) & 255);
        // For column 2, row 1 this is 0xA5221F03: red 2 * 17, green 31, blue 2 + 1. The 0xA5 must
        // not reach the surface, where the pixel has to be 0xFF221F03.
        default: return 0xA5000000u | ((x * 17 & 255) << 16) | ((rowFromTop * 31 & 255) << 8) | ((x + rowFromTop) & 255);
        }
    }

    void fillPattern()
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                setRaw(x, y, patternRaw(x, y));
    }

    // The surface pixel that the raw value must become.
    std::uint32_t expected(std::uint32_t raw) const
    {
        if (m_bitCount <= 8)
            return tablePixel(raw);
        if (m_bitCount == 16) {
            // The top bits of the five are repeated in the low end, so that 31 becomes 248 + 7 =
            // 255 and not 248, while 0 stays 0.
            auto widen = [](unsigned v) { return (v << 3) | (v >> 2); };
            return 0xFF000000u | (widen((raw >> 10) & 31) << 16) | (widen((raw >> 5) & 31) << 8) | widen(raw & 31);
        }
        return 0xFF000000u | (raw & 0xFFFFFF);
    }
    // Holds only for a picture filled by fillPattern, because it recomputes the raw value and does
    // not read the stored rows.
    std::uint32_t expectedAt(int x, int rowFromTop) const { return expected(patternRaw(x, rowFromTop)); }

    // Header and colour table lie in one buffer, as the drawing calls expect, and the pointer is
    // valid only while this object lives.
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(m_info.data()); }
    // Only for Form::Info, since the bytes of a Core header have a different layout and are fewer
    // than this type covers. Changes go straight into the header that info() hands out.
    BITMAPINFOHEADER& infoHeader() { return *reinterpret_cast<BITMAPINFOHEADER*>(m_info.data()); }
    const BYTE* bits() const { return m_bits.data(); }
    const std::vector<BYTE>& infoBytes() const { return m_info; }
    const std::vector<BYTE>& bitsBytes() const { return m_bits; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }

private:
    int m_width;
    int m_height;
    int m_bitCount;
    Form m_form;
    int m_stride;
    std::vector<BYTE> m_info;
    std::vector<BYTE> m_bits;
};

// Draws the whole picture with its top left corner at (x, y). The source origin is (0, 0) and the
// band covers all scan lines, so an accepted call returns the picture's height.
int DrawUnscaled(HDC dc, const TestDib& dib, int x, int y)
{
    return SetDIBitsToDevice(dc, x, y, dib.width(), dib.height(), 0, 0, 0, dib.height(), dib.bits(), dib.info(), DIB_RGB_COLORS);
}

// Maps the whole picture onto the given rectangle. The tests expect the number of source scan
// lines back, whatever the destination height is.
int DrawStretched(HDC dc, const TestDib& dib, int x, int y, int width, int height)
{
    return StretchDIBits(dc, x, y, width, height, 0, 0, dib.width(), dib.height(), dib.bits(), dib.info(), DIB_RGB_COLORS, SRCCOPY);
}

// ---- Pixel formats -------------------------------------------------------------------------

struct FormatCase {
    // Also becomes part of the generated test name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    int bitCount;
    Form form;
};

class DibPixelFormats : public ::testing::TestWithParam<FormatCase> {};

// Every pixel of an odd-width picture, drawn unscaled by both calls and doubled by the
// stretch, so that both the contiguous and the per-column paths decode every format.
TEST_P(DibPixelFormats, EveryPixelDecodesToItsColour)
{
    const FormatCase& c = GetParam();
    // A width of 13 ends a 1-bit row in the middle of a byte, ends a 4-bit row on a half byte, and
    // leaves a 24-bit row with one byte of padding.
    TestDib dib(13, 5, c.bitCount, c.form);
    dib.fillPattern();

    struct Draw {
        const char* name;
        int scale;
        std::function<int(HDC)> call;
    };
    const Draw draws[] = {
        {"SetDIBitsToDevice", 1, [&](HDC dc) { return DrawUnscaled(dc, dib, 2, 3); }},
        {"StretchDIBits 1:1", 1, [&](HDC dc) { return DrawStretched(dc, dib, 2, 3, 13, 5); }},
        {"StretchDIBits 2:1", 2, [&](HDC dc) { return DrawStretched(dc, dib, 2, 3, 26, 10); }},
    };
    for (const Draw& draw : draws) {
        SCOPED_TRACE(draw.name);
        // Leaves room around the largest draw: 26 x 10 pixels at (2, 3) end at column 28 and row
        // 13, so stray pixels on any side still fall on the surface and are counted.
        GuardedSurface surface(32, 16);
        // The result counts source scan lines, so the doubled draw also returns 5 although it
        // writes ten rows.
        EXPECT_EQ(draw.call(surface.hdc()), 5);
        // Dividing by the scale finds the source pixel: in the doubled draw, offset 7 belongs to
        // source column 3.
        for (int y = 0; y < 5 * draw.scale; ++y)
            for (int x = 0; x < 13 * draw.scale; ++x)
                ASSERT_EQ(surface.at(2 + x, 3 + y), dib.expectedAt(x / draw.scale, y / draw.scale)) << x << "," << y;
        EXPECT_EQ(surface.changedOutside(RECT{2, 3, 2 + 13 * draw.scale, 3 + 5 * draw.scale}), 0);
        EXPECT_TRUE(surface.guardIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DibPixelFormats,
    ::testing::Values(FormatCase{"Info1", 1, Form::Info}, FormatCase{"Info4", 4, Form::Info}, FormatCase{"Info8", 8, Form::Info},
        FormatCase{"Core1", 1, Form::Core}, FormatCase{"Core4", 4, Form::Core}, FormatCase{"Core8", 8, Form::Core},
        FormatCase{"Info16", 16, Form::Info}, FormatCase{"Info24", 24, Form::Info}, FormatCase{"Core24", 24, Form::Core},
        FormatCase{"Info32", 32, Form::Info}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(DibPixels, FiveBitChannelsWidenToFullRange)
{
    struct Case {
        WORD raw;
        std::uint32_t pixel;
    };
    // The last two rows are the telling ones. In 0x0421 each channel is 1 and widens to 8; in
    // 0x4210 each is 16 and widens to 128 + 4 = 132, which is 0x84, where a plain shift would give
    // 0x80.
    const Case cases[] = {
        {0x0000, 0xFF000000}, {0x7FFF, 0xFFFFFFFF}, {0xFFFF, 0xFFFFFFFF},  // top bit ignored
        {0x7C00, 0xFFFF0000}, {0x03E0, 0xFF00FF00}, {0x001F, 0xFF0000FF},
        {0x0421, 0xFF080808}, {0x4210, 0xFF848484},
    };
    for (const Case& c : cases) {
        TestDib dib(1, 1, 16);
        dib.setRaw(0, 0, c.raw);
        GuardedSurface surface(1, 1);
        DrawUnscaled(surface.hdc(), dib, 0, 0);
        EXPECT_EQ(surface.at(0, 0), c.pixel) << std::hex << c.raw;
    }
}

TEST(DibPixels, IndicesPastAShortTableAreBlackAndTheTableIsNotOverread)
{
    // Two entries declared for an 8-bit picture; the header ends against a fenced page.
    TestDib dib(4, 1, 8, Form::Info, 2);
    dib.setTableEntry(0, 10, 20, 30);
    dib.setTableEntry(1, 40, 50, 60);
    // Index 2 is the first one beyond the table and 255 the highest a byte can hold.
    const std::uint32_t raws[] = {0, 1, 2, 255};
    for (int x = 0; x < 4; ++x)
        dib.setRaw(x, 0, raws[x]);
    // The header and two entries take 40 + 2 * 4 = 48 bytes, so an entry looked up for index 2
    // would start on the fenced page and fault.
    FencedBytes info(dib.infoBytes().size(), true);
    std::memcpy(info.data(), dib.infoBytes().data(), dib.infoBytes().size());

    GuardedSurface surface(4, 1);
    EXPECT_EQ(SetDIBitsToDevice(surface.hdc(), 0, 0, 4, 1, 0, 0, 0, 1, dib.bits(),
        reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS), 1);
    // Red 10, green 20 and blue 30 are 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(surface.at(0, 0), 0xFF0A141Eu);
    EXPECT_EQ(surface.at(1, 0), 0xFF28323Cu);
    EXPECT_EQ(surface.at(2, 0), 0xFF000000u);
    EXPECT_EQ(surface.at(3, 0), 0xFF000000u);
}

TEST(DibPixels, LastPixelOfAnUnpaddedTopRowIsReadWithinTheRows)
{
    // 24-bit rows of a multiple of four pixels have no padding; the top row ends the buffer,
    // against a fenced page, and every draw takes its last pixel.
    for (int width : {4, 8, 12, 16}) {
        SCOPED_TRACE(width);
        TestDib dib(width, 2, 24);
        dib.fillPattern();
        // The case depends on the missing padding: with it, a read of four bytes for the last
        // pixel would still stay inside the row. For a width of 4 the row is exactly 12 bytes.
        ASSERT_EQ(dib.stride(), 3 * width);
        FencedBytes bits(dib.bitsBytes().size(), true);
        std::memcpy(bits.data(), dib.bits(), dib.bitsBytes().size());
        GuardedSurface unscaled(width, 2);
        EXPECT_EQ(SetDIBitsToDevice(unscaled.hdc(), 0, 0, width, 2, 0, 0, 0, 2, bits.data(), dib.info(), DIB_RGB_COLORS), 2);
        EXPECT_EQ(unscaled.at(width - 1, 0), dib.expectedAt(width - 1, 0));
        // Scaled: half, double and two-thirds width all sample the last column.
        for (int destWidth : {width / 2, width * 2, width * 2 / 3}) {
            GuardedSurface surface(2 * width, 4);
            EXPECT_EQ(StretchDIBits(surface.hdc(), 0, 0, destWidth, 2, 0, 0, width, 2, bits.data(), dib.info(),
                DIB_RGB_COLORS, SRCCOPY), 2);
            // For a width of 8 the three destination widths are 4, 16 and 5. The last column of
            // the narrowest but one, 5, samples (2 * 4 + 1) * 8 / 10 = 7, the last source column,
            // and the other two arrive there as well.
            EXPECT_EQ(surface.at(destWidth - 1, 0), dib.expectedAt(width - 1, 0)) << destWidth;
        }
    }
}

// ---- Geometry ------------------------------------------------------------------------------

// A picture whose every pixel names its own column and row, so a drawn pixel tells where it
// came from.
TestDib CoordinateDib(int width, int height)
{
    TestDib dib(width, height, 24);
    // The column goes into green and the row into blue, so neither side may exceed 256, or the
    // values would spill into the next channel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setRaw(x, y, (static_cast<std::uint32_t>(x) << 8) | static_cast<std::uint32_t>(y));
    return dib;
}
// Reads green back as the column, the counterpart of CoordinateDib; a background pixel would also
// yield a number, so the tests check untouched areas separately.
int SourceColumn(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
int SourceRow(std::uint32_t pixel) { return pixel & 0xFF; }

TEST(SetDIBitsToDevice, PictureLandsAgainstTheBottomLeftOfALargerRectangle)
{
    TestDib dib = CoordinateDib(6, 3);
    GuardedSurface surface(10, 10);
    EXPECT_EQ(SetDIBitsToDevice(surface.hdc(), 1, 1, 8, 8, 0, 0, 0, 3, dib.bits(), dib.info(), DIB_RGB_COLORS), 3);
    // Rectangle rows 1..8: the picture's three rows are rows 6, 7, 8.
    for (int y = 6; y <= 8; ++y)
        for (int x = 1; x <= 6; ++x)
            EXPECT_EQ(surface.at(x, y), 0xFF000000u | (x - 1) << 8 | (y - 6)) << x << "," << y;
    // The rectangle is wider and higher than the picture. Its columns 7 and 8 and its rows 1 to 5
    // must keep the background, since nothing is scaled to fill them.
    EXPECT_EQ(surface.changedOutside(RECT{1, 6, 7, 9}), 0);
    EXPECT_TRUE(surface.guardIntact());
}

TEST(SetDIBitsToDevice, SourceOriginCountsFromTheLowerLeftCorner)
{
    TestDib dib = CoordinateDib(10, 8);
    GuardedSurface surface(6, 6);
    // Columns 2..5, bottom-up rows 1..3, which are rows 4..6 from the top.
    EXPECT_EQ(SetDIBitsToDevice(surface.hdc(), 1, 1, 4, 3, 2, 1, 0, 8, dib.bits(), dib.info(), DIB_RGB_COLORS), 8);
    // Source y = 1 with a height of 3 out of 8 rows begins at row 8 - 1 - 3 = 4 from the top. The
    // call returns 8, the lines supplied in the band, and not the three it draws.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(SourceColumn(surface.at(1 + i, 1 + j)), 2 + i);
            EXPECT_EQ(SourceRow(surface.at(1 + i, 1 + j)), 4 + j);
        }
    }
    EXPECT_EQ(surface.changedOutside(RECT{1, 1, 5, 4}), 0);
}

TEST(SetDIBitsToDevice, ABandOfScanLinesDrawsOnlyItsRows)
{
    TestDib dib = CoordinateDib(4, 6);
    GuardedSurface surface(4, 6);
    // Bottom-up lines 2..4 only; bits start at line 2, and line 5 must not be read.
    FencedBytes band(3 * static_cast<std::size_t>(dib.stride()), true);
    std::memcpy(band.data(), dib.bits() + 2 * dib.stride(), 3 * static_cast<std::size_t>(dib.stride()));
    EXPECT_EQ(SetDIBitsToDevice(surface.hdc(), 0, 0, 4, 6, 0, 0, 2, 3, band.data(), dib.info(), DIB_RGB_COLORS), 3);
    // Of six bottom-up lines, 4 is row 1 from the top and 2 is row 3, so the first and the last
    // two rows of the surface stay as they were.
    for (int y = 1; y <= 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(surface.at(x, y), 0xFF000000u | x << 8 | y);
    EXPECT_EQ(surface.changedOutside(RECT{0, 1, 4, 4}), 0);
}

struct StretchCase {
    int source;
    int dest;
    // Must have exactly dest elements, because the test indexes it with every destination
    // position.
    std::vector<int> picks;  // source position for each destination position
};

class NearestNeighbour : public ::testing::TestWithParam<StretchCase> {};

// Destination pixel i samples the source at the centre of its own span:
// floor((2i + 1) * source / (2 * dest)), along both axes.
TEST_P(NearestNeighbour, EachDestinationPixelTakesTheSourcePixelUnderItsCentre)
{
    // Each axis is tested alone, with the other only one pixel long, so a mistake in one cannot be
    // hidden by the other.
    const StretchCase& c = GetParam();
    {
        TestDib dib = CoordinateDib(c.source, 1);
        GuardedSurface surface(c.dest, 1);
        ASSERT_EQ(DrawStretched(surface.hdc(), dib, 0, 0, c.dest, 1), 1);
        for (int i = 0; i < c.dest; ++i)
            EXPECT_EQ(SourceColumn(surface.at(i, 0)), c.picks[i]) << "column " << i;
    }
    {
        TestDib dib = CoordinateDib(1, c.source);
        GuardedSurface surface(1, c.dest);
        // Here the return value is the source height, c.source, while the horizontal case above
        // has a single source line and returns 1.
        ASSERT_EQ(DrawStretched(surface.hdc(), dib, 0, 0, 1, c.dest), c.source);
        for (int i = 0; i < c.dest; ++i)
            EXPECT_EQ(SourceRow(surface.at(0, i)), c.picks[i]) << "row " << i;
    }
}

// For 7 to 3 the rule gives 7 / 6, 21 / 6 and 35 / 6, which are 1, 3 and 5 after rounding down.
// For 3 to 7, position 1 is 9 / 14 = 0 and position 2 is 15 / 14 = 1, so the repeats are spread
// evenly around the middle.
INSTANTIATE_TEST_SUITE_P(Table, NearestNeighbour, ::testing::Values(
    StretchCase{8, 4, {1, 3, 5, 7}},
    StretchCase{7, 3, {1, 3, 5}},
    StretchCase{2, 4, {0, 0, 1, 1}},
    StretchCase{3, 7, {0, 0, 1, 1, 1, 2, 2}},
    StretchCase{5, 5, {0, 1, 2, 3, 4}},
    StretchCase{200, 3, {33, 100, 166}}));

// Draws as large as a photo in a window are shared between threads by rows: every row of
// each, the halves' boundary included, takes the source pixel of the nearest-pixel rule. The
// coordinates are twelve bits each, as these pictures are wider than a byte can count.
TEST(DibDrawing, LargeDrawsTakeTheNearestPixelInEveryRow)
{
    const struct {
        const char* name;
        int sourceWidth, sourceHeight, destWidth, destHeight;
    } cases[] = {
        {"shrunk", 1500, 1100, 700, 501},
        {"enlarged", 300, 251, 900, 701},
        {"at its size", 800, 401, 800, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDib dib(c.sourceWidth, c.sourceHeight, 24);
        // The column takes the upper twelve bits of the 24-bit colour and the row the lower
        // twelve, so both must stay below 4096. SourceColumn and SourceRow do not fit this layout.
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int x = 0; x < c.sourceWidth; ++x)
                dib.setRaw(x, y, (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y));
        GuardedSurface surface(c.destWidth, c.destHeight);
        ASSERT_EQ(DrawStretched(surface.hdc(), dib, 0, 0, c.destWidth, c.destHeight), c.sourceHeight);
        const auto pick = [](int i, int source, int dest) { return static_cast<int>((2LL * i + 1) * source / (2LL * dest)); };
        int wrong = 0;
        for (int y = 0; y < c.destHeight; ++y) {
            for (int x = 0; x < c.destWidth; ++x) {
                const std::uint32_t pixel = surface.at(x, y);
                const bool right = static_cast<int>((pixel >> 12) & 0xFFF) == pick(x, c.sourceWidth, c.destWidth)
                    && static_cast<int>(pixel & 0xFFF) == pick(y, c.sourceHeight, c.destHeight);
                // Each wrong pixel is counted but only the first three are printed; a broken draw
                // could otherwise report several hundred thousand.
                if (!right && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(surface.guardIntact());
    }
}

TEST(StretchDIBits, SourceRectangleCountsFromTheLowerLeftCorner)
{
    TestDib dib = CoordinateDib(4, 4);
    GuardedSurface surface(2, 2);
    // The lower-right quadrant: columns 2..3, rows 2..3 from the top.
    EXPECT_EQ(StretchDIBits(surface.hdc(), 0, 0, 2, 2, 2, 0, 2, 2, dib.bits(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 2);
    // The source y of 0 is the picture's lower edge, so a height of 2 out of 4 starts at row 4 - 0
    // - 2 = 2 from the top.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(SourceColumn(surface.at(x, y)), 2 + x);
            EXPECT_EQ(SourceRow(surface.at(x, y)), 2 + y);
        }
    }
}

TEST(StretchDIBits, OriginAndClipPlaceAndConfineTheDraw)
{
    TestDib dib = CoordinateDib(8, 8);
    GuardedSurface surface(20, 20);
    HDC dc = surface.hdc();
    // The origin shifts the logical coordinates of the draw, while the clip set next is in surface
    // pixels and is not shifted. The picture covers columns 5 to 12, so surface column 6 shows
    // source column 1.
    dc->origin = POINT{5, 4};
    dc->clip = RECT{6, 6, 10, 9};
    // Returns all 8 source lines although the clip lets only three rows through.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 8, 8, dib.bits(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 8);
    for (int y = 6; y < 9; ++y) {
        for (int x = 6; x < 10; ++x) {
            EXPECT_EQ(SourceColumn(surface.at(x, y)), x - 5);
            EXPECT_EQ(SourceRow(surface.at(x, y)), y - 4);
        }
    }
    EXPECT_EQ(surface.changedOutside(dc->clip), 0);
    EXPECT_TRUE(surface.guardIntact());
}

// ---- Hostile arguments ---------------------------------------------------------------------

struct HostileCase {
    const char* name;
    // The value the call must return. Drawing nothing does not imply zero: an accepted call whose
    // source misses the picture still reports its lines.
    int expected;
    std::function<int(HDC, const BYTE* bits, const BITMAPINFO* info)> call;
};

// Two pixels smaller than the 16 x 12 surface on each side, so that a write which respects the
// surface but not the clip is seen as well.
const RECT kHostileClip{2, 2, 14, 10};

class HostileDraws : public ::testing::TestWithParam<HostileCase> {};

// A 6 x 4 picture whose rows and header sit against fenced pages on either side: any read
// outside them faults, and any write outside the clip shows on the surface or its guard.
TEST_P(HostileDraws, NeverTouchOutsideTheSourceOrTheClip)
{
    const HostileCase& c = GetParam();
    TestDib dib(6, 4, 24);
    dib.fillPattern();
    // Each case runs twice because the fenced copies are tight at one end only: once to catch
    // reads after the data and once to catch reads before it.
    for (bool againstEnd : {true, false}) {
        SCOPED_TRACE(againstEnd ? "fenced after" : "fenced before");
        FencedBytes bits(dib.bitsBytes().size(), againstEnd);
        std::memcpy(bits.data(), dib.bits(), dib.bitsBytes().size());
        FencedBytes info(dib.infoBytes().size(), againstEnd);
        std::memcpy(info.data(), dib.infoBytes().data(), dib.infoBytes().size());
        GuardedSurface surface(16, 12);
        // Set after construction, because the surface starts with a clip that covers all of it.
        surface.hdc()->clip = kHostileClip;
        EXPECT_EQ(c.call(surface.hdc(), bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data())), c.expected);
        EXPECT_EQ(surface.changedOutside(kHostileClip), 0);
        EXPECT_TRUE(surface.guardIntact());
    }
}

// Fixes the colour use and raster operation that the drawing call accepts. The cases that test
// other values for these two call StretchDIBits directly.
int Stretch(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const BYTE* bits, const BITMAPINFO* info)
{
    return StretchDIBits(dc, x, y, w, h, sx, sy, sw, sh, bits, info, DIB_RGB_COLORS, SRCCOPY);
}
int SetBits(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT first, UINT lines, const BYTE* bits, const BITMAPINFO* info)
{
    return SetDIBitsToDevice(dc, x, y, w, h, sx, sy, first, lines, bits, info, DIB_RGB_COLORS);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileDraws, ::testing::Values(
    HostileCase{"StretchNegativeWidth", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 10, 0, -6, 4, 0, 0, 6, 4, b, i); }},
    HostileCase{"StretchZeroHeight", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 6, 0, 0, 0, 6, 4, b, i); }},
    HostileCase{"StretchNegativeSource", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 6, 4, 6, 4, -6, -4, b, i); }},
    HostileCase{"StretchHugeDestination", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, INT_MAX, INT_MAX, 0, 0, 6, 4, b, i); }},
    HostileCase{"StretchFarNegativeOrigin", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 6, 4, b, i); }},
    HostileCase{"StretchFarPositiveOrigin", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, 6, 4, b, i); }},
    HostileCase{"StretchSourceBeyondPicture", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 16, 12, 100, 100, 6, 4, b, i); }},
    HostileCase{"StretchSourceAroundPicture", 8, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 16, 12, -3, -2, 12, 8, b, i); }},
    HostileCase{"StretchSourceFullRange", INT_MAX, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 16, 12, INT_MIN, INT_MIN, INT_MAX, INT_MAX, b, i); }},
    HostileCase{"StretchSourceTinyFromHuge", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return Stretch(dc, -5, -5, 3, 3, INT_MAX - 1, 0, INT_MAX, 4, b, i); }},
    HostileCase{"StretchOtherRop", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return StretchDIBits(dc, 0, 0, 6, 4, 0, 0, 6, 4, b, i, DIB_RGB_COLORS, 0x00EE0086); }},
    HostileCase{"StretchPaletteIndices", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return StretchDIBits(dc, 0, 0, 6, 4, 0, 0, 6, 4, b, i, DIB_PAL_COLORS, SRCCOPY); }},
    HostileCase{"StretchNullBits", 0, [](HDC dc, const BYTE*, const BITMAPINFO* i) { return Stretch(dc, 0, 0, 6, 4, 0, 0, 6, 4, nullptr, i); }},
    HostileCase{"StretchNullInfo", 0, [](HDC dc, const BYTE* b, const BITMAPINFO*) { return Stretch(dc, 0, 0, 6, 4, 0, 0, 6, 4, b, nullptr); }},
    HostileCase{"StretchNullContext", 0, [](HDC, const BYTE* b, const BITMAPINFO* i) { return Stretch(nullptr, 0, 0, 6, 4, 0, 0, 6, 4, b, i); }},
    HostileCase{"SetBitsHugeRectangle", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, INT_MIN, INT_MIN, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 4, b, i); }},
    HostileCase{"SetBitsHugeRectangleAtOrigin", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 4, b, i); }},
    HostileCase{"SetBitsMoreLinesThanPicture", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 16, 12, 0, 0, 0, 0xFFFFFFFF, b, i); }},
    HostileCase{"SetBitsBandBeyondPicture", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 16, 12, 0, 0, 4, 4, b, i); }},
    HostileCase{"SetBitsBandAtTheLimit", 0, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 16, 12, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, b, i); }},
    HostileCase{"SetBitsSourceFarAway", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 16, 12, INT_MIN, INT_MAX, 0, 4, b, i); }},
    HostileCase{"SetBitsNegativeSource", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 16, 12, -3, -2, 0, 4, b, i); }},
    HostileCase{"SetBitsZeroSize", 4, [](HDC dc, const BYTE* b, const BITMAPINFO* i) { return SetBits(dc, 0, 0, 0, 0, 0, 0, 0, 4, b, i); }},
    HostileCase{"SetBitsNullContext", 0, [](HDC, const BYTE* b, const BITMAPINFO* i) { return SetBits(nullptr, 0, 0, 6, 4, 0, 0, 0, 4, b, i); }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(DibDrawing, SourceWhollyVisibleInHostileCasesIsDrawnWhereItBelongs)
{
    // The source-around-picture case, checked for what it must draw: a 6 x 4 picture inside
    // a 12 x 8 source window starting 3 left and 2 below it, stretched 4:3.
    TestDib dib = CoordinateDib(6, 4);
    GuardedSurface surface(16, 12);
    EXPECT_EQ(Stretch(surface.hdc(), 0, 0, 16, 12, -3, -2, 12, 8, dib.bits(), dib.info()), 8);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The division is done on non-negative numbers before the -3 is added, so it rounds
            // down everywhere. Column 4 gives -3 + 108 / 32 = 0 and column 11 gives -3 + 276 / 32
            // = 5, so the picture spans surface columns 4 to 11.
            const int column = -3 + (2 * x + 1) * 12 / 32;
            // Surface row 3 gives 56 / 24 = 2, the picture's top row, and row 8 gives 136 / 24 =
            // 5, its last one. Rows 0 to 2 and 9 to 11 belong to the window but lie beside the
            // picture.
            const int fromTop = (2 * y + 1) * 8 / 24;  // rows of the window from its top
            const int row = fromTop - 2;               // the window's top is 2 above the picture's
            if (column >= 0 && column < 6 && row >= 0 && row < 4) {
                EXPECT_EQ(SourceColumn(surface.at(x, y)), column);
                EXPECT_EQ(SourceRow(surface.at(x, y)), row);
            } else {
                // Parts of the window without a picture pixel keep the background; they are
                // neither cleared nor filled with the nearest edge pixel.
                EXPECT_EQ(surface.at(x, y), kBackground) << x << "," << y;
            }
        }
    }
}

struct HeaderCase {
    const char* name;
    // Changes one valid header in place. Rows and buffer sizes stay as they were built, so the
    // changed fields are the one reason for a refusal.
    std::function<void(TestDib&)> spoil;
};

class RefusedHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RefusedHeaders, DrawNothingAndReturnZero)
{
    TestDib dib(6, 4, 24);
    dib.fillPattern();
    GetParam().spoil(dib);
    GuardedSurface surface(8, 8);
    // Both helpers still pass the 6 x 4 the picture was built with, whatever the header now says,
    // so the zero comes from checking the header and not from an empty source size.
    EXPECT_EQ(DrawUnscaled(surface.hdc(), dib, 0, 0), 0);
    EXPECT_EQ(DrawStretched(surface.hdc(), dib, 0, 0, 8, 8), 0);
    EXPECT_EQ(surface.changedAnywhere(), 0);
}

// The last case has rows of 2147483647 * 4 = 8589934588 bytes, a size that wraps to a small number
// in 32-bit arithmetic and could then look acceptable.
INSTANTIATE_TEST_SUITE_P(Table, RefusedHeaders, ::testing::Values(
    HeaderCase{"UnknownBitCount", [](TestDib& d) { d.infoHeader().biBitCount = 7; }},
    HeaderCase{"Compressed", [](TestDib& d) { d.infoHeader().biCompression = 1; }},
    HeaderCase{"TopDown", [](TestDib& d) { d.infoHeader().biHeight = -4; }},
    HeaderCase{"ZeroWidth", [](TestDib& d) { d.infoHeader().biWidth = 0; }},
    HeaderCase{"NegativeWidth", [](TestDib& d) { d.infoHeader().biWidth = -6; }},
    HeaderCase{"RowsBeyondFourGigabytes", [](TestDib& d) { d.infoHeader().biWidth = 0x7FFFFFFF; d.infoHeader().biBitCount = 32; }}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(DibDrawing, ClipLargerThanTheSurfaceStopsAtTheSurface)
{
    TestDib dib = CoordinateDib(40, 40);
    GuardedSurface surface(10, 10);
    // The clip reaches beyond the buffer on all sides, so the drawing code has to cut it down to
    // the context's own width and height. Both draws below cover the whole surface and go past
    // each edge.
    surface.hdc()->clip = RECT{-100, -100, 1000, 1000};
    EXPECT_EQ(DrawUnscaled(surface.hdc(), dib, -5, -5), 40);
    EXPECT_EQ(DrawStretched(surface.hdc(), dib, -20, -20, 80, 80), 40);
    EXPECT_TRUE(surface.guardIntact());
}

TEST(DibDrawing, ContextWithoutASurfaceDrawsNothing)
{
    TestDib dib = CoordinateDib(4, 4);
    // Size, clip and row length describe 100 x 100 pixels, so nothing but the absent pixel pointer
    // can stop the drawing. The calls still return the 4 source lines, as they do when everything
    // is clipped away.
    DeviceContext dc;  // no surface
    dc.clip = RECT{0, 0, 100, 100};
    dc.width = 100;
    dc.height = 100;
    dc.rowPixels = 100;
    EXPECT_EQ(DrawUnscaled(&dc, dib, 0, 0), 4);
    EXPECT_EQ(DrawStretched(&dc, dib, 0, 0, 8, 8), 4);
}

TEST(StretchMode, StartsBlackOnWhiteAndKeepsOnlyKnownModes)
{
    RasterSurface surface(1, 1);
    HDC dc = surface.hdc();
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    // Setting a mode returns the one it replaces.
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    // 0 and 5 lie just outside the known modes. Zero reports the refusal, and the query that
    // follows shows that COLORONCOLOR, which has the same value as STRETCH_DELETESCANS, is still
    // set.
    EXPECT_EQ(SetStretchBltMode(dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
    EXPECT_EQ(GetStretchBltMode(dc), STRETCH_DELETESCANS);
    EXPECT_EQ(SetStretchBltMode(nullptr, HALFTONE), 0);
}

// ---- Palettes and objects ------------------------------------------------------------------

std::vector<BYTE> LogPaletteBytes(const std::vector<PALETTEENTRY>& entries)
{
    // Lays out a logical palette by hand, since its entry array has a variable length: a version
    // word, a count word, then four bytes for each entry. Three entries make 16 bytes.
    std::vector<BYTE> bytes(4 + 4 * entries.size());
    const WORD header[2] = {0x300, static_cast<WORD>(entries.size())};
    std::memcpy(bytes.data(), header, 4);
    std::memcpy(bytes.data() + 4, entries.data(), 4 * entries.size());
    return bytes;
}

TEST(Palettes, CreateCopiesTheEntries)
{
    const std::vector<PALETTEENTRY> entries = {{1, 2, 3, 0}, {250, 251, 252, 0}, {9, 8, 7, 0}};
    std::vector<BYTE> log = LogPaletteBytes(entries);
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    ASSERT_NE(palette, nullptr);
    std::fill(log.begin(), log.end(), 0);  // the palette keeps its own copy
    // A count of zero with no buffer asks for the number of entries.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);
    PALETTEENTRY read[4] = {};
    // Four entries are requested from index 1 of 3, and the call copies and reports the two that
    // exist.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 4, read), 2u);
    EXPECT_EQ(read[0].peRed, 250);
    EXPECT_EQ(read[0].peBlue, 252);
    EXPECT_EQ(read[1].peGreen, 8);
    // A start index equal to the number of entries is just past the end and yields zero.
    EXPECT_EQ(GetPaletteEntries(palette, 3, 1, read), 0u);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(palette)) << "a freed handle is no longer live";
    // A query on the freed handle answers zero, the same as for no entries, so callers cannot tell
    // the two apart by this number.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 0u);

    // A palette needs at least one entry; a count of zero is refused like a null pointer.
    LOGPALETTE empty{0x300, 0, {}};
    EXPECT_EQ(CreatePalette(&empty), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

TEST(Palettes, SelectionReturnsThePreviousPaletteStartingWithTheDefault)
{
    std::vector<BYTE> log = LogPaletteBytes({{1, 2, 3, 0}});
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    RasterSurface surface(2, 2);
    HDC dc = surface.hdc();

    // A fresh context already has the stock palette selected, so the first selection returns a
    // real handle that can be put back later.
    HPALETTE first = SelectPalette(dc, palette, TRUE);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(GetPaletteEntries(first, 0, 0, nullptr), 20u);
    EXPECT_EQ(RealizePalette(dc), 0u);
    // Putting the default back returns the palette selected above and leaves the context free of
    // it before it is deleted at the end.
    EXPECT_EQ(SelectPalette(dc, first, TRUE), palette);
    EXPECT_EQ(dc->palette, first);

    // Not a palette, or not live: refused, selection unchanged.
    EXPECT_EQ(SelectPalette(dc, GetStockObject(WHITE_BRUSH), FALSE), nullptr);
    EXPECT_EQ(SelectPalette(dc, nullptr, FALSE), nullptr);
    EXPECT_EQ(SelectPalette(nullptr, palette, FALSE), nullptr);
    EXPECT_EQ(dc->palette, first);
    EXPECT_EQ(RealizePalette(nullptr), GDI_ERROR);
    DeleteObject(palette);
}

TEST(Palettes, PaletteSelectionDoesNotChangeDrawing)
{
    TestDib dib(4, 2, 8);
    dib.fillPattern();
    // These entries differ from the picture's own table. Pixel (0, 0) has index 0, which the table
    // makes red 3, green 255, blue 0; looked up in the selected palette it would be pure red.
    std::vector<BYTE> log = LogPaletteBytes({{255, 0, 0, 0}, {0, 255, 0, 0}});
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    RasterSurface plain(4, 2, kBackground), withPalette(4, 2, kBackground);
    SelectPalette(withPalette.hdc(), palette, FALSE);
    RealizePalette(withPalette.hdc());
    DrawUnscaled(plain.hdc(), dib, 0, 0);
    DrawUnscaled(withPalette.hdc(), dib, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(withPalette.pixel(x, y), plain.pixel(x, y));
    DeleteObject(palette);
}

TEST(StockObjects, SurviveDeleteObject)
{
    const int indices[] = {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN, DEFAULT_PALETTE};
    for (int index : indices) {
        HGDIOBJ object = GetStockObject(index);
        ASSERT_NE(object, nullptr) << index;
        // Deleting a stock object reports success but leaves it alive, so code that deletes
        // whatever it last selected does no harm. The same handle must come back and still be
        // found as a live object.
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetStockObject(index), object);
        EXPECT_NE(FindGdiObject(object, object->kind), nullptr) << index;
    }
    // Index 3 is not in the list above and gives null instead of a similar object.
    EXPECT_EQ(GetStockObject(3), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
}

TEST(Brushes, FillRectPaintsTheRectangleInLogicalCoordinates)
{
    GuardedSurface surface(10, 8);
    HDC dc = surface.hdc();
    dc->origin = POINT{1, 2};
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    RECT rect{1, 1, 4, 3};  // surface (2, 3) to (5, 5)
    EXPECT_NE(FillRect(dc, &rect, brush), 0);
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
            EXPECT_EQ(surface.at(x, y), 0xFF123456u);
    // The right and bottom edges are exclusive, so column 5 and row 5 stay background.
    EXPECT_EQ(surface.changedOutside(RECT{2, 3, 5, 5}), 0);

    RECT everywhere{-1000, -1000, 1000, 1000};
    // A hollow brush counts as success, so the nonzero result says nothing about whether pixels
    // changed.
    EXPECT_NE(FillRect(dc, &everywhere, GetStockObject(NULL_BRUSH)), 0);
    EXPECT_EQ(surface.changedOutside(RECT{2, 3, 5, 5}), 0) << "the hollow brush fills nothing";
    // The clip is not moved by the origin of (1, 2), so the black fill covers surface columns and
    // rows 0 to 2. The rectangle checked below encloses both this square and the first fill.
    dc->clip = RECT{0, 0, 3, 3};
    EXPECT_NE(FillRect(dc, &everywhere, GetStockObject(BLACK_BRUSH)), 0);
    EXPECT_EQ(surface.at(2, 2), 0xFF000000u);
    EXPECT_EQ(surface.changedOutside(RECT{0, 0, 5, 5}), 0);
    EXPECT_TRUE(surface.guardIntact());

    EXPECT_EQ(FillRect(dc, &rect, GetStockObject(BLACK_PEN)), 0) << "a pen is no brush";
    DeleteObject(brush);
    EXPECT_EQ(FillRect(dc, &rect, brush), 0) << "a freed brush is not read";
}

TEST(Pixels, SetAndGetUseColorrefOrderWithinTheClip)
{
    GuardedSurface surface(4, 4);
    HDC dc = surface.hdc();
    dc->clip = RECT{1, 1, 3, 3};
    // A COLORREF keeps red in its low byte, so this colour is 0x00563412, while the surface keeps
    // blue there. Red and blue have to be swapped in both directions, and three different channel
    // values make a missed swap visible.
    EXPECT_EQ(SetPixel(dc, 1, 2, RGB(0x12, 0x34, 0x56)), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(surface.at(1, 2), 0xFF123456u);
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetRValue(GetPixel(dc, 1, 2)), 0x12);
    EXPECT_EQ(GetBValue(GetPixel(dc, 1, 2)), 0x56);
    // The pixel is on the surface but outside the clip, which is reported the same way as one far
    // off the surface.
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, INT_MIN, INT_MAX, RGB(1, 2, 3)), CLR_INVALID);
    // Reading obeys the clip as well, and its right and bottom edges are exclusive: 3 is already
    // outside.
    EXPECT_EQ(GetPixel(dc, 3, 3), CLR_INVALID);
    EXPECT_EQ(surface.changedOutside(RECT{1, 2, 2, 3}), 0);
}

// ---- Lines ---------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    POINT from;
    POINT to;
    // The points must be distinct, because their number is compared with the count of black
    // pixels.
    std::vector<POINT> pixels;  // every pixel drawn, in any order
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, DrawEveryPixelButTheLast)
{
    const LineCase& c = GetParam();
    GuardedSurface surface(8, 8);
    HDC dc = surface.hdc();
    POINT previous{};
    // Only sets the pen position, from which LineTo then starts. LineTo moves the position to the
    // end point even though it leaves that pixel undrawn, so that joined lines do not draw a
    // shared point twice.
    EXPECT_TRUE(MoveToEx(dc, c.from.x, c.from.y, &previous));
    EXPECT_TRUE(LineTo(dc, c.to.x, c.to.y));
    EXPECT_EQ(dc->penPosition.x, c.to.x);
    EXPECT_EQ(dc->penPosition.y, c.to.y);
    // An equal count together with every listed pixel being black proves that no other pixel was
    // drawn, so the list need not follow the drawing order.
    int black = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            black += surface.at(x, y) == 0xFF000000u;
    EXPECT_EQ(black, static_cast<int>(c.pixels.size()));
    for (const POINT& p : c.pixels)
        EXPECT_EQ(surface.at(p.x, p.y), 0xFF000000u) << p.x << "," << p.y;
    EXPECT_TRUE(surface.guardIntact());
}

// In ShallowSlope y grows by a third per column: 0.33 rounds to 0 at column 1 and 0.67 to 1 at
// column 2. ClippedSteep enters the surface at its ninth step, where x is -3 + 9 / 3 = 0, and has
// to continue as if the hidden steps had been drawn. AcrossTheWholeRange is 4294967295 pixels
// long, too much for an int and too long to step through one by one.
INSTANTIATE_TEST_SUITE_P(Table, Lines, ::testing::Values(
    LineCase{"Rightwards", {1, 2}, {5, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
    LineCase{"Leftwards", {5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
    LineCase{"Downwards", {3, 0}, {3, 3}, {{3, 0}, {3, 1}, {3, 2}}},
    LineCase{"Upwards", {3, 3}, {3, 0}, {{3, 3}, {3, 2}, {3, 1}}},
    LineCase{"Diagonal", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    LineCase{"AntiDiagonal", {4, 0}, {0, 4}, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
    LineCase{"ShallowSlope", {0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
    // Halfway points round away from the start, the same whether stepped or clipped into.
    LineCase{"HalfwayPoints", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
    LineCase{"HalfwayPointsClipped", {-4, -2}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
    LineCase{"SinglePoint", {2, 2}, {3, 2}, {{2, 2}}},
    LineCase{"Empty", {2, 2}, {2, 2}, {}},
    LineCase{"AcrossTheWholeRange", {INT_MIN, 5}, {INT_MAX, 5}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
    LineCase{"ClippedSteep", {-3, -9}, {5, 15}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Lines, PenSelectionAndTheNullPen)
{
    GuardedSurface surface(6, 6);
    HDC dc = surface.hdc();
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    // SelectObject returns the object of the same kind that was selected before, here the black
    // pen a new context starts with.
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(BLACK_PEN));
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, 3, 1);
    EXPECT_EQ(surface.at(2, 1), 0xFFFF0000u);
    // Selecting another pen first takes the red one out of the context, so that it can be deleted.
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), red);
    DeleteObject(red);  // nothing reads a deselected, freed pen
    MoveToEx(dc, 0, 3, nullptr);
    LineTo(dc, 5, 3);
    // The null pen draws nothing, but the position still moves to the end of the line.
    EXPECT_EQ(dc->penPosition.x, 5);
    EXPECT_EQ(surface.changedOutside(RECT{0, 1, 3, 2}), 0);
    EXPECT_EQ(SelectObject(dc, red), nullptr) << "a freed pen cannot be selected";
    EXPECT_EQ(SelectObject(dc, GetStockObject(DEFAULT_PALETTE)), nullptr) << "palettes go through SelectPalette";
    // Pens and brushes are selected independently: after all the pen changes the brush replaced
    // here is still the initial white one.
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), GetStockObject(WHITE_BRUSH));
}

// ---- Framework wrappers --------------------------------------------------------------------

TEST(GdiWrappers, OwnTheAttachedObjectUntilDetached)
{
    HGDIOBJ kept;
    HGDIOBJ freed;
    {
        CBrush brush(RGB(1, 2, 3));
        CPen pen(PS_SOLID, 1, RGB(4, 5, 6));
        // Remembered so that the handle can be tried after the wrapper has gone out of scope.
        freed = brush.GetSafeHandle();
        // Detach passes ownership to the test and leaves the wrapper empty, so the pen's
        // destructor has nothing to delete.
        kept = pen.Detach();
        EXPECT_EQ(pen.GetSafeHandle(), nullptr);
        // A refused Attach does not take over the handle. If it did, kept would be deleted with
        // the brush and the final DeleteObject would fail.
        EXPECT_FALSE(brush.Attach(kept)) << "already holds one";
    }
    EXPECT_FALSE(DeleteObject(freed)) << "the brush went with its wrapper";
    EXPECT_TRUE(DeleteObject(kept));

    CPalette palette;
    // An empty wrapper has nothing to delete and says so, and attaching null is refused as well.
    EXPECT_FALSE(palette.DeleteObject());
    EXPECT_FALSE(palette.Attach(nullptr));
    std::vector<BYTE> log = LogPaletteBytes({{1, 2, 3, 0}, {4, 5, 6, 0}});
    EXPECT_TRUE(palette.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data())));
    EXPECT_EQ(palette.GetEntryCount(), 2u);
    HPALETTE handle = palette;
    EXPECT_FALSE(palette.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()))) << "one palette per object";
    // The refused second creation leaves the first palette in place; replacing the handle would
    // lose the only reference to it.
    EXPECT_EQ(static_cast<HPALETTE>(palette), handle);
    EXPECT_TRUE(palette.DeleteObject());
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);
}

TEST(CDC, SelectPaletteHandsBackAWrapperThatDoesNotOwnThePalette)
{
    std::vector<BYTE> log = LogPaletteBytes({{1, 2, 3, 0}});
    CPalette first, second;
    first.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    second.CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
    RasterSurface surface(2, 2);
    {
        CDC dc;
        EXPECT_TRUE(dc.Attach(surface.hdc()));
        // The returned wrapper merely refers to the handle that was selected before. It belongs to
        // the context side, so the test neither deletes it nor keeps it beyond this block.
        CPalette* stock = dc.SelectPalette(&first, TRUE);
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(stock->GetSafeHandle(), GetStockObject(DEFAULT_PALETTE));
        CPalette* previous = dc.SelectPalette(&second, TRUE);
        ASSERT_NE(previous, nullptr);
        EXPECT_EQ(previous->GetSafeHandle(), first.GetSafeHandle());
        // Restores the default palette, so that neither first nor second is still selected when
        // their wrappers delete them.
        EXPECT_EQ(dc.SelectPalette(stock, TRUE)->GetSafeHandle(), second.GetSafeHandle());
        EXPECT_EQ(dc.SelectPalette(nullptr, TRUE), nullptr);
        // The context belongs to the surface, so the wrapper lets go of it before it is destroyed.
        dc.Detach();
    }
    // Reads the count through the handle, which gives zero for a freed palette, so 1 shows that
    // the borrowed wrappers did not delete it.
    EXPECT_EQ(first.GetEntryCount(), 1u) << "still alive after the context's wrappers went";
    EXPECT_EQ(second.GetEntryCount(), 1u);
    EXPECT_EQ(surface.hdc()->palette, GetStockObject(DEFAULT_PALETTE));
}

TEST(CDC, DrawsThroughItsContext)
{
    GuardedSurface surface(6, 6);
    CDC dc;
    // Sets the handle directly instead of calling Attach; it is cleared again at the end because
    // the surface owns the context.
    dc.m_hDC = surface.hdc();
    EXPECT_EQ(dc.GetSafeHdc(), surface.hdc());
    EXPECT_EQ(dc.SetStretchBltMode(COLORONCOLOR), BLACKONWHITE);
    RECT rect{0, 0, 2, 2};
    dc.FillSolidRect(&rect, RGB(0, 0, 255));
    EXPECT_EQ(surface.at(1, 1), 0xFF0000FFu);
    // FillSolidRect leaves its colour behind as the background colour of the context, which
    // callers that draw text or patterns afterwards have to expect.
    EXPECT_EQ(surface.hdc()->backColor, RGB(0, 0, 255));
    // This overload takes a position and a size, so 4, 4, 2, 2 covers columns and rows 4 and 5.
    dc.FillSolidRect(4, 4, 2, 2, RGB(0, 255, 0));
    EXPECT_EQ(surface.at(5, 5), 0xFF00FF00u);
    CBrush red(RGB(255, 0, 0));
    RECT single{3, 0, 4, 1};
    dc.FillRect(&single, &red);
    EXPECT_EQ(surface.at(3, 0), 0xFFFF0000u);
    dc.MoveTo(0, 3);
    // Returns the position set by the call before. Moving draws nothing, which is why pixel (0, 3)
    // is still background below.
    POINT previous = dc.MoveTo(1, 3);
    EXPECT_EQ(previous.x, 0);
    EXPECT_TRUE(dc.LineTo(4, 3));
    EXPECT_EQ(surface.at(3, 3), 0xFF000000u);
    EXPECT_EQ(surface.at(4, 3), kBackground);
    EXPECT_EQ(surface.at(0, 3), kBackground);
    EXPECT_EQ(dc.SetPixel(0, 5, RGB(9, 9, 9)), RGB(9, 9, 9));
    EXPECT_EQ(dc.GetPixel(0, 5), RGB(9, 9, 9));
    dc.m_hDC = nullptr;
}

TEST(RasterSurface, MakesAContextOverAllOfItsPixels)
{
    RasterSurface surface(5, 3, 0xFF000000u);
    HDC dc = surface.hdc();
    EXPECT_EQ(dc->width, 5);
    EXPECT_EQ(dc->height, 3);
    // Rows follow each other without padding, unlike in GuardedSurface, where the row length
    // includes the margins.
    EXPECT_EQ(dc->rowPixels, 5);
    // Larger than the surface on all sides, so the fill relies on the new context's clip covering
    // exactly the 5 x 3 pixels.
    RECT all{-10, -10, 10, 10};
    CBrush white(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(surface.pixel(x, y), 0xFFFFFFFFu);
    // Takes a surface pixel and not a COLORREF: blue is in the low byte of 0xFF0000FF, and
    // GetPixel returns it as RGB(0, 0, 255).
    surface.fill(0xFF0000FFu);
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 255));
}

}  // namespace
