// Global memory blocks over the C heap and anonymous mappings.
//
// Large blocks are where the viewer's time goes: a decoded photo is tens of megabytes, and
// faulting it in 4 KiB pages costs more than decoding it. So a large block is an anonymous
// mapping aligned to 2 MiB and advised for huge pages (fresh mappings are already zero, which
// also serves GMEM_ZEROINIT for free); small blocks come from the heap.
#include "platform/system/memory.h"
#include "platform/system/memory_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct GlobalBlock {
    static constexpr std::uint32_t kLive = 0x474c4f42;  // "GLOB"
    std::uint32_t tag = kLive;
    UINT locks = 0;
    void* data = nullptr;
    SIZE_T size = 0;
    SIZE_T mappedLength = 0;  // non-zero when data is a mapping of its own
    std::uint64_t serial = 0;
    int shareFile = -1;  // the memory file of a shared block, until someone takes it
};

namespace {

constexpr SIZE_T kHugePage = SIZE_T{2} << 20;
// Room kept free for the desktop: the other programs, the X server, the page cache a
// responsive desktop needs. Below it the kernel reclaims hard and the out-of-memory killer
// may end whichever process holds the most memory, which need not be this one.
constexpr SIZE_T kLeastMarginBytes = SIZE_T{256} << 20;
constexpr unsigned kMarginPercentOfMachine = 3;
// A cgroup v1 limit this high means no limit (the kernel's "unlimited" is rounded down to a page).
constexpr unsigned long long kNoCgroupLimit = 1ULL << 62;

std::atomic<SIZE_T> g_limitForTesting{0};
thread_local bool t_sharing = false;
thread_local const CGlobalShareChoice* t_shareChoice = nullptr;
std::atomic<bool> g_judgedElsewhere{false};
std::atomic<SIZE_T> g_liveBlocks{0};
std::atomic<SIZE_T> g_liveBytes{0};
std::mutex g_promiseMutex;
SIZE_T g_promised = 0;  // guarded by g_promiseMutex
// Large blocks some of whose pages may not have been written yet: the kernel counts a page
// only once it is touched, so until then the block is memory promised. Guarded by the mutex.
std::vector<GlobalBlock*> g_untouched;

bool IsLive(HGLOBAL block)
{
    return block != nullptr && block->tag == GlobalBlock::kLive;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ReadNumber(const std::string& path, unsigned long long* value)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;  // "max", or no such file
    *value = std::strtoull(word.c_str(), nullptr, 10);
    return true;
}

// MemAvailable and MemTotal from /proc/meminfo, in bytes; SIZE_MAX and 0 when unknown.
void ReadMeminfo(SIZE_T* available, SIZE_T* total)
{
    *available = SIZE_MAX;
    *total = 0;
    std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return;
    char line[128];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, meminfo)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            *available = static_cast<SIZE_T>(kib) * 1024;
        else if (std::sscanf(line, "MemTotal: %llu kB", &kib) == 1)
            *total = static_cast<SIZE_T>(kib) * 1024;
    }
    std::fclose(meminfo);
}

// Where a cgroup hierarchy is mounted, and the cgroup path its mount shows as its root.
struct CgroupMount {
    std::string point;
    std::string root;
};

// The cgroup2 mount (memory controller "") or the v1 mount carrying the memory controller.
bool FindCgroupMount(const std::string& mountInfo, bool version2, CgroupMount* mount)
{
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root point options [optional...] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word;
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        while (fields >> word && word != "-") {
        }
        std::string type, source, superOptions;
        if (!(fields >> type >> source >> superOptions))
            continue;
        bool wanted = version2 ? type == "cgroup2" : (type == "cgroup" && ("," + superOptions + ",").find(",memory,") != std::string::npos);
        if (wanted) {
            mount->point = point;
            mount->root = root;
            return true;
        }
    }
    return false;
}

// The smallest room under the limits from the process's own cgroup up to the mount's root.
SIZE_T RoomUpFrom(const CgroupMount& mount, std::string path, const char* limitName, const char* usageName)
{
    // A mount may show a subtree only (a container's): the path is then relative to its root.
    if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0)
        path.erase(0, mount.root.size());
    std::string directory = mount.point + (path == "/" ? "" : path);
    struct stat status;
    if (stat(directory.c_str(), &status) != 0)
        directory = mount.point;  // the process's path is not visible from here
    SIZE_T room = SIZE_MAX;
    for (;;) {
        unsigned long long limit = 0;
        unsigned long long usage = 0;
        if (ReadNumber(directory + "/" + limitName, &limit) && limit < kNoCgroupLimit && ReadNumber(directory + "/" + usageName, &usage))
            room = std::min<SIZE_T>(room, limit > usage ? static_cast<SIZE_T>(limit - usage) : 0);
        if (directory.size() <= mount.point.size())
            break;
        directory.erase(directory.rfind('/'));
    }
    return room;
}

