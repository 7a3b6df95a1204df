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
