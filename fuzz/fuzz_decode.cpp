// The decoder on any bytes: each input is written to a file and decoded as the viewer would.
#include "image/confined.h"
#include "image/jpeg.h"
#include "platform/base/msgbox.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_path;

void RemoveInputFile()
{
    unlink(g_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char path[] = "/tmp/tessella-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    g_path = path;
    std::atexit(RemoveInputFile);
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDOK; });
    // The libraries in the fuzzer's own process, where it sees what they do.
    SetJpegSandboxForTesting(0);
    // Pictures the size of a real photograph still decode; a header declaring a gigapixel
    // fails at once instead of spending the fuzzer's memory and time on a legitimate decode.
    SetGlobalMemoryLimitForTesting(SIZE_T{64} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size != 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    PackedDib dib = DecodeJpegFile(g_path.c_str());
    if (dib) {
        // A block is always unlocked, 24-bit, and as large as its header says.
        if (GlobalLockCount(dib) != 0)
            std::abort();
        auto* header = static_cast<const BYTE*>(GlobalLock(dib));
        const LONG width = DibHeaderWidth(header);
        const LONG height = DibHeaderHeight(header);
        const SIZE_T expected = 40 + SIZE_T{DibStride(static_cast<DWORD>(width), 24)} * static_cast<DWORD>(height);
        if (width <= 0 || height <= 0 || GlobalSize(dib) != expected)
            std::abort();
        GlobalUnlock(dib);
        GlobalFree(dib);
    }
    return 0;
}
