/*
 * Draws a packed DIB through the GDI calls and turns its colour table into a logical palette. Both
 * entry points lock the block, measure it with GlobalSize against what its header claims, and
 * unlock it again on every return after a successful lock. Painting needs the header, table and
 * rows to fit; building a palette needs only the header and table. The two are independent of each
 * other, so a caller may make the palette first and pass it to the paint.
 */
#include "image/paint.h"

#include <cstring>
#include <limits>

namespace {

constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreHeaderSize = sizeof(BITMAPCOREHEADER);

// Copies the field out bytewise, so the offset need not be aligned for T. The caller must already
// know that the block reaches past the field.
template <typename T>
T ReadField(const BYTE* header, std::size_t offset)
{
    T value;
    std::memcpy(&value, header + offset, sizeof value);
    return value;
}

// The header's first DWORD is its own size: 40 selects the info layout, any other value the core
// layout with its narrower fields and three-byte colours.
bool IsInfoHeader(const BYTE* header)
{
    return ReadField<DWORD>(header, 0) == kInfoHeaderSize;
}

// Blocks may come from elsewhere than AllocBlankDib, so before handing one to the drawing
// calls check that it holds every byte they will read for what its header claims: the
// header, the colour table entries they look up and all pixel rows.
bool BlockHoldsPicture(const BYTE* header, SIZE_T blockSize)
{
    if (blockSize < 4)
        return false;
    const bool info = IsInfoHeader(header);
    const std::uint64_t headerBytes = info ? kInfoHeaderSize : kCoreHeaderSize;
    if (blockSize < headerBytes)
        return false;
    const LONG width = DibHeaderWidth(header);
    const LONG height = DibHeaderHeight(header);
    const WORD bitCount = ReadField<WORD>(header, info ? offsetof(BITMAPINFOHEADER, biBitCount) : offsetof(BITMAPCOREHEADER, bcBitCount));
    // With both sizes positive, the casts to DWORD below keep their values.
    if (width <= 0 || height <= 0 || bitCount == 0 || bitCount > 32)
        return false;

    std::uint64_t tableEntries = 0;
    if (bitCount <= 8) {
        // An 8-bit info header with biClrUsed 16 needs 40 + 16 * 4 = 104 bytes here; with 0 or 300
        // it needs all 256 entries, 1064 bytes.
        const DWORD indices = DWORD{1} << bitCount;
        const DWORD used = info ? ReadField<DWORD>(header, offsetof(BITMAPINFOHEADER, biClrUsed)) : 0;
        tableEntries = used != 0 && used < indices ? used : indices;
    }
    const std::uint64_t entryBytes = info ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    if (headerBytes + tableEntries * entryBytes > blockSize)
        return false;

    // The sum is made in 64 bits, where a 32-bit stride times the height cannot wrap to a small
    // number. A zero stride is refused because it would make any number of rows appear to fit.
    const DWORD stride = DibStride(static_cast<DWORD>(width), bitCount);
    const std::uint64_t pixelsOffset = std::uint64_t{ReadField<DWORD>(header, 0)} + DibHeaderColorTableSize(header);
    return stride != 0 && pixelsOffset + std::uint64_t{stride} * static_cast<DWORD>(height) <= blockSize;
}

// A rectangle's extent, kept within int.
int Extent(LONG from, LONG to)
{
    // The difference of two LONGs can exceed 32 bits: from -2000000000 to 2000000000 is
    // 4000000000, returned as 2147483647. A reversed rectangle keeps its negative extent.
    const std::int64_t extent = std::int64_t{to} - from;
    if (extent > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (extent < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(extent);
}

}  // namespace

int PaintPackedDib(HDC dc, LPRECT dest, PackedDib dib, LPRECT src, CPalette* palette, BOOL stretch)
{
    if (!dib || !dest || !src)
        return 0;
    auto* header = static_cast<const BYTE*>(GlobalLock(dib));
    if (!header)
        return 0;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header);

    HPALETTE previous = nullptr;
    if (palette)
        previous = SelectPalette(dc, palette->m_hObject, TRUE);
    SetStretchBltMode(dc, COLORONCOLOR);

    int lines = 0;
    // A block that fails the check skips the drawing only: the palette is still put back, and the
    // result is 0.
    if (BlockHoldsPicture(header, GlobalSize(dib))) {
        const BYTE* pixels = DibHeaderPixels(header);
        if (stretch) {
            lines = StretchDIBits(dc, dest->left, dest->top, Extent(dest->left, dest->right), Extent(dest->top, dest->bottom),
                src->left, src->top, Extent(src->left, src->right), Extent(src->top, src->bottom), pixels, info,
                DIB_RGB_COLORS, SRCCOPY);
        } else {
            const LONG height = DibHeaderHeight(header);
            // The source y counts from the picture's bottom row, so the rectangle's lower edge is
            // turned over: bottom 60 in a picture 100 high gives 40.
            lines = SetDIBitsToDevice(dc, dest->left, dest->top, static_cast<DWORD>(Extent(dest->left, dest->right)),
                static_cast<DWORD>(Extent(dest->top, dest->bottom)), src->left, Extent(src->bottom, height), 0,
                static_cast<UINT>(height), pixels, info, DIB_RGB_COLORS);
        }
    }

    GlobalUnlock(dib);
    if (previous)
        SelectPalette(dc, previous, TRUE);
    return lines;
}

BOOL MakeDibPalette(PackedDib dib, CPalette* palette)
{
    if (!dib || !palette)
        return FALSE;
    auto* header = static_cast<const BYTE*>(GlobalLock(dib));
    if (!header)
        return FALSE;
    const SIZE_T blockSize = GlobalSize(dib);
    const bool info = blockSize >= 4 && IsInfoHeader(header);
    const std::size_t tableOffset = info ? kInfoHeaderSize : kCoreHeaderSize;
    const std::size_t entryBytes = info ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    // The colour count is read from the header only once the block is known to hold a whole one.
    const WORD count = blockSize >= tableOffset ? DibHeaderColorCount(header) : 0;
    // A table the block does not hold is no table.
    if (count == 0 || tableOffset + count * entryBytes > blockSize) {
        GlobalUnlock(dib);
        return FALSE;
    }

    // Eight bytes cover the version, the count and the first entry, so the block has room for one
    // entry more than is filled.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 + 4 * SIZE_T{count});
    auto* logPalette = static_cast<LOGPALETTE*>(GlobalLock(block));
    if (!logPalette) {
        GlobalFree(block);
        GlobalUnlock(dib);
        return FALSE;
    }
    logPalette->palVersion = 0x300;
    logPalette->palNumEntries = count;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = header + tableOffset + i * entryBytes;  // blue, green, red
        logPalette->palPalEntry[i] = PALETTEENTRY{entry[2], entry[1], entry[0], 0};
    }
    BOOL made = FALSE;
    if (HPALETTE created = CreatePalette(logPalette)) {
        // Once attached, the handle belongs to the caller's palette; if attaching fails it is
        // still owned here and must be deleted.
        made = palette->Attach(created);
        if (!made)
            DeleteObject(created);
    }

    GlobalUnlock(block);
    GlobalFree(block);
    GlobalUnlock(dib);
    return made;
}
