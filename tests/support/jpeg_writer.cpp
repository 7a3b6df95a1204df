/*
 * Builds test pictures and metadata in memory, then puts them on disk. EncodeJpeg draws its pixels
 * from PatternPixel, a pure function of recipe and position, so a test can recompute what any
 * pixel was before compression. The malformed JPEGs start as real 8 x 8 encodings whose header
 * bytes are patched at the place FrameHeader finds. ExifWriter grows one TIFF buffer whose offsets
 * count from its own start; Segment adds the signature and WithApp1 splices the result into a
 * JPEG.
 */
#include "tests/support/jpeg_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

namespace fixture {

void PatternPixel(const JpegSpec& recipe, int x, int y, std::uint8_t rgb[3])
{
    // Unsigned: the products wrap, where signed ones would overflow for seeds past 25.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
        static_cast<std::uint32_t>(recipe.seed) * 83492791u;
    // Shifts and a multiplication spread the high bits downwards, since only the lowest five
    // become noise, from -16 to 15.
    h ^= h >> 13;
    h *= 0x5bd1e995;
    h ^= h >> 15;
    int noise = static_cast<int>(h & 31) - 16;
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    // A one-pixel side divides by 1 instead of 0. Otherwise the gradient reaches both ends: at
    // width 16, x = 15 gives 255 * 15 / 15 = 255.
    int w = recipe.width > 1 ? recipe.width - 1 : 1;
    int hgt = recipe.height > 1 ? recipe.height - 1 : 1;
    rgb[0] = clamp(255 * x / w + noise);
    rgb[1] = clamp(255 * y / hgt - noise);
    // Blue wraps instead of saturating: seed 1 centres it on 168, while seed 3 with noise 15 gives
    // 278, which becomes 22.
    rgb[2] = clamp((recipe.seed * 40 + 128 + noise * 2) & 0xFF);
}

std::vector<std::uint8_t> EncodeJpeg(const JpegSpec& recipe)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so such a failure never
    // returns to the caller.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Null and zero make libjpeg allocate the output itself; the final address and size are known
    // only after jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = recipe.width;
    cinfo.image_height = recipe.height;
    switch (recipe.kind) {
    case Kind::Color:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    case Kind::Gray:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case Kind::Cmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    }
    // Needs in_color_space set, and resets the sampling factors and scan script, so every choice
    // of the recipe's follows it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    if (recipe.kind == Kind::Color) {
        // Luma factors relative to chroma's default 1 x 1: S444 gives 1 x 1, S422 gives 2 x 1 and
        // S420 gives 2 x 2.
        int h = recipe.sampling == Sampling::S444 ? 1 : 2;
        int v = recipe.sampling == Sampling::S420 ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
    }
    if (recipe.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = recipe.restartRows;
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<std::uint8_t> row(static_cast<std::size_t>(recipe.width) * cinfo.input_components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < recipe.width; ++x) {
            std::uint8_t rgb[3];
            PatternPixel(recipe, x, y, rgb);
            std::uint8_t* out = &row[static_cast<std::size_t>(x) * cinfo.input_components];
            if (recipe.kind == Kind::Color) {
                out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
            } else if (recipe.kind == Kind::Gray) {
                // Gray takes the green channel, so it shows the vertical gradient alone.
                out[0] = rgb[1];
            } else {
                out[0] = 255 - rgb[0], out[1] = 255 - rgb[1], out[2] = 255 - rgb[2], out[3] = 20;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied before the free below, because destroying the compressor does not release this
    // buffer.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

namespace {

// Offset of the first start-of-frame marker's segment (the byte after FF Cx).
std::size_t FrameHeader(const std::vector<std::uint8_t>& bytes)
{
    // Starts after the two-byte start-of-image marker and compares byte pairs without following
    // segment lengths.
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1 || bytes[i + 1] == 0xC2))
            return i + 2;
    }
    throw std::runtime_error("no frame header");
}

}  // namespace

std::vector<std::uint8_t> JpegDeclaringSize(int width, int height)
{
    JpegSpec recipe;
    recipe.width = 8;
    recipe.height = 8;
    recipe.quality = 50;
    auto bytes = EncodeJpeg(recipe);
    std::size_t sof = FrameHeader(bytes);  // length(2) precision(1) height(2) width(2)
    // Only the header changes; the coded data still holds 8 x 8 pixels. Fields are 16 bits, high
    // byte first: 40000 is written as 0x9C, 0x40, and anything above 65535 loses its upper bits.
    bytes[sof + 3] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 4] = static_cast<std::uint8_t>(height & 0xFF);
    bytes[sof + 5] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(width & 0xFF);
    return bytes;
}