// Bytes the machine can still hand out without swapping, less the margin; SIZE_MAX when
// unknown.
SIZE_T MachineAvailableBytes()
{
    SIZE_T available = 0;
    SIZE_T total = 0;
    ReadMeminfo(&available, &total);
    available = std::min(available, CgroupMemoryRoom());
    if (available == SIZE_MAX)
        return SIZE_MAX;
    const SIZE_T margin = std::max(kLeastMarginBytes, total / 100 * kMarginPercentOfMachine);
    return available > margin ? available - margin : 0;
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

// A block's memory in a memory file of its own, so that another process given the file
// writes straight into it. The first page stays private to this process, so that what the
// other writes there, where a picture block keeps its header, reaches the block only through
// GlobalFetchSharedHead; the rest is the file's, mapped shared. The file can neither shrink
// nor grow. Fresh pages read as zero.
void* MapShared(SIZE_T bytes, SIZE_T* mappedLength, int* file)
{
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - page)
        return nullptr;
    const int fd = memfd_create("tessella-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    const SIZE_T length = (bytes + page - 1) & ~(page - 1);
    void* data = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(length)) == 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data != MAP_FAILED && length > page) {
        void* rest = mmap(static_cast<BYTE*>(data) + page, length - page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_NORESERVE, fd,
            static_cast<off_t>(page));
        if (rest == MAP_FAILED) {
            munmap(data, length);
            data = MAP_FAILED;
        }
    }
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    *mappedLength = length;
    *file = fd;
    return data;
}

SIZE_T SharedHeadBytes(const GlobalBlock* block)
{
    return std::min(static_cast<SIZE_T>(sysconf(_SC_PAGESIZE)), block->size);
}

}  // namespace

CGlobalShareScope::CGlobalShareScope() : m_bWasSharing(t_sharing)
{
    t_sharing = true;
}

CGlobalShareScope::~CGlobalShareScope()
{
    t_sharing = m_bWasSharing;
}

CGlobalShareChoice::CGlobalShareChoice(Choice share, void* context) : m_share(share), m_pContext(context), m_pPrevious(t_shareChoice)
{
    t_shareChoice = this;
}

CGlobalShareChoice::~CGlobalShareChoice()
{
    t_shareChoice = m_pPrevious;
}

int GlobalTakeShareFile(HGLOBAL block)
{
    if (!IsLive(block) || block->shareFile < 0)
        return -1;
    // The other process sees the private first page as it is now.
    const SIZE_T head = SharedHeadBytes(block);
    if (pwrite(block->shareFile, block->data, head, 0) != static_cast<ssize_t>(head))
        return -1;
    return std::exchange(block->shareFile, -1);
}

BOOL GlobalFetchSharedHead(HGLOBAL block, int file, SIZE_T from)
{
    if (!IsLive(block) || !block->data)
        return FALSE;
    const SIZE_T head = SharedHeadBytes(block);
    if (from >= head)
        return TRUE;
    const ssize_t count = pread(file, static_cast<BYTE*>(block->data) + from, head - from, static_cast<off_t>(from));
    return count == static_cast<ssize_t>(head - from) ? TRUE : FALSE;
}

void GlobalLeaveJudgementToAnotherProcess()
{
    g_judgedElsewhere.store(true);
}

HGLOBAL GlobalAttachShared(int file, SIZE_T bytes)
{
    struct stat status;
    if (bytes == 0 || fstat(file, &status) != 0 || status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) < bytes)
        return nullptr;  // a file shorter than the block would fault on its last pages
    auto* block = new (std::nothrow) GlobalBlock;
    if (!block)
        return nullptr;
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (data == MAP_FAILED) {
        delete block;
        return nullptr;
    }
    block->data = data;
    block->size = bytes;
    block->mappedLength = bytes;
    ++g_liveBlocks;
    g_liveBytes += bytes;
    return block;
}

