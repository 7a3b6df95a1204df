// Packed device-independent bitmaps: header, colour table and bottom-up pixel rows back to
// back in one movable global block. Every decoded picture lives in one of these, and every
// display draws straight from it.
#pragma once

#include "platform/system/memory.h"
#include "platform/base/windef.h"

// The handle of a packed-DIB block; null means no picture. Blocks are handed around unlocked
// and locked only for the length of one operation.
using PackedDib = HGLOBAL;

// A new zero-filled block with a 40-byte header for a picture of the given size; the bit
// count is rounded up to one the format knows. Null when the sizes overflow 32 bits or the
// block cannot be allocated.
PackedDib AllocBlankDib(DWORD width, DWORD height, WORD bitCount);
// The size of the block AllocBlankDib makes for these arguments; 0 when it would refuse them
// for overflowing 32 bits.
SIZE_T DibBlockBytes(DWORD width, DWORD height, WORD bitCount);

// Readers of a locked block's header, in either header form: exactly 40 in the first four
// bytes means BITMAPINFOHEADER, anything else BITMAPCOREHEADER.
LONG DibHeaderWidth(const void* header);   // 0 for null
LONG DibHeaderHeight(const void* header);  // 0 for null
WORD DibHeaderColorCount(const void* header);
WORD DibHeaderColorTableSize(const void* header);
BYTE* DibHeaderPixels(void* header);
const BYTE* DibHeaderPixels(const void* header);

// Bytes per pixel row, padded to a multiple of four, for a width and bit count the format
// knows; 0 when it does not fit in 32 bits.
DWORD DibStride(DWORD width, WORD bitCount);
