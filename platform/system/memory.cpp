// Global memory blocks over the C heap and anonymous mappings.
//
// Large blocks are where the viewer's time goes: a decoded photo is tens of megabytes, and
// faulting it in 4 KiB pages costs more than decoding it. So a large block is an anonymous
// mapping aligned to 2 MiB and advised for huge pages (fresh mappings are already zero, which
// also serves GMEM_ZEROINIT for free); small blocks come from the heap.
#include "platform/system/memory.h"
#include "platform/system/memory_internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

struct GlobalBlock {
    static constexpr std::uint32_t kLive = 0x474c4f42;  // "GLOB"
    std::uint32_t tag = kLive;
    UINT locks = 0;
    void* data = nullptr;
    SIZE_T size = 0;
    SIZE_T mappedLength = 0;  // non-zero when data is a mapping of its own
    std::uint64_t serial = 0;
};

namespace {

constexpr SIZE_T kHugePage = SIZE_T{2} << 20;
// Room kept free for the rest of the process (Qt, the decoder's working memory, the
// window surfaces) when judging whether a large block can be backed.
constexpr SIZE_T kReserveBytes = SIZE_T{64} << 20;

std::atomic<SIZE_T> g_limitForTesting{0};
std::atomic<SIZE_T> g_liveBlocks{0};

bool IsLive(HGLOBAL block)
{
    return block != nullptr && block->tag == GlobalBlock::kLive;
}

// Bytes the kernel says it can still hand out without swapping, from /proc/meminfo, and the
// room left under the cgroup's limit where one is set. SIZE_MAX when unknown.
SIZE_T MachineAvailableBytes()
{
    SIZE_T available = SIZE_MAX;
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, meminfo)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                available = static_cast<SIZE_T>(kib) * 1024;
                break;
            }
        }
        std::fclose(meminfo);
    }
    std::ifstream maxFile("/sys/fs/cgroup/memory.max");
    std::ifstream currentFile("/sys/fs/cgroup/memory.current");
    std::string maxText;
    unsigned long long current = 0;
    if (maxFile >> maxText && maxText != "max" && currentFile >> current) {
        unsigned long long limit = std::strtoull(maxText.c_str(), nullptr, 10);
        SIZE_T room = limit > current ? static_cast<SIZE_T>(limit - current) : 0;
        if (room < available)
            available = room;
    }
    return available;
}

void* MapLarge(SIZE_T bytes, SIZE_T* mappedLength)
{
    if (bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    // Huge pages from a 2 MiB boundary; the tail past the last whole huge page stays in small
    // pages, so a block never holds up to 2 MiB it does not use.
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    SIZE_T length = (bytes + page - 1) & ~(page - 1);
    // Map one huge page more than needed, then trim the start to a 2 MiB boundary and the end
    // to the length.
    SIZE_T span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::uintptr_t end = start + span;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    *mappedLength = length;
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* MapLargeMemory(SIZE_T bytes, SIZE_T* mappedLength)
{
    return MapLarge(bytes, mappedLength);
}

void UnmapLargeMemory(void* memory, SIZE_T mappedLength)
{
    if (memory)
        munmap(memory, mappedLength);
}

SIZE_T GlobalAvailableBytes()
{
    SIZE_T limit = g_limitForTesting.load(std::memory_order_relaxed);
    if (limit != 0)
        return limit;
    SIZE_T available = MachineAvailableBytes();
    return available > kReserveBytes ? available - kReserveBytes : 0;
}

void SetGlobalMemoryLimitForTesting(SIZE_T bytes)
{
    g_limitForTesting.store(bytes, std::memory_order_relaxed);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    static std::atomic<std::uint64_t> s_lastSerial{0};
    auto* block = new (std::nothrow) GlobalBlock;
    if (!block)
        return nullptr;
    block->size = bytes;
    block->serial = ++s_lastSerial;
    if (bytes == 0) {
        ++g_liveBlocks;
        return block;
    }  // a block with no memory yet; GlobalLock gives null for it
    if (bytes >= kGlobalLargeBlockBytes) {
        if (bytes > GlobalAvailableBytes()) {
            delete block;
            return nullptr;
        }
        block->data = MapLarge(bytes, &block->mappedLength);
    } else {
        block->data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    }
    if (!block->data) {
        delete block;
        return nullptr;
    }
    ++g_liveBlocks;
    return block;
}

LPVOID GlobalLock(HGLOBAL block)
{
    if (!IsLive(block) || !block->data)
        return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!IsLive(block) || block->locks == 0)
        return FALSE;
    --block->locks;
    return block->locks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    if (!block)
        return nullptr;
    if (!IsLive(block))
        return block;
    if (block->mappedLength)
        munmap(block->data, block->mappedLength);
    else
        std::free(block->data);
    block->tag = 0;
    delete block;
    --g_liveBlocks;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block)
{
    return IsLive(block) ? block->size : 0;
}

UINT GlobalLockCount(HGLOBAL block)
{
    return IsLive(block) ? block->locks : 0;
}

std::uint64_t GlobalBlockSerial(HGLOBAL block)
{
    return IsLive(block) ? block->serial : 0;
}

SIZE_T GlobalLiveBlockCount()
{
    return g_liveBlocks.load();
}
