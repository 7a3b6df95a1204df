// Decoding a 12-megapixel photograph stored turned (EXIF orientation 6, 3 and 8) against the
// same photograph tagged 1, measured in the same run; and the tagged-1 decode against the file
// without an EXIF block, which must cost the same.
//
// The photograph is one of Debian's mate-backgrounds (the 5640 x 3172 Elephants), brought to
// 4000 x 3000 by ImageMagick, metadata stripped; each variant is that file with an EXIF block
// holding only the tag.
// Targets: a turned decode at most 1.25 x the tagged-1 decode, and the tagged-1 decode at most
// 1.05 x the one without a block. Each benchmark runs 25 short times, the repetitions of all in a
// random order; the ratios of their median CPU times are printed after the table. Before them,
// the peak resident growth of one decode of each variant against its block: a turned decode
// may add only the library's buffers, as the upright one does.
#include "bench/median_reporter.h"
#include "image/jpeg.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/proc_status.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

std::string g_untagged;
std::string g_tagged[9];  // by orientation value

void Decode(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        PackedDib dib = DecodeJpegFile(path.c_str());
        if (!dib) {
            state.SkipWithError("the photo does not decode");
            break;
        }
        GlobalFree(dib);
    }
}

void BM_Decode12MP_Reference_Tagged1(benchmark::State& state) { Decode(state, g_tagged[1]); }
void BM_Decode12MP_Tagged6(benchmark::State& state) { Decode(state, g_tagged[6]); }
void BM_Decode12MP_Tagged3(benchmark::State& state) { Decode(state, g_tagged[3]); }
void BM_Decode12MP_Tagged8(benchmark::State& state) { Decode(state, g_tagged[8]); }
void BM_Decode12MP_NoExifBlock(benchmark::State& state) { Decode(state, g_untagged); }

BENCHMARK(BM_Decode12MP_Reference_Tagged1)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(25);
BENCHMARK(BM_Decode12MP_Tagged6)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(25);
BENCHMARK(BM_Decode12MP_Tagged3)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(25);
BENCHMARK(BM_Decode12MP_Tagged8)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(25);
BENCHMARK(BM_Decode12MP_NoExifBlock)->Unit(benchmark::kMillisecond)->MinTime(0.25)->Repetitions(25);

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The peak resident growth of one decode, in KiB, and its block's size. Measured in a child
// process started before any decode, with the heap's free memory given back, so that nothing
// resident from before serves the decode; its high-water mark is brought down to its resident
// size first.
bool MeasurePeak(const std::string& path, long* growthKib, long* blockKib)
{
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        long figures[2] = {-1, -1};
        malloc_trim(0);
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        const long before = fixture::ProcStatusKiB("VmRSS:");
        PackedDib dib = clear ? DecodeJpegFile(path.c_str()) : nullptr;
        if (dib && before >= 0) {
            figures[0] = fixture::ProcStatusKiB("VmHWM:") - before;
            figures[1] = static_cast<long>(GlobalSize(dib) / 1024);
        }
        const bool written = write(channel[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    long figures[2] = {-1, -1};
    const bool read = child > 0 && ::read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    *growthKib = figures[0];
    *blockKib = figures[1];
    return read && figures[0] >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    fixture::TempDir dir;
    g_untagged = dir.file("photo.jpg");
    const std::string convert = std::string("convert '") + kPhoto + "' -strip -resize 4000x3000^ -gravity center "
        "-extent 4000x3000 -quality 90 '" + g_untagged + "'";
    if (std::system(convert.c_str()) != 0) {
        std::fprintf(stderr, "bench_orientation: cannot make the photo from %s (mate-backgrounds and ImageMagick "
                             "installed?)\n", kPhoto);
        return 1;
    }
    const std::vector<std::uint8_t> photo = ReadFile(g_untagged);
    for (int value : {1, 3, 6, 8}) {
        g_tagged[value] = dir.file("tagged" + std::to_string(value) + ".jpg");
        fixture::WriteFile(g_tagged[value], fixture::WithApp1(photo, fixture::ExifOrientationSegment(value)));
    }

    const struct {
        const char* label;
        const std::string& path;
    } variants[] = {{"without an EXIF block", g_untagged}, {"tagged 1", g_tagged[1]}, {"tagged 6", g_tagged[6]},
        {"tagged 3", g_tagged[3]}, {"tagged 8", g_tagged[8]}};
    for (const auto& variant : variants) {
        long growth = 0, block = 0;
        if (!MeasurePeak(variant.path, &growth, &block)) {
            std::fprintf(stderr, "bench_orientation: cannot measure the peak of %s\n", variant.label);
            return 1;
        }
        std::printf("peak resident growth, %s: %.1f MiB (block %.1f MiB, beyond it %.1f MiB)\n", variant.label,
            growth / 1024.0, block / 1024.0, (growth - block) / 1024.0);
    }

    // The repetitions of all five run in a random order: the machine drifts over a run, and
    // run one after another the first would meet another machine than the last.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    MedianReporter reporter;
    if (!RunBenchmarks(&count, arguments.data(), reporter))
        return 1;
    reporter.printRatio("12 MP tagged 6 (turned clockwise) / tagged 1", "BM_Decode12MP_Tagged6",
        "BM_Decode12MP_Reference_Tagged1", 1.25);
    reporter.printRatio("12 MP tagged 3 (turned 180 degrees) / tagged 1", "BM_Decode12MP_Tagged3",
        "BM_Decode12MP_Reference_Tagged1", 1.25);
    reporter.printRatio("12 MP tagged 8 (turned anticlockwise) / tagged 1", "BM_Decode12MP_Tagged8",
        "BM_Decode12MP_Reference_Tagged1", 1.25);
    reporter.printRatio("12 MP tagged 1 / without an EXIF block", "BM_Decode12MP_Reference_Tagged1",
        "BM_Decode12MP_NoExifBlock", 1.05);
    return 0;
}
