#include "image/confined.h"
#include "image/jpeg.h"
#include "tests/support/as_nobody.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::JpegSpec;
using fixture::Kind;
using fixture::Sampling;

int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// The pixel array of `djpeg -bmp` for a file: bottom-up rows padded to four bytes, the same
// layout as a 24-bit packed DIB.
std::vector<BYTE> ReferencePixels(const std::string& path, LONG* width, LONG* height)
{
    std::string command = std::string(DJPEG_PROGRAM) + " -bmp '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<BYTE> bmp;
    BYTE buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        bmp.insert(bmp.end(), buffer, buffer + got);
    if (bmp.size() < 54)
        return {};
    DWORD offset;
    WORD bits;
    std::memcpy(&offset, &bmp[10], 4);
    std::memcpy(width, &bmp[18], 4);
    std::memcpy(height, &bmp[22], 4);
    std::memcpy(&bits, &bmp[28], 2);
    EXPECT_EQ(bits, 24);
    return std::vector<BYTE>(bmp.begin() + offset, bmp.end());
}

struct DecodedBlock {
    LONG width = 0;
    LONG height = 0;
    WORD bitCount = 0;
    SIZE_T blockBytes = 0;
    std::vector<BYTE> pixels;
};

DecodedBlock ReadBlock(PackedDib dib)
{
    DecodedBlock result;
    result.blockBytes = GlobalSize(dib);
    auto* header = static_cast<BYTE*>(GlobalLock(dib));
    result.width = DibHeaderWidth(header);
    result.height = DibHeaderHeight(header);
    std::memcpy(&result.bitCount, header + 14, 2);
    BYTE* pixels = DibHeaderPixels(header);
    result.pixels.assign(pixels, header + result.blockBytes);
    GlobalUnlock(dib);
    return result;
}

SIZE_T BlockStride(LONG width)
{
    return (static_cast<SIZE_T>(width) * 3 + 3) & ~SIZE_T{3};
}

