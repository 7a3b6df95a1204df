// The orientation a JPEG file's EXIF block records (TIFF tag 0x0112): how the rows as stored
// must be turned and mirrored for the picture to be seen upright.
#pragma once

#include "platform/base/windef.h"

#include <cstddef>

// Tag values, as the EXIF standard numbers them. 1 is also what a file without a trustworthy
// tag is shown as.
constexpr WORD kExifUpright = 1;
constexpr WORD kExifLastOrientation = 8;

// Whether an APP1 segment's data (the bytes after its length) is an EXIF block: "Exif" and
// two zero bytes, then a TIFF structure.
bool IsExifSegment(const BYTE* data, std::size_t size);

// The orientation such a block gives, 1 to 8. 1 for a block without the tag in its first IFD,
// and for one that cannot be trusted: unreadable, the tag given twice or with another type
// than one SHORT, a value outside 1-8. Safe on any thread; reading it allocates at most its
// own size and a little bookkeeping, and a block built to loop costs no more than any other.
WORD ExifOrientation(const BYTE* data, std::size_t size);
