// Decode throughput of DecodeJpegFile against libjpeg-turbo decoding the same file into a
// plain buffer that is already touched: the library's own limit on this machine. The
// reference pays nothing for memory, so the ratio shows what the block and the DIB layout
// cost on top of the decode itself. The ratios are printed after the table, with that of a
// fresh block against a plain mapping of the same size.
#include "bench/median_reporter.h"
#include "image/jpeg.h"
#include "tests/support/jpeg_writer.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Photo {
    const char* name;
    int width;
    int height;
    bool progressive;
};

// 12 megapixels, 4:2:0, as a camera writes them; and a progressive one as the web does.
const Photo kPhotos[] = {
    {"12MP_420", 4000, 3000, false},
    {"12MP_420_progressive", 4000, 3000, true},
};

const std::string& PhotoPath(int index)
{
    static fixture::TempDir dir;
    static std::string paths[2];
    if (paths[index].empty()) {
        const Photo& photo = kPhotos[index];
        fixture::JpegSpec recipe;
        recipe.width = photo.width;
        recipe.height = photo.height;
        recipe.progressive = photo.progressive;
        recipe.quality = 88;
        paths[index] = dir.file(std::string(photo.name) + ".jpg");
        fixture::WriteFile(paths[index], fixture::EncodeJpeg(recipe));
    }
    return paths[index];
}

void ReportRate(benchmark::State& state, int index)
{
    const Photo& photo = kPhotos[index];
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(photo.width) * photo.height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The library's limit: an RGB decode into one plain buffer that every iteration reuses.
void BM_Reference_LibjpegIntoTouchedBuffer(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const std::string& path = PhotoPath(index);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kPhotos[index].width) * kPhotos[index].height * 3, 1);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = std::size_t{cinfo.output_width} * 3;
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = buffer.data() + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(buffer.data());
    }
    ReportRate(state, index);
}

// The viewer's decode: file opened each time, a fresh block each time, freed after.
void BM_DecodeJpegFile(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const std::string& path = PhotoPath(index);
    for (auto _ : state) {
        PackedDib dib = DecodeJpegFile(path.c_str());
        if (!dib)
            state.SkipWithError("decode failed");
        GlobalFree(dib);
    }
    ReportRate(state, index);
}

// What a fresh 36 MB block costs to fault in: a plain mapping in 4 KiB pages against the
// platform's block, which the kernel backs with 2 MiB pages.
void BM_FreshPlainMappingTouch(benchmark::State& state)
{
    const std::size_t bytes = std::size_t{4000} * 3000 * 3;
    for (auto _ : state) {
        void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        auto* block = static_cast<unsigned char*>(mapping);
        for (std::size_t i = 0; i < bytes; i += 4096)
            block[i] = 1;
        benchmark::DoNotOptimize(block);
        munmap(mapping, bytes);
    }
}

void BM_FreshGlobalBlockTouch(benchmark::State& state)
{
    const std::size_t bytes = std::size_t{4000} * 3000 * 3;
    for (auto _ : state) {
        HGLOBAL handle = GlobalAlloc(GHND, bytes);
        auto* block = static_cast<unsigned char*>(GlobalLock(handle));
        for (std::size_t i = 0; i < bytes; i += 4096)
            block[i] = 1;
        benchmark::DoNotOptimize(block);
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
}

BENCHMARK(BM_Reference_LibjpegIntoTouchedBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeJpegFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FreshPlainMappingTouch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshGlobalBlockTouch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    MedianReporter reporter;
    if (!RunBenchmarks(&argc, argv, reporter))
        return 1;
    for (int index : {0, 1}) {
        const std::string label = std::string("decode of ") + kPhotos[index].name + ", DecodeJpegFile / libjpeg into a touched buffer";
        const std::string arg = "/" + std::to_string(index);
        reporter.printRatio(label.c_str(), "BM_DecodeJpegFile" + arg, "BM_Reference_LibjpegIntoTouchedBuffer" + arg, 0);
    }
    reporter.printRatio("a fresh 36 MB block touched, global block / plain mapping", "BM_FreshGlobalBlockTouch",
        "BM_FreshPlainMappingTouch", 0);
    return 0;
}