// Decodes the file into *block, checking what every decoded block must be: handed out
// unlocked, 24-bit, as large as its header says, its rows' padding zero, and no message shown.
void DecodeSilently(const std::string& path, DecodedBlock* block)
{
    fixture::MessageBoxRecorder boxes;
    PackedDib dib = DecodeJpegFile(path.c_str());
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(GlobalLockCount(dib), 0u) << "handed out locked";
    *block = ReadBlock(dib);
    GlobalFree(dib);
    EXPECT_EQ(block->bitCount, 24);
    const SIZE_T stride = BlockStride(block->width);
    ASSERT_EQ(block->blockBytes, 40 + stride * block->height);
    for (LONG row = 0; row < block->height; ++row) {
        for (SIZE_T i = static_cast<SIZE_T>(block->width) * 3; i < stride; ++i)
            ASSERT_EQ(block->pixels[row * stride + i], 0) << "padding of row " << row;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

struct ColorCase {
    const char* name;
    JpegSpec recipe;
};

JpegSpec Recipe(int w, int h, Sampling s, bool progressive = false, int restartRows = 0)
{
    JpegSpec recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.sampling = s;
    recipe.progressive = progressive;
    recipe.restartRows = restartRows;
    recipe.seed = w * 7 + h;
    return recipe;
}

void PrintTo(const ColorCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeMatchesReference : public ::testing::TestWithParam<ColorCase> {};

TEST_P(DecodeMatchesReference, ByteForByte)
{
    fixture::TempDir dir;
    const std::string path = dir.file("picture.jpg");
    fixture::WriteFile(path, fixture::EncodeJpeg(GetParam().recipe));
    DecodedBlock block;
    ASSERT_NO_FATAL_FAILURE(DecodeSilently(path, &block));

    LONG refWidth = 0, refHeight = 0;
    std::vector<BYTE> reference = ReferencePixels(path, &refWidth, &refHeight);
    EXPECT_EQ(block.width, GetParam().recipe.width);
    EXPECT_EQ(block.height, GetParam().recipe.height);
    EXPECT_EQ(block.width, refWidth);
    EXPECT_EQ(block.height, refHeight);
    ASSERT_EQ(block.pixels.size(), reference.size());
    EXPECT_TRUE(block.pixels == reference) << "pixels differ from djpeg";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeMatchesReference, ::testing::Values(
    ColorCase{"one_by_one", Recipe(1, 1, Sampling::S420)},
    ColorCase{"w5_444", Recipe(5, 3, Sampling::S444)},
    ColorCase{"w7_422", Recipe(7, 9, Sampling::S422)},
    ColorCase{"w13_420", Recipe(13, 11, Sampling::S420)},
    ColorCase{"s444", Recipe(67, 45, Sampling::S444)},
    ColorCase{"s422", Recipe(67, 45, Sampling::S422)},
    ColorCase{"s420", Recipe(250, 131, Sampling::S420)},
    ColorCase{"progressive", Recipe(121, 77, Sampling::S420, true)},
    ColorCase{"progressive_444", Recipe(33, 17, Sampling::S444, true)},
    ColorCase{"restart_markers", Recipe(99, 70, Sampling::S420, false, 1)}),
    [](const ::testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

// --- Photos stored turned or mirrored ------------------------------------------------------

// A picture as rows of blue-green-red pixels, top row first, without padding.
struct Picture {
    LONG width = 0;
    LONG height = 0;
    std::vector<BYTE> bgr;

    const BYTE* at(LONG x, LONG y) const { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
    bool operator==(const Picture&) const = default;
};

// From bottom-up rows padded to four bytes, as a block and a BMP file hold them.
Picture FromBottomUpRows(const std::vector<BYTE>& rows, LONG width, LONG height)
{
    Picture picture{width, height, {}};
    const SIZE_T stride = BlockStride(width);
    if (rows.size() < stride * height)
        return picture;
    for (LONG y = height - 1; y >= 0; --y)
        picture.bgr.insert(picture.bgr.end(), &rows[y * stride], &rows[y * stride] + width * 3);
    return picture;
}

Picture TurnedClockwise(const Picture& picture)
{
    Picture turned{picture.height, picture.width, {}};
    for (LONG y = 0; y < turned.height; ++y) {
        for (LONG x = 0; x < turned.width; ++x) {
            // The left column, read upwards, becomes the top row.
            const BYTE* pixel = picture.at(y, picture.height - 1 - x);
            turned.bgr.insert(turned.bgr.end(), pixel, pixel + 3);
        }
    }
    return turned;
}

Picture Mirrored(const Picture& picture)
{
    Picture mirrored{picture.width, picture.height, {}};
    for (LONG y = 0; y < picture.height; ++y) {
        for (LONG x = picture.width - 1; x >= 0; --x)
            mirrored.bgr.insert(mirrored.bgr.end(), picture.at(x, y), picture.at(x, y) + 3);
    }
    return mirrored;
}

// The stored picture as the EXIF standard says each orientation value is to be shown.
Picture AsTheTagSays(const Picture& stored, int value)
{
    auto turned = [](Picture picture, int quarters) {
        while (quarters-- > 0)
            picture = TurnedClockwise(picture);
        return picture;
    };
    switch (value) {
    case 2: return Mirrored(stored);               // mirrored left to right
    case 3: return turned(stored, 2);              // turned 180 degrees
    case 4: return turned(Mirrored(stored), 2);    // mirrored top to bottom
    case 5: return turned(Mirrored(stored), 3);    // mirrored, turned 270 degrees clockwise
    case 6: return turned(stored, 1);              // turned 90 degrees clockwise
    case 7: return turned(Mirrored(stored), 1);    // mirrored, turned 90 degrees clockwise
    case 8: return turned(stored, 3);              // turned 270 degrees clockwise
    default: return stored;
    }
}

// djpeg's decode of the file (which ignores the EXIF block), shown as the tag value says.
Picture ReferenceShownAs(const std::string& path, int value)
{
    LONG width = 0, height = 0;
    std::vector<BYTE> rows = ReferencePixels(path, &width, &height);
    return AsTheTagSays(FromBottomUpRows(rows, width, height), value);
}

// Decodes the file and checks that the block holds exactly the expected picture.
void ExpectDecodeShows(const std::string& path, const Picture& expected)
{
    ASSERT_FALSE(expected.bgr.empty()) << "no reference picture";
    DecodedBlock block;
    ASSERT_NO_FATAL_FAILURE(DecodeSilently(path, &block));
    ASSERT_EQ(block.width, expected.width);
    ASSERT_EQ(block.height, expected.height);
    EXPECT_TRUE(FromBottomUpRows(block.pixels, block.width, block.height) == expected) << "pixels differ";
}

struct TurnCase {
    std::string name;
    JpegSpec recipe;
    int value;
};

void PrintTo(const TurnCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every value on an asymmetric picture whose every pixel differs, tall enough for its rows to
// come in several bands and a last short one; on odd sizes (rows with padding, a single band
// shorter than the library's); and on a progressive file.
std::vector<TurnCase> TurnCases()
{
    const struct {
        const char* name;
        JpegSpec recipe;
    } pictures[] = {
        {"p37x100_420", Recipe(37, 100, Sampling::S420)},
        {"p1x1", Recipe(1, 1, Sampling::S420)},
        {"p5x3_444", Recipe(5, 3, Sampling::S444)},
        {"p13x7_422", Recipe(13, 7, Sampling::S422)},
        {"progressive_33x17", Recipe(33, 17, Sampling::S420, true)},
    };
    std::vector<TurnCase> cases;
    for (const auto& picture : pictures) {
        for (int value = 1; value <= 8; ++value)
            cases.push_back({std::string(picture.name) + "_tagged_" + std::to_string(value), picture.recipe, value});
    }
    return cases;
}

class DecodeShowsTheTaggedPhotoUpright : public ::testing::TestWithParam<TurnCase> {};

TEST_P(DecodeShowsTheTaggedPhotoUpright, AsTheReferenceTurned)
{
    const TurnCase& c = GetParam();
    fixture::TempDir dir;
    const std::string path = dir.file("tagged.jpg");
    fixture::WriteFile(path, fixture::WithApp1(fixture::EncodeJpeg(c.recipe), fixture::ExifOrientationSegment(c.value)));
    ExpectDecodeShows(path, ReferenceShownAs(path, c.value));
}

INSTANTIATE_TEST_SUITE_P(Values, DecodeShowsTheTaggedPhotoUpright, ::testing::ValuesIn(TurnCases()),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

using fixture::ExifWriter;
using fixture::TiffEntry;
using Bytes = std::vector<std::uint8_t>;

TiffEntry Orientation(std::uint32_t value)
{
    return {fixture::kTagOrientation, fixture::kTiffShort, 1, value};
}

Bytes FirstIfd(const std::vector<TiffEntry>& entries)
{
    ExifWriter exif;
    exif.AddIfd(entries);
    return exif.Segment();
}

Bytes Cut(Bytes segment, std::size_t size)
{
    segment.resize(size);
    return segment;
}

// IFD0 points to an Exif IFD, which points to a GPS IFD, which points back, each pointer
// given many times: libexif follows every one, as deep as its recursion limit allows.
Bytes SubIfdsPointingAtEachOther()
{
    constexpr std::size_t kLinks = 1000;
    const std::uint32_t exifIfd = 8 + 2 + 2 * 12 + 4;
    const std::uint32_t gpsIfd = exifIfd + 2 + kLinks * 12 + 4;
    ExifWriter exif;
    exif.AddIfd({Orientation(6), {fixture::kTagExifIfd, fixture::kTiffLong, 1, exifIfd}});
    exif.AddIfd(std::vector<TiffEntry>(kLinks, {fixture::kTagGpsIfd, fixture::kTiffLong, 1, gpsIfd}));
    exif.AddIfd(std::vector<TiffEntry>(kLinks, {fixture::kTagExifIfd, fixture::kTiffLong, 1, exifIfd}));
    return exif.Segment();
}

// Text tags of IFD0 that each take the same 60000 bytes: a copy of nearly the whole block
// apiece, were libexif given the memory.
Bytes TagsCopyingTheBlockApiece()
{
    const std::uint16_t textTags[] = {0x010e, 0x010f, 0x0110, 0x0131, 0x0132, 0x013b, 0x8298};
    constexpr std::uint32_t kText = 60000;
    const std::uint32_t text = 8 + 2 + (1 + std::size(textTags)) * 12 + 4;
    std::vector<TiffEntry> entries = {Orientation(6)};
    for (std::uint16_t tag : textTags)
        entries.push_back({tag, fixture::kTiffAscii, kText, text});
    ExifWriter exif;
    exif.AddIfd(entries);
    exif.AddBytes(kText, 'x');
    return exif.Segment();
}

const Bytes kXmpSegment = [] {
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    return Bytes(xmp.begin(), xmp.end());
}();

struct ExifCase {
    const char* name;
    Bytes (*segment)();  // the EXIF block
    int shownAs;         // the orientation the picture is shown in
    bool afterXmp = false;
};

const ExifCase kExifCases[] = {
    {"little-endian block", [] { return fixture::ExifOrientationSegment(6, false); }, 6},
    {"after an XMP segment", [] { return fixture::ExifOrientationSegment(8); }, 8, true},
    {"value 0", [] { return fixture::ExifOrientationSegment(0); }, 1},
    {"value 9", [] { return fixture::ExifOrientationSegment(9); }, 1},
    {"value 65535", [] { return fixture::ExifOrientationSegment(65535); }, 1},
    {"no orientation tag", [] { return FirstIfd({{0x010f, fixture::kTiffAscii, 4, 0x41424300}}); }, 1},
    {"tag twice, disagreeing", [] { return FirstIfd({Orientation(6), Orientation(3)}); }, 1},
    {"another tag twice", [] {
         const TiffEntry make = {0x010f, fixture::kTiffAscii, 4, 0x41424300};
         return FirstIfd({make, Orientation(6), make});
     }, 6},
    {"tag as a LONG", [] { return FirstIfd({{fixture::kTagOrientation, fixture::kTiffLong, 1, 6}}); }, 1},
    {"tag as two SHORTs", [] { return FirstIfd({{fixture::kTagOrientation, fixture::kTiffShort, 2, 0x00060006}}); }, 1},
    {"tag as text", [] { return FirstIfd({{fixture::kTagOrientation, fixture::kTiffAscii, 2, 0x36000000}}); }, 1},
    {"cut inside the orientation entry", [] { return Cut(fixture::ExifOrientationSegment(6), 6 + 8 + 2 + 6); }, 1},
    {"cut after the TIFF header", [] { return Cut(fixture::ExifOrientationSegment(6), 6 + 8); }, 1},
    {"signature only", [] { return Cut(fixture::ExifOrientationSegment(6), 6); }, 1},
    {"IFD0 outside the block", [] {
         ExifWriter exif;
         exif.AddIfd({Orientation(6)});
         exif.FirstIfdAt(0xFFFFFFF0);
         return exif.Segment();
     }, 1},
    {"sub-IFD outside the block", [] {
         return FirstIfd({Orientation(6), {fixture::kTagExifIfd, fixture::kTiffLong, 1, 0xFFFFFFF0}});
     }, 6},
    {"IFD0 is its own next IFD", [] {
         ExifWriter exif;
         exif.AddIfd({Orientation(6)}, 8);
         return exif.Segment();
     }, 6},
    {"sub-IFDs pointing at each other", SubIfdsPointingAtEachOther, 6},
    {"tags copying the block apiece", TagsCopyingTheBlockApiece, 1},
};

// What a camera, an editor or an attacker may write: the picture is turned only when the
// block says clearly how, and a block built to loop or to take memory is refused at the cost
// of reading it.
TEST(DecodeJpegFile, ExifBlocksTurnThePictureOnlyWhenTheyCanBeTrusted)
{
    const JpegSpec recipe = Recipe(13, 7, Sampling::S422);
    const Bytes picture = fixture::EncodeJpeg(recipe);
    for (const ExifCase& c : kExifCases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        const std::string path = dir.file("photo.jpg");
        Bytes bytes = fixture::WithApp1(picture, c.segment());
        if (c.afterXmp)
            bytes = fixture::WithApp1(bytes, kXmpSegment);
        fixture::WriteFile(path, bytes);
        ExpectDecodeShows(path, ReferenceShownAs(path, c.shownAs));
    }
}

TEST(DecodeJpegQuietly, AllocatorIsAskedForTheUprightSize)
{
    fixture::TempDir dir;
    const std::string path = dir.file("portrait.jpg");
    fixture::WriteFile(path, fixture::WithApp1(fixture::EncodeJpeg(Recipe(5, 3, Sampling::S444)), fixture::ExifOrientationSegment(6)));
    struct Asked {
        int calls = 0;
        DWORD width = 0;
        DWORD height = 0;
    } asked;
    JpegFailure failure = JpegFailure::kNotRgb;
    PackedDib dib = DecodeJpegQuietly(path.c_str(), &failure, [](void* context, DWORD width, DWORD height, WORD bitCount) {
        auto* asked = static_cast<Asked*>(context);
        ++asked->calls;
        asked->width = width;
        asked->height = height;
        return AllocBlankDib(width, height, bitCount);
    }, &asked);
    ASSERT_NE(dib, nullptr);
    GlobalFree(dib);
    EXPECT_EQ(failure, JpegFailure::kNone);
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(asked.width, 3u);
    EXPECT_EQ(asked.height, 5u);
}

TEST(DecodeJpegFile, OneByOnePictureIsAFortyFourByteBlock)
{
    fixture::TempDir dir;
    JpegSpec recipe = Recipe(1, 1, Sampling::S444);
    recipe.quality = 100;
    fixture::WriteFile(dir.file("dot.jpg"), fixture::EncodeJpeg(recipe));
    PackedDib dib = DecodeJpegFile(dir.file("dot.jpg").c_str());
    ASSERT_NE(dib, nullptr);
    DecodedBlock block = ReadBlock(dib);
    GlobalFree(dib);
    EXPECT_EQ(block.blockBytes, 44u);
    ASSERT_EQ(block.pixels.size(), 4u);
    std::uint8_t rgb[3];
    fixture::PatternPixel(recipe, 0, 0, rgb);
    EXPECT_NEAR(block.pixels[0], rgb[2], 3);  // blue first
    EXPECT_NEAR(block.pixels[1], rgb[1], 3);
    EXPECT_NEAR(block.pixels[2], rgb[0], 3);
    EXPECT_EQ(block.pixels[3], 0);
}

TEST(DecodeJpegFile, TopRowOfThePictureIsTheLastRowOfTheBlock)
{
    // The fixture's green grows downwards: dark at the top of the picture, bright at the bottom.
    fixture::TempDir dir;
    std::string path = dir.file("g.jpg");
    fixture::WriteFile(path, fixture::EncodeJpeg(Recipe(16, 16, Sampling::S444)));
    PackedDib dib = DecodeJpegFile(path.c_str());
    ASSERT_NE(dib, nullptr);
    DecodedBlock block = ReadBlock(dib);
    GlobalFree(dib);
    const SIZE_T stride = 48;
    EXPECT_LT(block.pixels[15 * stride + 1], 40);  // last row in memory: the top
    EXPECT_GT(block.pixels[0 * stride + 1], 215);  // first row in memory: the bottom
}

TEST(DecodeJpegFile, FileCutShortStillGivesTheFullSize)
{
    fixture::TempDir dir;
    auto bytes = fixture::EncodeJpeg(Recipe(200, 150, Sampling::S420));
    bytes.resize(bytes.size() / 2);
    fixture::WriteFile(dir.file("cut.jpg"), bytes);
    fixture::MessageBoxRecorder boxes;
    PackedDib dib = DecodeJpegFile(dir.file("cut.jpg").c_str());
    ASSERT_NE(dib, nullptr);
    DecodedBlock block = ReadBlock(dib);
    GlobalFree(dib);
    EXPECT_EQ(block.width, 200);
    EXPECT_EQ(block.height, 150);
    EXPECT_TRUE(boxes.shown().empty());
}

std::size_t CountScans(const std::vector<std::uint8_t>& bytes)
{
    std::size_t scans = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        scans += bytes[i] == 0xFF && bytes[i + 1] == 0xDA;
    return scans;
}

// A decompression bomb: a progressive picture of a megapixel in a few kilobytes, its last
// scan (a refinement that only says "nothing here" for the whole band) repeated. Each
// repeat is a dozen bytes and only a warning to the library, yet costs a pass over every
// block of the picture: 3000 of them keep the library busy for several seconds.
std::vector<std::uint8_t> ScanBomb(int repeats)
{
    JpegSpec recipe = Recipe(1024, 1024, Sampling::S420, true);
    recipe.quality = 5;
    auto bytes = fixture::EncodeJpeg(recipe);
    std::size_t lastScan = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            lastScan = i;
    }
    std::vector<std::uint8_t> scan(bytes.begin() + lastScan, bytes.end() - 2);  // without EOI
    std::vector<std::uint8_t> bomb(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < repeats; ++i)
        bomb.insert(bomb.end(), scan.begin(), scan.end());
    bomb.push_back(0xFF);
    bomb.push_back(0xD9);
    return bomb;
}

// A small progressive picture whose frame header declares the given size: the library
// makes buffers for the declared size and fills what the data lacks.
std::vector<std::uint8_t> ProgressiveDeclaringSize(int width, int height)
{
    JpegSpec recipe = Recipe(8, 8, Sampling::S420, true);
    auto bytes = fixture::EncodeJpeg(recipe);
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            // length(2) precision(1) height(2) width(2)
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            return bytes;
        }
    }
    ADD_FAILURE() << "no progressive frame header";
    return bytes;
}

struct FailureCase {
    const char* name;
    // Makes the bad input in the folder and returns its path.
    std::string (*make)(const fixture::TempDir&);
    const char* message;  // null: no message box
};

constexpr const char* kNonRgb = "We do not support non-RGB color spaces";
constexpr const char* kNoDib = "Failed to create a DIB Handle";

std::string WriteJpeg(const fixture::TempDir& dir, const char* name, const std::vector<std::uint8_t>& bytes)
{
    fixture::WriteFile(dir.file(name), bytes);
    return dir.file(name);
}

const FailureCase kFailures[] = {
    {"missing path", [](const fixture::TempDir& d) { return d.file("absent.jpg"); }, nullptr},
    {"directory named x.jpg", [](const fixture::TempDir& d) { mkdir(d.file("x.jpg").c_str(), 0755); return d.file("x.jpg"); }, nullptr},
    {"fifo named x.jpg", [](const fixture::TempDir& d) { mkfifo(d.file("x.jpg").c_str(), 0644); return d.file("x.jpg"); }, nullptr},
    {"empty file", [](const fixture::TempDir& d) { return WriteJpeg(d, "empty.jpg", {}); }, nullptr},
    {"one byte", [](const fixture::TempDir& d) { return WriteJpeg(d, "one.jpg", {0xFF}); }, nullptr},
    {"text file", [](const fixture::TempDir& d) { fixture::WriteFile(d.file("t.jpg"), std::string("hello, not a picture\n")); return d.file("t.jpg"); }, nullptr},
    {"header then garbage", [](const fixture::TempDir& d) {
         std::vector<std::uint8_t> bytes = {0xFF, 0xD8};
         for (int i = 0; i < 4000; ++i)
             bytes.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 255));  // never 0xFF
         return WriteJpeg(d, "garbage.jpg", bytes);
     }, nullptr},
    {"twelve-bit samples", [](const fixture::TempDir& d) { return WriteJpeg(d, "12.jpg", fixture::TwelveBitJpeg()); }, nullptr},
    {"scan bomb", [](const fixture::TempDir& d) { return WriteJpeg(d, "bomb.jpg", ScanBomb(3000)); }, nullptr},
    {"declares 65500 x 65500", [](const fixture::TempDir& d) { return WriteJpeg(d, "huge.jpg", fixture::JpegDeclaringSize(65500, 65500)); }, kNoDib},
    {"progressive declaring 65500 x 65500", [](const fixture::TempDir& d) { return WriteJpeg(d, "huge.jpg", ProgressiveDeclaringSize(65500, 65500)); }, kNoDib},
    {"greyscale", [](const fixture::TempDir& d) {
         JpegSpec recipe; recipe.kind = Kind::Gray;
         return WriteJpeg(d, "grey.jpg", fixture::EncodeJpeg(recipe));
     }, kNonRgb},
    {"cmyk", [](const fixture::TempDir& d) {
         JpegSpec recipe; recipe.kind = Kind::Cmyk;
         return WriteJpeg(d, "cmyk.jpg", fixture::EncodeJpeg(recipe));
     }, kNonRgb},
};

TEST(DecodeJpegFile, BadInputGivesNullAndReleasesEverything)
{
    // The decoder's channel is the pool's from its first decode on, not a decode's to leak.
    JpegDecodesConfined();
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        std::string path = c.make(dir);
        fixture::MessageBoxRecorder boxes;
        int descriptorsBefore = OpenDescriptorCount();
        SIZE_T blocksBefore = GlobalLiveBlockCount();

        EXPECT_EQ(DecodeJpegFile(path.c_str()), nullptr);

        EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
        EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
            EXPECT_EQ(boxes.shown()[0].caption, "JPEG Error");
            EXPECT_EQ(boxes.shown()[0].type, 0x30u);
            EXPECT_EQ(boxes.shown()[0].owner, nullptr);
        } else {
            EXPECT_TRUE(boxes.shown().empty());
        }
    }
}

TEST(DecodeJpegFile, UnreadableFileGivesNull)
{
    fixture::TempDir dir;
    std::string path = WriteJpeg(dir, "locked.jpg", fixture::EncodeJpeg(JpegSpec{}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Anyone may look into the folder: only the picture is closed.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    fixture::MessageBoxRecorder boxes;
    PackedDib dib = nullptr;
    {
        fixture::EffectivelyNobody nobody;
        ASSERT_FALSE(nobody.Failed()) << "running as root and cannot act as nobody";
        dib = DecodeJpegFile(path.c_str());
    }
    EXPECT_EQ(dib, nullptr);
    EXPECT_TRUE(boxes.shown().empty());
    if (dib)
        GlobalFree(dib);
}

TEST(DecodeJpegFile, PictureTooLargeForMemoryShowsTheMessage)
{
    fixture::TempDir dir;
    std::string path = WriteJpeg(dir, "big.jpg", fixture::EncodeJpeg(Recipe(2000, 1500, Sampling::S420)));
    fixture::MessageBoxRecorder boxes;
    SetGlobalMemoryLimitForTesting(SIZE_T{4} << 20);  // the block needs 9 MB
    SIZE_T blocksBefore = GlobalLiveBlockCount();
    PackedDib dib = DecodeJpegFile(path.c_str());
    SetGlobalMemoryLimitForTesting(0);
    EXPECT_EQ(dib, nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kNoDib);
}

TEST(DecodeJpegFile, ProgressMonitorStopsAFileWithMoreScansThanTheLimit)
{
    const int baseScans = static_cast<int>(CountScans(ScanBomb(0)));
    ASSERT_LT(baseScans, kJpegMaxScans);
    const struct {
        const char* name;
        int repeats;
        bool decodes;
    } cases[] = {
        {"at the limit", kJpegMaxScans - baseScans, true},
        {"one over the limit", kJpegMaxScans - baseScans + 1, false},
        {"thousands of scans", 3000, false},
    };
    const std::string stopped = "more than " + std::to_string(kJpegMaxScans) + " scans";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        auto bytes = ScanBomb(c.repeats);
        ASSERT_EQ(CountScans(bytes), static_cast<std::size_t>(baseScans + c.repeats));
        std::string path = WriteJpeg(dir, "bomb.jpg", bytes);
        fixture::MessageBoxRecorder boxes;
        SIZE_T blocksBefore = GlobalLiveBlockCount();

        ::testing::internal::CaptureStderr();
        PackedDib dib = DecodeJpegFile(path.c_str());
        std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(boxes.shown().empty());
        if (c.decodes) {
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(ReadBlock(dib).width, 1024);
            GlobalFree(dib);
            EXPECT_EQ(errors.find(stopped), std::string::npos) << errors;
        } else {
            // Stopped by the scan count, not by some other fault of the file.
            EXPECT_EQ(dib, nullptr);
            EXPECT_NE(errors.find(stopped), std::string::npos) << errors;
            EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
        }
    }
}

long PeakResidentKib()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DecodeJpegFile, ProgressivePictureTooLargeToShowCostsNoMemory)
{
    // The library would need 13 GB of coefficient buffers for it, all written while the decode
    // starts, before the block it can never have is asked for.
    fixture::TempDir dir;
    std::string path = WriteJpeg(dir, "huge.jpg", ProgressiveDeclaringSize(65500, 65500));
    fixture::MessageBoxRecorder boxes;
    long peakBefore = PeakResidentKib();
    EXPECT_EQ(DecodeJpegFile(path.c_str()), nullptr);
    EXPECT_LT(PeakResidentKib() - peakBefore, 1L << 20) << "KiB more at the peak";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kNoDib);
}

