// A small JPEG writer over libjpeg, so that every test makes the files it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

enum class Kind { Color, Gray, Cmyk };
enum class Sampling { S444, S422, S420 };

struct JpegSpec {
    int width = 16;
    int height = 16;
    Kind kind = Kind::Color;
    Sampling sampling = Sampling::S420;
    bool progressive = false;
    int restartRows = 0;   // restart marker every this many MCU rows; 0 for none
    int quality = 90;
    int seed = 1;          // varies the pattern
};

// The encoded bytes of a picture with a recognisable pattern (gradients plus noise, so that
// every pixel and every block differs).
std::vector<std::uint8_t> EncodeJpeg(const JpegSpec& recipe);

// The pixel a fixture was given at (x, y), as red, green, blue.
void PatternPixel(const JpegSpec& recipe, int x, int y, std::uint8_t rgb[3]);

// A JPEG whose frame header declares the given size, in a few hundred bytes.
std::vector<std::uint8_t> JpegDeclaringSize(int width, int height);

// A colour JPEG whose frame header claims 12-bit samples.
std::vector<std::uint8_t> TwelveBitJpeg();

// EXIF blocks as an APP1 segment carries them: "Exif", two zero bytes, then a TIFF structure
// in either byte order. Entries are written as given, so that a test can also write what no
// camera would: offsets outside the block, loops, a tag twice, a tag of the wrong type.
enum TiffType : std::uint16_t { kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4 };
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagGpsIfd = 0x8825;

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    // A SHORT of count 1 is written in the field's first two bytes; anything else as a LONG,
    // which is how an offset is written.
    std::uint32_t value;
};

class ExifWriter {
public:
    explicit ExifWriter(bool bigEndian = true);

    // Appends an IFD with these entries and the offset of the next IFD; returns its offset in
    // the TIFF structure. The header points at offset 8, where the first one appended lies,
    // unless FirstIfdAt says otherwise.
    std::uint32_t AddIfd(const std::vector<TiffEntry>& entries, std::uint32_t next = 0);
    // Appends count bytes of that value, for entries whose data lies outside them; returns
    // their offset.
    std::uint32_t AddBytes(std::size_t count, std::uint8_t value);
    // Where the next AddIfd or AddBytes will put its bytes.
    std::uint32_t NextOffset() const;
    void FirstIfdAt(std::uint32_t offset);

    // The segment's data: the signature and the TIFF structure.
    std::vector<std::uint8_t> Segment() const;

private:
    void Put16(std::size_t at, std::uint16_t value);
    void Put32(std::size_t at, std::uint32_t value);

    bool m_bigEndian;
    std::vector<std::uint8_t> m_tiff;
};

// The segment of a camera's photo stored turned: IFD0 holding only the orientation tag.
std::vector<std::uint8_t> ExifOrientationSegment(int value, bool bigEndian = true);

// The JPEG with an APP1 segment of that data right after its start-of-image marker, where
// cameras put their EXIF block.
std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& data);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);

// A fresh, empty temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace fixture
