// One decode as a whole process, for comparing with `djpeg -bmp` under hyperfine: decodes the
// file and writes the block's pixel rows to standard output, as djpeg writes its BMP.
//   decode_once FILE            decode and write the pixels
//   decode_once --peak FILE     decode and report peak memory against the block's size
//   decode_once --make FILE W H [progressive]   write a fixture photo
#include "image/jpeg.h"
#include "tests/support/jpeg_writer.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--make") == 0) {
        fixture::JpegSpec recipe;
        recipe.width = std::atoi(argv[3]);
        recipe.height = std::atoi(argv[4]);
        recipe.progressive = argc > 5;
        recipe.quality = 88;
        fixture::WriteFile(argv[2], fixture::EncodeJpeg(recipe));
        return 0;
    }
    bool peak = argc == 3 && std::strcmp(argv[1], "--peak") == 0;
    if (argc != 2 && !peak) {
        std::fprintf(stderr, "usage: decode_once [--peak] FILE | --make FILE W H [progressive]\n");
        return 2;
    }
    long before = PeakKiB();
    PackedDib dib = DecodeJpegFile(argv[argc - 1]);
    if (!dib)
        return 1;
    SIZE_T size = GlobalSize(dib);
    if (peak) {
        std::printf("block %.1f MiB, peak resident growth %.1f MiB\n", size / 1048576.0, (PeakKiB() - before) / 1024.0);
    } else {
        auto* header = static_cast<BYTE*>(GlobalLock(dib));
        std::fwrite(header, 1, size, stdout);
        GlobalUnlock(dib);
    }
    GlobalFree(dib);
    return 0;
}