TEST(DecodeJpegFile, LibraryWorkingMemoryIsBoundedByWhatTheBlockLeaves)
{
    // 2000 x 2000 progressive: a 12 MB block, and 12 MB of coefficient buffers in the library.
    const struct {
        SIZE_T limit;
        bool decodes;
    } cases[] = {
        {SIZE_T{16} << 20, false},
        {SIZE_T{32} << 20, true},
    };
    fixture::TempDir dir;
    std::string path = WriteJpeg(dir, "large.jpg", ProgressiveDeclaringSize(2000, 2000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        fixture::MessageBoxRecorder boxes;
        SIZE_T blocksBefore = GlobalLiveBlockCount();
        SetGlobalMemoryLimitForTesting(c.limit);
        ::testing::internal::CaptureStderr();
        PackedDib dib = DecodeJpegFile(path.c_str());
        std::string errors = ::testing::internal::GetCapturedStderr();
        SetGlobalMemoryLimitForTesting(0);

        // A fatal error of the library: silent, and nothing left behind.
        EXPECT_TRUE(boxes.shown().empty());
        if (c.decodes) {
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(ReadBlock(dib).height, 2000);
            GlobalFree(dib);
        } else {
            EXPECT_EQ(dib, nullptr);
            EXPECT_NE(errors.find("Backing store not supported"), std::string::npos) << errors;
            EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
        }
    }
}

TEST(JpegImage, OpenJpegImageHandsOverTheBlockOrNull)
{
    fixture::TempDir dir;
    std::string good = WriteJpeg(dir, "good.jpg", fixture::EncodeJpeg(Recipe(8, 6, Sampling::S420)));

    PackedDib dib = reinterpret_cast<PackedDib>(1);
    std::unique_ptr<CJpegImage> failed(OpenJpegImage(CString(dir.file("none.jpg").c_str()), &dib));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(dib, nullptr);
    EXPECT_FALSE(failed->IsValid());

    std::unique_ptr<CJpegImage> image(OpenJpegImage(CString(good.c_str()), &dib));
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(image->IsValid());
    EXPECT_EQ(image->GetDib(), dib);

    // A failed Load keeps the block it had; deleting the object leaves the block alive.
    EXPECT_FALSE(image->Load(CString(dir.file("none.jpg").c_str())));
    EXPECT_EQ(image->GetDib(), dib);
    image.reset();
    EXPECT_EQ(GlobalSize(dib), 40u + 24 * 6);
    GlobalFree(dib);
}

}  // namespace
