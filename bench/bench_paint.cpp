// Painting packed DIBs, against Qt measured in the same run.
//
// - Contact sheet: 100 pictures, each scaled into its 192 x 108 cell of a 10 x 10 grid on a
//   1920 x 1080 surface, through PaintPackedDib (nearest neighbour from the 24-bit rows),
//   against QPainter::drawImage of the same pictures held as RGB32 QImages into an RGB32
//   QImage (Qt's default, unsmoothed scaling). Target: at most 1.25 x Qt.
// - Cost follows the destination: the same sheet from 3-megapixel and from 12-megapixel
//   pictures. To keep memory in bounds (100 x 12 MP x 3 bytes would be 3.6 GB), each sheet
//   draws ten distinct synthetic blocks ten times each, cell i showing block i mod 10, so
//   that neighbouring cells show different pictures as on a real sheet. Target: 12 MP within
//   1.5 x of 3 MP.
// - One 12-megapixel picture (4000 x 3000) shrunk to a 1920 x 1080 screen, 1440 x 1080, as
//   the picture window draws a picture larger than the screen, through PaintPackedDib,
//   against QPainter::drawImage of the same picture as an RGB32 QImage into the same
//   rectangle. Target: at most 1.25 x Qt.
//
// Each benchmark runs five times; the ratios of their median CPU times are printed after the
// table as "ratio <name>: <value> (target ...)". The machine is shared with other work, so
// medians of CPU time rather than single wall-clock runs; the sheets are bound by memory
// traffic, which other work on the machine still disturbs.
#include "bench/median_reporter.h"
#include "image/paint.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSheetWidth = 1920;
constexpr int kSheetHeight = 1080;
constexpr int kColumns = 10;
constexpr int kRows = 10;
constexpr int kCellWidth = kSheetWidth / kColumns;
constexpr int kCellHeight = kSheetHeight / kRows;

// A synthetic picture: every byte varies with column and row, so that no two neighbouring
// pixels match.
BYTE PatternByte(int x, int y, int channel, int seed)
{
    return static_cast<BYTE>(x * (3 + channel) + y * (5 + 2 * channel) + seed * 31);
}

PackedDib PatternDib(int width, int height, int seed)
{
    PackedDib dib = AllocBlankDib(width, height, 24);
    auto* header = static_cast<BYTE*>(GlobalLock(dib));
    BYTE* pixels = DibHeaderPixels(header);
    const DWORD stride = DibStride(width, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = PatternByte(x, y, c, seed);
    }
    GlobalUnlock(dib);
    return dib;
}

QImage PatternImage(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | PatternByte(x, y, 2, seed) << 16 | PatternByte(x, y, 1, seed) << 8 | PatternByte(x, y, 0, seed);
    }
    return image;
}

// The picture's rectangle in cell i: scaled down to fit, keeping its aspect, and centred, as
// the contact sheet lays it out.
RECT CellRect(int index, int width, int height, bool* stretch)
{
    const int x = (index % kColumns) * kCellWidth;
    const int y = (index / kColumns) * kCellHeight;
    RECT rect{x, y, x + width, y + height};
    *stretch = false;
    if (width > kCellWidth || height > kCellHeight) {
        const double rw = static_cast<double>(width) / kCellWidth;
        const double rh = static_cast<double>(height) / kCellHeight;
        const double scale = rw < rh ? rh : rw;
        rect.right = static_cast<LONG>(x + width / scale);
        rect.bottom = static_cast<LONG>(y + height / scale);
        *stretch = true;
    }
    const int dx = (kCellWidth - (rect.right - rect.left)) / 2;
    const int dy = (kCellHeight - (rect.bottom - rect.top)) / 2;
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
    return rect;
}

// ---- Contact sheet of 100 distinct pictures, against Qt ------------------------------------

// Landscape and portrait pictures of a camera's proportions, about 0.8 megapixels each.
struct SheetPicture {
    int width;
    int height;
};

SheetPicture SheetPictureSize(int index)
{
    return index % 3 == 2 ? SheetPicture{768, 1024} : SheetPicture{1024, 768};
}

const std::vector<PackedDib>& SheetDibs()
{
    static std::vector<PackedDib> dibs = [] {
        std::vector<PackedDib> made;
        for (int i = 0; i < kColumns * kRows; ++i)
            made.push_back(PatternDib(SheetPictureSize(i).width, SheetPictureSize(i).height, i));
        return made;
    }();
    return dibs;
}

const std::vector<QImage>& SheetImages()
{
    static std::vector<QImage> images = [] {
        std::vector<QImage> made;
        for (int i = 0; i < kColumns * kRows; ++i)
            made.push_back(PatternImage(SheetPictureSize(i).width, SheetPictureSize(i).height, i));
        return made;
    }();
    return images;
}

void DrawSheet(HDC dc, const std::vector<PackedDib>& dibs)
{
    for (int i = 0; i < kColumns * kRows; ++i) {
        PackedDib dib = dibs[i % dibs.size()];
        auto* header = GlobalLock(dib);
        RECT src{0, 0, DibHeaderWidth(header), DibHeaderHeight(header)};
        GlobalUnlock(dib);
        bool stretch;
        RECT dest = CellRect(i, src.right, src.bottom, &stretch);
        PaintPackedDib(dc, &dest, dib, &src, nullptr, stretch);
    }
}

