// The JPEG decoder over libjpeg-turbo (API 6.2).
//
// The library writes blue-green-red rows straight into their final place in the block (its
// extended output colour space), bottom row first in memory: no whole-picture buffer and no
// second pass, and the bytes are those of an RGB decode with red and blue swapped.
//
// A photo whose EXIF block says it was stored turned or mirrored is put in the block upright,
// still without a second picture: rows that stay rows go straight to their place (mirrored
// ones reversed there), and rows that become columns are decoded a band at a time and each
// band is written to its columns of the block.
#include "image/jpeg.h"

#include "image/confined.h"
#include "image/exif.h"
#include "platform/base/msgbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kJpegErrorCaption = "JPEG Error";
constexpr UINT kJpegMessageFlags = MB_OK | MB_ICONWARNING;

// Ends a decode whose file has more scans than any real encoder writes.
void LimitScans(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->is_decompressor && cinfo->input_scan_number > kJpegMaxScans) {
        std::fprintf(stderr, "JPEG file has more than %d scans\n", kJpegMaxScans);
        longjmp(reinterpret_cast<JpegErrorTrap*>(common->err)->returnPoint, 1);
    }
}

// The first EXIF block's orientation; 1 for a file without one.
WORD FileOrientation(j_decompress_ptr cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && IsExifSegment(marker->data, marker->data_length))
            return ExifOrientation(marker->data, marker->data_length);
    }
    return kExifUpright;
}

// How the rows the library delivers (top first, each left to right) lie in the upright
// picture, for each orientation value.
struct Turn {
    bool transposes;       // stored rows become upright columns, stored columns upright rows
    bool reversesAcross;   // upright x runs against the stored axis it comes from
    bool reversesDown;     // upright y likewise
};

constexpr Turn kTurns[kExifLastOrientation] = {
    {false, false, false},  // 1 as stored
    {false, true, false},   // 2 mirrored left to right
    {false, true, true},    // 3 turned 180 degrees
    {false, false, true},   // 4 mirrored top to bottom
    {true, false, false},   // 5 mirrored left to right, then turned 90 degrees anticlockwise
    {true, true, false},    // 6 turned 90 degrees clockwise
    {true, true, true},     // 7 mirrored left to right, then turned 90 degrees clockwise
    {true, false, true},    // 8 turned 90 degrees anticlockwise
};

void ReversePixels(BYTE* row, JDIMENSION width)
{
    BYTE* left = row;
    BYTE* right = row + std::size_t{width - 1} * 3;
    for (; left < right; left += 3, right -= 3) {
        std::swap(left[0], right[0]);
        std::swap(left[1], right[1]);
        std::swap(left[2], right[2]);
    }
}

// Rows that stay rows, as in every photo stored upright: each goes straight to its row of the
// block, and a mirrored one is reversed there while it is still in the cache.
void ReadRowsInPlace(j_decompress_ptr cinfo, const Turn& turn, BYTE* pixels, std::size_t stride, JpegRowsFinal rowsFinal,
    void* context)
{
    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo->output_scanline < height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            // Upright row y is block row height - 1 - y: the top row is the last in memory.
            const JDIMENSION y = turn.reversesDown ? height - 1 - (first + i) : first + i;
            rows[i] = pixels + std::size_t{height - 1 - y} * stride;
        }
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
        if (turn.reversesAcross) {
            for (JDIMENSION i = 0; i < got; ++i)
                ReversePixels(rows[i], width);
        }
        if (got == 0)
            break;
        // The upright top row is the block's last: rows read so far end the block, unless
        // the picture is stored upside down.
        if (rowsFinal)
            rowsFinal(context, turn.reversesDown, std::size_t{cinfo->output_scanline} * stride);
    }
}

// Rows that become columns: a band of rows is decoded into the library's memory, then each
// stored column of the band is one run of pixels along a row of the block. The runs are
// written in rising address order, block rows and pixels alike, each pixel but a run's last
// moved as four bytes whose fourth the next pixel overwrites; and the line the next band
// writes beside each run is fetched ahead, since bands of a photo turned clockwise come
// right to left.
void ReadRowsAsColumns(j_decompress_ptr cinfo, const Turn& turn, BYTE* pixels, std::size_t stride)
{
    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    constexpr JDIMENSION kBandRows = 32;
    // From the library's pool: freed with the decode, also when an error jumps out of it. One
    // byte more a row, for the four-byte read of the row's last pixel.
    JSAMPARRAY band = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width * 3 + 1, kBandRows);
    constexpr std::ptrdiff_t kRunBytes = kBandRows * 3;
    const std::ptrdiff_t nextRun = turn.reversesAcross ? -kRunBytes : 2 * kRunBytes - 1;
    const BYTE* runRows[kBandRows];
    while (cinfo->output_scanline < height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted = std::min(kBandRows, height - first);
        JDIMENSION count = 0;
        while (count < wanted) {
            const JDIMENSION got = jpeg_read_scanlines(cinfo, band + count, wanted - count);
            if (got == 0)
                break;
            count += got;
        }
        if (count == 0)
            break;
        // Stored row y is upright column y, or height - 1 - y when reversed: the band's
        // columns, lowest first.
        const JDIMENSION lowestColumn = turn.reversesAcross ? height - first - count : first;
        for (JDIMENSION k = 0; k < count; ++k)
            runRows[k] = band[turn.reversesAcross ? count - 1 - k : k];
        BYTE* const runs = pixels + std::size_t{lowestColumn} * 3;
        for (JDIMENSION row = 0; row < width; ++row) {
            // Stored column x is upright row x, or width - 1 - x when reversed; upright row u
            // is block row width - 1 - u.
            const std::size_t x = std::size_t{turn.reversesDown ? row : width - 1 - row} * 3;
            BYTE* out = runs + row * stride;
            // As an address only: the line may lie outside the block, which a prefetch allows.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(out) + nextRun), 1);
            JDIMENSION k = 0;
            for (; k + 1 < count; ++k, out += 3)
                std::memcpy(out, runRows[k] + x, 4);
            std::memcpy(out, runRows[k] + x, 3);
        }
    }
}

}  // namespace