std::vector<std::uint8_t> TwelveBitJpeg()
{
    JpegSpec recipe;
    recipe.width = 8;
    recipe.height = 8;
    auto bytes = EncodeJpeg(recipe);
    std::size_t sof = FrameHeader(bytes);
    // FrameHeader returns the position after the marker, so sof - 1 is the marker's second byte.
    // The coded samples themselves stay 8-bit.
    bytes[sof - 1] = 0xC1;  // extended sequential, the frame type that allows 12 bits
    bytes[sof + 2] = 12;
    return bytes;
}

ExifWriter::ExifWriter(bool bigEndian) : m_bigEndian(bigEndian)
{
    // The zeros reserve the header's remaining six bytes, because Put16 and Put32 overwrite and
    // never grow the buffer.
    m_tiff = {static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'), static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'),
              0, 0, 0, 0, 0, 0};
    Put16(2, 42);
    FirstIfdAt(8);
}

std::uint32_t ExifWriter::AddIfd(const std::vector<TiffEntry>& entries, std::uint32_t next)
{
    // Taken before the resize, which adds a two-byte count, 12 bytes per entry and a four-byte
    // link: one entry at offset 8 ends at 26.
    const std::uint32_t offset = NextOffset();
    m_tiff.resize(offset + 2 + 12 * entries.size() + 4);
    Put16(offset, static_cast<std::uint16_t>(entries.size()));
    std::size_t at = offset + 2;
    for (const TiffEntry& entry : entries) {
        Put16(at, entry.tag);
        Put16(at + 2, entry.type);
        Put32(at + 4, entry.count);
        // A short sits at the front of its four-byte field. Big-endian 6 must be 00 06 00 00;
        // written as a long it would be 00 00 00 06, and a reader would take the short as 0.
        if (entry.type == kTiffShort && entry.count == 1)
            Put16(at + 8, static_cast<std::uint16_t>(entry.value));
        else
            Put32(at + 8, entry.value);
        at += 12;
    }
    Put32(at, next);
    return offset;
}

// Bytes added before any IFD occupy offset 8 themselves, so FirstIfdAt must then name the IFD's
// real place.
std::uint32_t ExifWriter::AddBytes(std::size_t count, std::uint8_t value)
{
    const auto offset = static_cast<std::uint32_t>(m_tiff.size());
    m_tiff.insert(m_tiff.end(), count, value);
    return offset;
}

std::uint32_t ExifWriter::NextOffset() const
{
    return static_cast<std::uint32_t>(m_tiff.size());
}

void ExifWriter::FirstIfdAt(std::uint32_t offset)
{
    Put32(4, offset);
}

std::vector<std::uint8_t> ExifWriter::Segment() const
{
    std::vector<std::uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), m_tiff.begin(), m_tiff.end());
    return segment;
}

void ExifWriter::Put16(std::size_t at, std::uint16_t value)
{
    m_tiff[at + (m_bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
    m_tiff[at + (m_bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(value & 0xFF);
}

// Here i counts from the most significant byte, which goes first in big-endian order and last in
// little-endian.
void ExifWriter::Put32(std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
        m_tiff[at + (m_bigEndian ? i : 3 - i)] = byte;
    }
}

std::vector<std::uint8_t> ExifOrientationSegment(int value, bool bigEndian)
{
    ExifWriter exif(bigEndian);
    exif.AddIfd({{kTagOrientation, kTiffShort, 1, static_cast<std::uint32_t>(value)}});
    return exif.Segment();
}

std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& data)
{
    // The length field counts its own two bytes but not the marker, so data can hold at most 65533
    // bytes.
    const std::size_t length = data.size() + 2;
    if (jpeg.size() < 2 || length > 0xFFFF)
        throw std::runtime_error("no room for an APP1 segment");
    const std::uint8_t marker[] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(jpeg.size() + sizeof marker + data.size());
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.begin() + 2);
    bytes.insert(bytes.end(), marker, marker + sizeof marker);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also makes the write fail, so this one check covers both.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so pattern holds the real name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessella-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken away access to the folder, which would stop its removal. The error
    // code keeps both calls from throwing filesystem errors out of the destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace fixture