void BM_ContactSheet_PaintPackedDib(benchmark::State& state)
{
    const std::vector<PackedDib>& dibs = SheetDibs();
    RasterSurface surface(kSheetWidth, kSheetHeight);
    DrawSheet(surface.hdc(), dibs);  // warm
    for (auto _ : state) {
        DrawSheet(surface.hdc(), dibs);
        benchmark::DoNotOptimize(surface.row(0));
    }
}

void BM_ContactSheet_Reference_QPainterDrawImage(benchmark::State& state)
{
    const std::vector<QImage>& images = SheetImages();
    QImage sheet(kSheetWidth, kSheetHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    auto draw = [&] {
        QPainter painter(&sheet);
        for (int i = 0; i < kColumns * kRows; ++i) {
            const QImage& image = images[i];
            bool stretch;
            RECT dest = CellRect(i, image.width(), image.height(), &stretch);
            painter.drawImage(QRect(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top), image, image.rect());
        }
    };
    draw();
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(sheet.constBits());
    }
}

// ---- Cost follows the destination ----------------------------------------------------------

const std::vector<PackedDib>& BigDibs(int width, int height)
{
    static std::map<int, std::vector<PackedDib>> sets;
    std::vector<PackedDib>& dibs = sets[width];
    if (dibs.empty()) {
        for (int i = 0; i < 10; ++i)
            dibs.push_back(PatternDib(width, height, i));
    }
    return dibs;
}

void SheetOfBigPictures(benchmark::State& state, int width, int height)
{
    const std::vector<PackedDib>& dibs = BigDibs(width, height);
    RasterSurface surface(kSheetWidth, kSheetHeight);
    DrawSheet(surface.hdc(), dibs);
    for (auto _ : state) {
        DrawSheet(surface.hdc(), dibs);
        benchmark::DoNotOptimize(surface.row(0));
    }
}

void BM_ContactSheet_3MP(benchmark::State& state)
{
    SheetOfBigPictures(state, 2000, 1500);
}

void BM_ContactSheet_12MP(benchmark::State& state)
{
    SheetOfBigPictures(state, 4000, 3000);
}

// ---- A 12-megapixel picture shrunk to the screen ------------------------------------------

constexpr int kBigWidth = 4000;
constexpr int kBigHeight = 3000;

// The picture fitted to the screen keeping its aspect, at the top-left corner.
RECT FittedToScreen()
{
    const double scale = std::max(static_cast<double>(kBigWidth) / kSheetWidth, static_cast<double>(kBigHeight) / kSheetHeight);
    return RECT{0, 0, static_cast<LONG>(kBigWidth / scale), static_cast<LONG>(kBigHeight / scale)};
}

void BM_ShrunkToScreen12MP_PaintPackedDib(benchmark::State& state)
{
    const std::vector<PackedDib>& dibs = BigDibs(kBigWidth, kBigHeight);
    RasterSurface surface(kSheetWidth, kSheetHeight);
    RECT source{0, 0, kBigWidth, kBigHeight};
    RECT dest = FittedToScreen();
    for (auto _ : state) {
        PaintPackedDib(surface.hdc(), &dest, dibs[0], &source, nullptr, TRUE);
        benchmark::DoNotOptimize(surface.row(0));
    }
}

void BM_ShrunkToScreen12MP_Reference_QPainterDrawImage(benchmark::State& state)
{
    const QImage picture = PatternImage(kBigWidth, kBigHeight, 0);
    QImage screen(kSheetWidth, kSheetHeight, QImage::Format_RGB32);
    const RECT dest = FittedToScreen();
    const QRect target(0, 0, dest.right, dest.bottom);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.drawImage(target, picture, picture.rect());
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}

BENCHMARK(BM_ContactSheet_PaintPackedDib)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_ContactSheet_Reference_QPainterDrawImage)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_ContactSheet_3MP)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_ContactSheet_12MP)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_ShrunkToScreen12MP_PaintPackedDib)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_ShrunkToScreen12MP_Reference_QPainterDrawImage)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    MedianReporter reporter;
    if (!RunBenchmarks(&argc, argv, reporter))
        return 1;
    reporter.printRatio("contact sheet, PaintPackedDib / QPainter::drawImage", "BM_ContactSheet_PaintPackedDib",
        "BM_ContactSheet_Reference_QPainterDrawImage", 1.25);
    reporter.printRatio("contact sheet, 12 MP / 3 MP pictures", "BM_ContactSheet_12MP", "BM_ContactSheet_3MP", 1.5);
    reporter.printRatio("12 MP shrunk to a 1920 x 1080 screen, PaintPackedDib / QPainter::drawImage",
        "BM_ShrunkToScreen12MP_PaintPackedDib", "BM_ShrunkToScreen12MP_Reference_QPainterDrawImage", 1.25);
    return 0;
}
