// The EXIF reader on any APP1 segment data: each input is given the EXIF signature, as only
// such segments reach the reader, and must give an orientation from 1 to 8.
#include "image/exif.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const BYTE kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<BYTE> segment(kSignature, kSignature + sizeof kSignature);
    segment.insert(segment.end(), data, data + size);
    const WORD orientation = ExifOrientation(segment.data(), segment.size());
    if (orientation < kExifUpright || orientation > kExifLastOrientation)
        std::abort();
    return 0;
}