void JpegErrorExit(j_common_ptr common)
{
    (*common->err->output_message)(common);
    longjmp(reinterpret_cast<JpegErrorTrap*>(common->err)->returnPoint, 1);
}

PackedDib DecodeJpegFile(const char* path)
{
    JpegFailure failure = JpegFailure::kNone;
    PackedDib dib = DecodeJpegQuietly(path, &failure);
    ShowJpegFailure(failure);
    return dib;
}

void ShowJpegFailure(JpegFailure failure)
{
    if (failure == JpegFailure::kNotRgb)
        MessageBox(nullptr, "We do not support non-RGB color spaces", kJpegErrorCaption, kJpegMessageFlags);
    else if (failure == JpegFailure::kNoBlock)
        MessageBox(nullptr, "Failed to create a DIB Handle", kJpegErrorCaption, kJpegMessageFlags);
}

PackedDib DecodeJpegQuietly(const char* path, JpegFailure* failure, JpegBlockAllocator allocate, void* context)
{
    *failure = JpegFailure::kNone;
    const int fd = OpenJpegFile(path);
    if (fd < 0)
        return nullptr;
    PackedDib dib = nullptr;
    if (DecodeJpegConfined(fd, failure, allocate, context, &dib))
        return dib;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    return DecodeJpegStream(file, failure, allocate, context);
}

PackedDib DecodeJpegStream(std::FILE* file, JpegFailure* failure, JpegBlockAllocator allocate, void* context, JpegWorkingMemory workingMemory,
    JpegRowsFinal rowsFinal)
{
    *failure = JpegFailure::kNone;

    struct jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    struct jpeg_progress_mgr progress;
    // Volatile: it changes between setjmp and a possible longjmp back to it.
    PackedDib volatile dib = nullptr;

    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    if (setjmp(trap.returnPoint)) {
        jpeg_destroy_decompress(&cinfo);
        if (dib) {
            GlobalUnlock(dib);
            GlobalFree(dib);
        }
        std::fclose(file);
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = LimitScans;
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, file);
    // Kept for the EXIF block's orientation.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    // The library's default output space says what the file holds: RGB for three-component
    // files, greyscale or CMYK otherwise. Only the first is shown.
    if (cinfo.out_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        *failure = JpegFailure::kNotRgb;
        return nullptr;
    }
    cinfo.out_color_space = JCS_EXT_BGR;

    // The block is made before the library starts: a progressive file fills buffers for the
    // whole picture while starting, so a header declaring a picture too large to show would
    // otherwise cost gigabytes before it is refused.
    jpeg_calc_output_dimensions(&cinfo);
    const Turn& turn = kTurns[FileOrientation(&cinfo) - 1];
    // The block holds the picture upright.
    const DWORD width = turn.transposes ? cinfo.output_height : cinfo.output_width;
    const DWORD height = turn.transposes ? cinfo.output_width : cinfo.output_height;
    const WORD bitCount = static_cast<WORD>(cinfo.out_color_components * 8);
    dib = allocate ? allocate(context, width, height, bitCount) : AllocBlankDib(width, height, bitCount);
    BYTE* pixels = nullptr;
    if (dib) {
        if (void* header = GlobalLock(dib))
            pixels = DibHeaderPixels(header);
    }
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        if (dib)
            GlobalFree(dib);
        *failure = JpegFailure::kNoBlock;
        return nullptr;
    }

    // The library's own working memory (the coefficient buffers of progressive files) gets
    // what the machine can still back besides the block, which is already counted as taken;
    // beyond it the library stops with a fatal error. Zero would mean no limit at all.
    const SIZE_T budget = std::max<SIZE_T>(workingMemory ? workingMemory(context) : GlobalAvailableBytes(), 1);
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<SIZE_T>(budget, LONG_MAX));
    jpeg_start_decompress(&cinfo);

    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    if (turn.transposes)
        ReadRowsAsColumns(&cinfo, turn, pixels, stride);
    else
        ReadRowsInPlace(&cinfo, turn, pixels, stride, rowsFinal, context);

    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    GlobalUnlock(dib);
    return dib;
}

CJpegImage::CJpegImage(const CString& path)
{
    Load(path);
}

BOOL CJpegImage::Load(const CString& path)
{
    PackedDib dib = DecodeJpegFile(path);
    if (!dib)
        return FALSE;
    m_hDib = dib;
    return TRUE;
}

CJpegImage* OpenJpegImage(const CString& path, PackedDib* dib)
{
    auto* image = new CJpegImage(path);
    *dib = image->GetDib();
    return image;
}
