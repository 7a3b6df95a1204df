// The DIB header readers on arbitrary blocks. They read the first 40 bytes of a block whose
// first four bytes say 40, and the first 12 of any other: shorter blocks are no header.
// DibHeaderPixels only computes an address, so its result is compared, never read.
#include "image/dib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(DWORD))
        return 0;
    DWORD headerSize;
    std::memcpy(&headerSize, data, sizeof headerSize);
    const bool info = headerSize == sizeof(BITMAPINFOHEADER);
    if (size < (info ? sizeof(BITMAPINFOHEADER) : sizeof(BITMAPCOREHEADER)))
        return 0;

    const void* header = data;
    const LONG width = DibHeaderWidth(header);
    const LONG height = DibHeaderHeight(header);
    const WORD colors = DibHeaderColorCount(header);
    const WORD tableSize = DibHeaderColorTableSize(header);
    if (!info && (width < 0 || height < 0))  // the 12-byte form holds 16-bit unsigned sizes
        std::abort();
    if (tableSize != static_cast<WORD>(colors * (info ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE))))
        std::abort();

    const auto start = reinterpret_cast<std::uintptr_t>(header);
    const auto pixels = reinterpret_cast<std::uintptr_t>(DibHeaderPixels(header));
    const auto mutablePixels = reinterpret_cast<std::uintptr_t>(DibHeaderPixels(const_cast<void*>(header)));
    if (pixels != mutablePixels || pixels - start != std::uintptr_t{headerSize} + tableSize)
        std::abort();
    return 0;
}
