/*
 * Builds packed bitmap blocks and reads the headers of existing ones. A new block's header and
 * total size are worked out in 64 bits first, so a picture too large for 32-bit sizes is refused
 * before memory is requested. The readers pick the header form from its first four bytes, then
 * read fields at that form's offsets. The pixel address builds on the colour table size, which in
 * turn builds on the colour count.
 */
#include "image/dib.h"

#include <cstring>

namespace {

constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);

// Copies the bytes out, so a header at any address can be read without alignment or aliasing
// trouble.
template <typename T>
T ReadField(const void* header, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const BYTE*>(header) + offset, sizeof value);
    return value;
}

bool IsInfoHeader(const void* header)
{
    return ReadField<DWORD>(header, 0) == kInfoHeaderSize;
}

// Rounds up to the next listed depth, so 5 becomes 8 and 0 becomes 1; anything above 32 falls back
// to 8.
WORD RoundBitCount(WORD bitCount)
{
    if (bitCount <= 1)
        return 1;
    if (bitCount <= 4)
        return 4;
    if (bitCount <= 8)
        return 8;
    if (bitCount <= 16)
        return 16;
    if (bitCount <= 24)
        return 24;
    if (bitCount <= 32)
        return 32;
    return 8;
}

}  // namespace

DWORD DibStride(DWORD width, WORD bitCount)
{
    // Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, so 3 words
    // or 12 bytes.
    std::uint64_t stride = (std::uint64_t{bitCount} * width + 31) / 32 * 4;
    return stride > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(stride);
}

namespace {

// The header AllocBlankDib writes; false when a size overflows 32 bits.
bool BlankHeader(DWORD width, DWORD height, WORD bitCount, BITMAPINFOHEADER* made, std::uint64_t* blockSize)
{
    WORD bits = RoundBitCount(bitCount);
    std::uint64_t stride = (std::uint64_t{bits} * width + 31) / 32 * 4;
    std::uint64_t imageSize = stride * height;
    // The stride test also guards the product: only a stride within 32 bits ensures that
    // multiplying by the height cannot wrap 64 bits.
    if (stride > 0xFFFFFFFFu || imageSize > 0xFFFFFFFFu)
        return false;

    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height);
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    // Must be set before the table size is computed below, which reads it: 8 bits give 256
    // entries, or 1024 bytes.
    header.biClrUsed = bits < 16 ? (DWORD{1} << bits) : 0;

    *blockSize = kInfoHeaderSize + std::uint64_t{DibHeaderColorTableSize(&header)} + imageSize;
    *made = header;
    return *blockSize <= 0xFFFFFFFFu;
}

}  // namespace

SIZE_T DibBlockBytes(DWORD width, DWORD height, WORD bitCount)
{
    BITMAPINFOHEADER header{};
    std::uint64_t blockSize = 0;
    return BlankHeader(width, height, bitCount, &header, &blockSize) ? static_cast<SIZE_T>(blockSize) : 0;
}

PackedDib AllocBlankDib(DWORD width, DWORD height, WORD bitCount)
{
    BITMAPINFOHEADER header{};
    std::uint64_t blockSize = 0;
    if (!BlankHeader(width, height, bitCount, &header, &blockSize))
        return nullptr;
    // Zero-filling clears the colour table and pixels, leaving only the header to copy in.
    PackedDib dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(blockSize));
    if (!dib)
        return nullptr;
    void* data = GlobalLock(dib);
    if (!data) {
        GlobalFree(dib);
        return nullptr;
    }
    std::memcpy(data, &header, sizeof header);
    GlobalUnlock(dib);
    return dib;
}

LONG DibHeaderWidth(const void* header)
{
    if (!header)
        return 0;
    if (IsInfoHeader(header))
        return ReadField<LONG>(header, offsetof(BITMAPINFOHEADER, biWidth));
    return ReadField<WORD>(header, offsetof(BITMAPCOREHEADER, bcWidth));
}

LONG DibHeaderHeight(const void* header)
{
    if (!header)
        return 0;
    if (IsInfoHeader(header))
        return ReadField<LONG>(header, offsetof(BITMAPINFOHEADER, biHeight));
    return ReadField<WORD>(header, offsetof(BITMAPCOREHEADER, bcHeight));
}

WORD DibHeaderColorCount(const void* header)
{
    WORD bitCount;
    if (IsInfoHeader(header)) {
        DWORD used = ReadField<DWORD>(header, offsetof(BITMAPINFOHEADER, biClrUsed));
        // A nonzero count overrides the bit depth, so even a 24-bit header can declare a table.
        if (used != 0)
            return static_cast<WORD>(used & 0xFFFF);
        bitCount = ReadField<WORD>(header, offsetof(BITMAPINFOHEADER, biBitCount));
    } else {
        bitCount = ReadField<WORD>(header, offsetof(BITMAPCOREHEADER, bcBitCount));
    }
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

WORD DibHeaderColorTableSize(const void* header)
{
    unsigned entry = IsInfoHeader(header) ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    return static_cast<WORD>(DibHeaderColorCount(header) * entry);
}

const BYTE* DibHeaderPixels(const void* header)
{
    // Address arithmetic only: a header from elsewhere may claim any size, and the caller
    // decides whether the result lies inside its block.
    auto start = reinterpret_cast<std::uintptr_t>(header);
    return reinterpret_cast<const BYTE*>(start + ReadField<DWORD>(header, 0) + DibHeaderColorTableSize(header));
}

BYTE* DibHeaderPixels(void* header)
{
    // The const cast selects the other overload; without it this function would call itself
    // forever.
    return const_cast<BYTE*>(DibHeaderPixels(static_cast<const void*>(header)));
}
