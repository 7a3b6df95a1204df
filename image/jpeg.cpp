// The JPEG decoder over libjpeg-turbo (API 6.2).
//
// The library writes blue-green-red rows straight into their final place in the block (its
// extended output colour space), bottom row first in memory: no whole-picture buffer and no
// second pass, and the bytes are those of an RGB decode with red and blue swapped.
#include "image/jpeg.h"

#include "platform/msgbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

constexpr const char* kJpegErrorCaption = "JPEG Error";
constexpr UINT kJpegMessageFlags = MB_OK | MB_ICONWARNING;

// Opens the path for reading only if it names a regular file: a FIFO or device named like a
// picture would otherwise block or never end.
std::FILE* OpenRegularFile(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

// Ends a decode whose file has more scans than any real encoder writes.
void LimitScans(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->is_decompressor && cinfo->input_scan_number > kJpegMaxScans) {
        std::fprintf(stderr, "JPEG file has more than %d scans\n", kJpegMaxScans);
        longjmp(reinterpret_cast<JpegErrorTrap*>(common->err)->returnPoint, 1);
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
    std::FILE* file = path ? OpenRegularFile(path) : nullptr;
    if (!file)
        return nullptr;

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
    const DWORD width = cinfo.output_width;
    const DWORD height = cinfo.output_height;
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
    // what the machine can still back besides the block, whose pages are not yet touched;
    // beyond it the library stops with a fatal error. Zero would mean no limit at all.
    SIZE_T budget = GlobalAvailableBytes();
    budget = budget > GlobalSize(dib) ? budget - GlobalSize(dib) : 1;
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<SIZE_T>(budget, LONG_MAX));
    jpeg_start_decompress(&cinfo);

    // Rows arrive top first; the top row of the picture is the last row of the block.
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    BYTE* const lastRow = pixels + (std::size_t{height} - 1) * stride;
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION first = cinfo.output_scanline;
        JDIMENSION count = std::min(kRowsPerCall, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = lastRow - std::size_t{first + i} * stride;
        jpeg_read_scanlines(&cinfo, rows, count);
    }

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
