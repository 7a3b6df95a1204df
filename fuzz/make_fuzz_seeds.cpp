// Writes the seed corpora of the fuzz targets: JPEG files of every kind the fixture writer
// makes, EXIF blocks among them, into <folder>/decode; EXIF blocks without their signature
// into <folder>/exif; and packed-DIB headers into <folder>/dib.
#include "image/dib.h"
#include "tests/support/jpeg_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::JpegSpec;
using fixture::Kind;
using fixture::Sampling;

struct Seed {
    const char* name;
    JpegSpec recipe;
    bool cutShort = false;
    int exifOrientation = 0;  // written in an EXIF block when not 0
};

JpegSpec Recipe(int width, int height, Kind kind = Kind::Color, Sampling sampling = Sampling::S420)
{
    JpegSpec recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.kind = kind;
    recipe.sampling = sampling;
    recipe.quality = 75;
    recipe.seed = width + height;
    return recipe;
}

JpegSpec Progressive(JpegSpec recipe)
{
    recipe.progressive = true;
    return recipe;
}

JpegSpec Restarts(JpegSpec recipe, int rows)
{
    recipe.restartRows = rows;
    return recipe;
}

// Small pictures: the fuzzer mutates them fastest, and every marker kind is there to mutate.
std::vector<Seed> DecodeSeeds()
{
    return {
        {"s444", Recipe(24, 16, Kind::Color, Sampling::S444)},
        {"s422", Recipe(24, 16, Kind::Color, Sampling::S422)},
        {"s420", Recipe(24, 16, Kind::Color, Sampling::S420)},
        {"progressive_420", Progressive(Recipe(32, 24))},
        {"progressive_444", Progressive(Recipe(17, 9, Kind::Color, Sampling::S444))},
        {"restarts", Restarts(Recipe(40, 40), 1)},
        {"progressive_restarts", Restarts(Progressive(Recipe(40, 24)), 1)},
        {"grey", Recipe(16, 16, Kind::Gray)},
        {"cmyk", Recipe(16, 16, Kind::Cmyk)},
        {"cut_short", Recipe(48, 32), true},
        {"progressive_cut_short", Progressive(Recipe(48, 32)), true},
        {"one_by_one", Recipe(1, 1)},
        {"one_by_nine", Recipe(1, 9, Kind::Color, Sampling::S422)},
        {"seven_by_one", Recipe(7, 1, Kind::Color, Sampling::S444)},
        // Photos stored turned or mirrored: rows written in place, reversed, and as columns.
        {"exif_upright", Recipe(24, 16), false, 1},
        {"exif_mirrored", Recipe(24, 16), false, 2},
        {"exif_turned_180", Recipe(17, 9, Kind::Color, Sampling::S444), false, 3},
        {"exif_turned_clockwise", Recipe(24, 16), false, 6},
        {"exif_transverse", Recipe(7, 1, Kind::Color, Sampling::S444), false, 7},
        {"exif_progressive_turned_anticlockwise", Progressive(Recipe(32, 24)), false, 8},
    };
}

void WriteDibSeed(const std::string& path, const std::vector<BYTE>& bytes)
{
    fixture::WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<BYTE> BlankDibBytes(DWORD width, DWORD height, WORD bitCount)
{
    PackedDib dib = AllocBlankDib(width, height, bitCount);
    if (!dib)
        return {};
    auto* data = static_cast<const BYTE*>(GlobalLock(dib));
    std::vector<BYTE> bytes(data, data + GlobalSize(dib));
    GlobalUnlock(dib);
    GlobalFree(dib);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    std::filesystem::create_directories(root + "/decode");
    std::filesystem::create_directories(root + "/dib");
    std::filesystem::create_directories(root + "/exif");

    for (const Seed& seed : DecodeSeeds()) {
        auto bytes = fixture::EncodeJpeg(seed.recipe);
        if (seed.exifOrientation != 0)
            bytes = fixture::WithApp1(bytes, fixture::ExifOrientationSegment(seed.exifOrientation));
        if (seed.cutShort)
            bytes.resize(bytes.size() / 2);
        fixture::WriteFile(root + "/decode/" + seed.name + ".jpg", bytes);
    }

    // Each value in both byte orders, and a block whose IFD0 points to an Exif IFD and on to
    // a second IFD.
    const auto withoutSignature = [](std::vector<std::uint8_t> segment) {
        segment.erase(segment.begin(), segment.begin() + 6);
        return segment;
    };
    for (int value = 1; value <= 8; ++value) {
        for (bool bigEndian : {true, false}) {
            const std::string name = "orientation_" + std::to_string(value) + (bigEndian ? "_mm" : "_ii");
            fixture::WriteFile(root + "/exif/" + name + ".bin",
                withoutSignature(fixture::ExifOrientationSegment(value, bigEndian)));
        }
    }
    fixture::ExifWriter chained;
    const std::uint32_t exifIfd = 8 + 2 + 2 * 12 + 4;
    const std::uint32_t secondIfd = exifIfd + 2 + 12 + 4;
    chained.AddIfd({{fixture::kTagOrientation, fixture::kTiffShort, 1, 6}, {fixture::kTagExifIfd, fixture::kTiffLong, 1, exifIfd}},
        secondIfd);
    chained.AddIfd({{fixture::kTagGpsIfd, fixture::kTiffLong, 1, exifIfd}});
    chained.AddIfd({{fixture::kTagOrientation, fixture::kTiffShort, 1, 1}});
    fixture::WriteFile(root + "/exif/chained.bin", withoutSignature(chained.Segment()));

    // Headers of both forms and every bit count, followed by their tables and a few rows.
    for (WORD bits : {1, 4, 8, 24, 32}) {
        auto bytes = BlankDibBytes(3, 2, bits);
        WriteDibSeed(root + "/dib/info_" + std::to_string(bits) + ".bin", bytes);
        BITMAPINFOHEADER used;
        std::memcpy(&used, bytes.data(), sizeof used);
        used.biClrUsed = 3;
        std::memcpy(bytes.data(), &used, sizeof used);
        WriteDibSeed(root + "/dib/info_used3_" + std::to_string(bits) + ".bin", bytes);
    }
    for (WORD bits : {1, 4, 8, 24}) {
        BITMAPCOREHEADER core{sizeof(BITMAPCOREHEADER), 3, 2, 1, bits};
        std::vector<BYTE> bytes(sizeof core + 256 * sizeof(RGBTRIPLE) + 2 * 12);
        std::memcpy(bytes.data(), &core, sizeof core);
        WriteDibSeed(root + "/dib/core_" + std::to_string(bits) + ".bin", bytes);
    }
    return 0;
}