SIZE_T CgroupMemoryRoom(const std::string& cgroupFile, const std::string& mountInfoFile)
{
    const std::string mountInfo = ReadWhole(mountInfoFile);
    std::istringstream lines(ReadWhole(cgroupFile));
    std::string line;
    SIZE_T room = SIZE_MAX;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path; v2 is "0::path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        CgroupMount mount;
        if (controllers.empty()) {
            if (FindCgroupMount(mountInfo, true, &mount))
                room = std::min(room, RoomUpFrom(mount, path, "memory.max", "memory.current"));
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            if (FindCgroupMount(mountInfo, false, &mount))
                room = std::min(room, RoomUpFrom(mount, path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

void* MapLargeMemory(SIZE_T bytes, SIZE_T* mappedLength)
{
    return MapLarge(bytes, mappedLength);
}

void UnmapLargeMemory(void* memory, SIZE_T mappedLength)
{
    if (memory)
        munmap(memory, mappedLength);
}

namespace {

// The bytes of the large blocks that their owners have not written yet, which the machine's
// figure does not show as taken; blocks found whole are not asked about again. Called with
// the mutex held.
SIZE_T UntouchedBytes()
{
    const auto page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    static std::vector<unsigned char> s_resident;
    SIZE_T untouched = 0;
    std::erase_if(g_untouched, [&](GlobalBlock* block) {
        s_resident.resize((block->mappedLength + page - 1) / page);
        if (mincore(block->data, block->mappedLength, s_resident.data()) != 0)
            return true;  // cannot tell: counted as taken, as it will be
        SIZE_T missing = 0;
        for (unsigned char entry : s_resident)
            missing += (entry & 1) ? 0 : 1;
        untouched += std::min(missing * page, block->size);
        return missing == 0;
    });
    return untouched;
}

// What is free for blocks before promises: the machine's figure less what live blocks will
// still take as they are written, or a test's figure less every live block. Called with the
// mutex held.
SIZE_T AvailableBeforePromises()
{
    const SIZE_T limit = g_limitForTesting.load(std::memory_order_relaxed);
    if (limit == 0) {
        const SIZE_T machine = MachineAvailableBytes();
        const SIZE_T untouched = UntouchedBytes();
        return machine > untouched ? machine - untouched : 0;
    }
    const SIZE_T live = g_liveBytes.load(std::memory_order_relaxed);
    return limit > live ? limit - live : 0;
}

}  // namespace

SIZE_T GlobalAvailableBytes()
{
    std::lock_guard<std::mutex> lock(g_promiseMutex);
    const SIZE_T available = AvailableBeforePromises();
    return available > g_promised ? available - g_promised : 0;
}

BOOL GlobalPromiseMemory(SIZE_T bytes)
{
    std::lock_guard<std::mutex> lock(g_promiseMutex);
    const SIZE_T available = AvailableBeforePromises();
    if (available < g_promised || bytes > available - g_promised)
        return FALSE;
    g_promised += bytes;
    return TRUE;
}

void GlobalWithdrawPromise(SIZE_T bytes)
{
    std::lock_guard<std::mutex> lock(g_promiseMutex);
    g_promised -= std::min(bytes, g_promised);
}

SIZE_T GlobalPromisedBytes()
{
    std::lock_guard<std::mutex> lock(g_promiseMutex);
    return g_promised;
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
    // A large block is judged before it is made: here, unless another process judges this
    // one's blocks, which still judges those it shares. A choice is asked only once the block
    // fits, so that what it promises besides comes after the block.
    bool sharing = t_sharing;
    if (bytes >= kGlobalLargeBlockBytes && (sharing || !g_judgedElsewhere.load(std::memory_order_relaxed)) && bytes > GlobalAvailableBytes()) {
        delete block;
        return nullptr;
    }
    if (t_shareChoice)
        sharing = t_shareChoice->Share(bytes) != FALSE;
    if (sharing) {
        block->data = MapShared(bytes, &block->mappedLength, &block->shareFile);
        if (block->data && bytes >= kGlobalLargeBlockBytes) {
            std::lock_guard<std::mutex> lock(g_promiseMutex);
            g_untouched.push_back(block);
        }
    } else if (bytes >= kGlobalLargeBlockBytes) {
        block->data = MapLarge(bytes, &block->mappedLength);
        if (block->data) {
            std::lock_guard<std::mutex> lock(g_promiseMutex);
            g_untouched.push_back(block);
        }
    } else {
        block->data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    }
    if (!block->data) {
        delete block;
        return nullptr;
    }
    ++g_liveBlocks;
    g_liveBytes += bytes;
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
    if (block->mappedLength) {
        {
            std::lock_guard<std::mutex> lock(g_promiseMutex);
            std::erase(g_untouched, block);
        }
        munmap(block->data, block->mappedLength);
    }
    else
        std::free(block->data);
    if (block->shareFile >= 0)
        close(block->shareFile);
    block->tag = 0;
    g_liveBytes -= block->size;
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
