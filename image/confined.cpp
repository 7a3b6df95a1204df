// The viewer's side of the confined decoders: the pool of processes, the exchange of one
// decode over a decoder's channel (decoder/channel.h), and the limits and allowance that
// end a decoder that goes wrong.
#include "image/confined.h"

#include "decoder/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace decoder_channel;

namespace {


// How long a decoder may take: to start, to read a header (the EXIF reader is bounded), and
// to decode, which grows with the picture. Generous: a loaded machine or a sanitizer build is
// many times slower than a photo's usual tenth of a second.
constexpr int kStartMilliseconds = 10000;
std::atomic<unsigned> g_baseMilliseconds{10000};
std::atomic<unsigned> g_perMegapixelMilliseconds{1000};
// The memory beyond four times a picture (the viewer's block, the decoder's, the library's
// buffers, its window) that must be free for the picture to be copied out of the decoder.
std::atomic<SIZE_T> g_copyOutRoom{SIZE_T{256} << 20};
// Memory promised for the decoders' own copies of pictures being decoded, until copied out.
std::atomic<SIZE_T> g_copiesPromised{0};
// Address space a decoder may take besides its block and the library's working memory.
constexpr rlim_t kSlackBytes = rlim_t{256} << 20;

struct Decoder {
    pid_t pid = -1;
    int channel = -1;
    bool copyOut = false;  // its memory can be read: blocks are copied out of it
};

enum class Mode { kUnknown, kConfined, kInProcess };

struct Pool {
    std::mutex mutex;
    Mode mode = Mode::kUnknown;
    int forced = -1;  // a test's choice, else the environment's
    std::string program;
    std::vector<Decoder> idle;
    struct Filling {
        pid_t pid;
        ino_t inode;
    };
    std::vector<Filling> filling;  // decoders given their block, for tests
    int lastEnd = -1;
    bool copyOutAllowed = true;  // a test's choice
    // A decode the starter began, until a decode of the same file takes it over. Its
    // decoder's copy of the picture is promised meanwhile.
    struct Begun {
        Decoder decoder;
        dev_t device;
        ino_t inode;
        Message header;
        SIZE_T copy;
    };
    std::optional<Begun> begun;
};

Pool& ThePool()
{
    static Pool* pool = new Pool;  // never destroyed: decoders may still be asked for at exit
    return *pool;
}

std::string DefaultProgram()
{
    return ProgramPartPath("tessella-decoder");
}

void SayOnce(const char* why)
{
    std::fprintf(stderr, "tessella: pictures are decoded inside the viewer, not confined: %s\n", why);
}

void End(Decoder& decoder)
{
    if (decoder.pid > 0) {
        kill(decoder.pid, SIGKILL);
        int status = 0;
        while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (decoder.channel >= 0)
        close(decoder.channel);
    decoder = Decoder{};
}

// A decoder that goes wrong is ended, and how it ended is kept for tests.
void EndInDecode(Decoder& decoder)
{
    int status = -1;
    if (decoder.pid > 0) {
        kill(decoder.pid, SIGKILL);
        while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
        decoder.pid = -1;
    }
    End(decoder);
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.lastEnd = status;
}

int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool Receive(int channel, Message* message, std::chrono::steady_clock::time_point deadline)
{
    pollfd ready{channel, POLLIN, 0};
    for (;;) {
        const int polled = poll(&ready, 1, RemainingMilliseconds(deadline));
        if (polled > 0)
            break;
        if (polled == 0 || errno != EINTR)
            return false;
    }
    // A descriptor the decoder might send is refused: it has none of its own to give.
    const ssize_t got = recv(channel, message, sizeof *message, MSG_DONTWAIT);
    return got == static_cast<ssize_t>(sizeof *message);
}

bool Send(int channel, const Message& message, int file)
{
    iovec part{const_cast<Message*>(&message), sizeof message};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (file >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* item = CMSG_FIRSTHDR(&header);
        item->cmsg_level = SOL_SOCKET;
        item->cmsg_type = SCM_RIGHTS;
        item->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(item), &file, sizeof file);
    }
    return sendmsg(channel, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// Reads bytes of the decoder's memory into ours; the decoder says where, and only its own
// memory can be read, into a place this process chose.
bool CopyOut(pid_t pid, void* into, std::uint64_t from, std::size_t bytes)
{
    iovec local{into, bytes};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(from)), bytes};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes);
}

// Starts a decoder and waits for it to say it is confined. What went wrong, or null.
const char* Start(const std::string& program, bool copyOutAllowed, Decoder* decoder, int milliseconds = kStartMilliseconds)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return "no channel could be made";
    // The decoder's end becomes its descriptor 3 and is its only one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kChannelFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    char* const environment[] = {nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return "the decoder program could not be started";
    }
    decoder->pid = pid;
    decoder->channel = ends[0];
    Message hello{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!Receive(decoder->channel, &hello, deadline) || hello.kind != kHello) {
        End(*decoder);
        return "the decoder program did not start";
    }
    if (!(hello.flags & kFilterInstalled)) {
        End(*decoder);
        return "the kernel has no seccomp filters";
    }
    std::uint64_t probe = 0;
    decoder->copyOut = copyOutAllowed && CopyOut(decoder->pid, &probe, hello.bytes, sizeof probe) && probe == kProbeValue;
    return nullptr;
}

// Under the pool's lock: whether decodes are to be confined, decided the first time it is asked.
Mode DecideMode(Pool& pool)
{
    if (pool.mode == Mode::kUnknown) {
        int wanted = pool.forced;
        if (wanted < 0) {
            const char* setting = std::getenv("TESSELLA_SANDBOX");
            wanted = setting && std::strcmp(setting, "0") == 0 ? 0 : 1;
        }
        pool.mode = wanted ? Mode::kConfined : Mode::kInProcess;
        if (pool.program.empty())
            pool.program = DefaultProgram();
    }
    return pool.mode;
}

bool Acquire(Decoder* decoder)
{
    Pool& pool = ThePool();
    std::string program;
    bool copyOutAllowed = true;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (DecideMode(pool) == Mode::kInProcess)
            return false;
        if (!pool.idle.empty()) {
            *decoder = pool.idle.back();
            pool.idle.pop_back();
            return true;
        }
        program = pool.program;
        copyOutAllowed = pool.copyOutAllowed;
    }
    // Started outside the lock, so that several workers start theirs at once.
    const char* failure = Start(program, copyOutAllowed, decoder);
    if (!failure)
        return true;
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.mode == Mode::kConfined) {
        pool.mode = Mode::kInProcess;
        SayOnce(failure);
    }
    return false;
}

void Release(Decoder& decoder)
{
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.mode == Mode::kConfined && pool.idle.size() <= 64) {
            pool.idle.push_back(decoder);
            decoder = Decoder{};
            return;
        }
    }
    End(decoder);
}

void MarkFilling(pid_t pid, ino_t inode, bool filling)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (filling)
        pool.filling.push_back({pid, inode});
    else
        std::erase_if(pool.filling, [&](const Pool::Filling& entry) { return entry.pid == pid; });
}

// A number from a file of the decoder's in /proc: the kernel's, not the decoder's word.
bool ReadProcNumbers(pid_t pid, const char* name, unsigned long long* first, unsigned long long* utime, unsigned long long* stime)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    if (first)
        return std::sscanf(text, "%llu", first) == 1;
    // stat: after the command's closing parenthesis, fields 3 on; utime and stime are 14 and 15.
    const char* rest = std::strrchr(text, ')');
    return rest && std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", utime, stime) == 2;
}

// Limits the decoder to the CPU time its allowance gives, and to the address space it has
// now and the given bytes more. The filter keeps the decoder from raising them itself.
void LimitDecoder(pid_t pid, unsigned milliseconds, rlim_t moreBytes)
{
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (ReadProcNumbers(pid, "stat", nullptr, &utime, &stime)) {
        const rlim_t ticks = static_cast<rlim_t>(sysconf(_SC_CLK_TCK));
        const rlim_t seconds = (utime + stime) / ticks + milliseconds / 1000 + 1;
        const rlimit cpu{seconds, RLIM_INFINITY};
        prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
    }
    unsigned long long pages = 0;
    if (!kSanitized && ReadProcNumbers(pid, "statm", &pages, nullptr, nullptr)) {
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlim_t room = moreBytes > RLIM_INFINITY - now - kSlackBytes ? RLIM_INFINITY : now + moreBytes + kSlackBytes;
        const rlimit space{room, RLIM_INFINITY};
        prlimit(pid, RLIMIT_AS, &space, nullptr);
    }
}

// kRefused: a begun decode whose block the viewer could not make; its decoder is still at work.
enum class Outcome { kDecoded, kDecoderWrong, kRefused };

// The pixels copied out of the decoder so far: a run from their start and one back from their
// end, as the decoder says rows are final. What it says is only believed within the block.
class CopiedRows {
public:
    // The pixels' bytes, and where they start in the block, on both sides alike.
    CopiedRows(SIZE_T pixelBytes, SIZE_T pixelsAt) : m_total(pixelBytes), m_pixelsAt(pixelsAt) {}

    bool Copy(pid_t pid, BYTE* into, const Message& rows)
    {
        if (m_from == 0)
            m_from = rows.bytes;
        const bool fromStart = rows.flags & kRowsFromStart;
        if (rows.bytes != m_from || rows.final > m_total - (fromStart ? m_back : m_front))
            return false;
        SIZE_T& run = fromStart ? m_front : m_back;
        if (rows.final <= run)
            return true;
        const SIZE_T offset = fromStart ? run : m_total - rows.final;
        const SIZE_T length = rows.final - run;
        run = rows.final;
        return CopyOut(pid, into + offset, m_from + m_pixelsAt + offset, length);
    }

    // The block's start in the decoder, as kDone says, and the pixels not yet copied.
    bool CopyRest(pid_t pid, BYTE* into, std::uint64_t block)
    {
        if (m_from != 0 && block != m_from)
            return false;
        const SIZE_T rest = m_total - m_front - m_back;
        return rest == 0 || CopyOut(pid, into + m_front, block + m_pixelsAt + m_front, rest);
    }

private:
    SIZE_T m_total;
    SIZE_T m_pixelsAt;
    SIZE_T m_front = 0;
    SIZE_T m_back = 0;
    std::uint64_t m_from = 0;
};

// Sends the decoder its file and waits for the picture's header, or for the end of a decode
// that went no further; for the decode's base allowance unless told a shorter time.
bool AskForHeader(Decoder& decoder, int file, Message* reply, int milliseconds = INT_MAX)
{
    const auto start = std::chrono::steady_clock::now();
    const unsigned allowance = g_baseMilliseconds.load();
    LimitDecoder(decoder.pid, allowance, 0);
    Message request{};
    request.kind = kDecode;
    const auto wait = std::chrono::milliseconds(std::min<long long>(allowance, milliseconds));
    return Send(decoder.channel, request, file) && Receive(decoder.channel, reply, start + wait);
}

std::chrono::milliseconds Allowance(const Message& header)
{
    const std::uint64_t megapixels = (std::uint64_t{header.width} * header.height + 999999) / 1000000;
    return std::chrono::milliseconds(g_baseMilliseconds.load() + megapixels * g_perMegapixelMilliseconds.load());
}

// The exchange of one decode. The block, once made, is the caller's: *dib holds it. A begun
// decode comes with the header its decoder sent the starter, which has told it its block.
Outcome Exchange(Decoder& decoder, int file, JpegFailure* failure, JpegBlockAllocator allocate, void* context, PackedDib* dib,
    const Message* begunHeader = nullptr)
{
    Message reply{};
    if (begunHeader)
        reply = *begunHeader;
    else if (!AskForHeader(decoder, file, &reply))
        return Outcome::kDecoderWrong;
    if (reply.kind == kHeader) {
        const auto allowance = Allowance(reply);
        const WORD bitCount = static_cast<WORD>(reply.bitCount);
        // A copy out of the decoder needs the picture twice until it is made: the decoder's
        // block is promised for that long. Where memory is anywhere near short, the rows come
        // through the block's memory file instead, which needs the picture once, so that the
        // same pictures fit as decoded in this process. The choice is made as the block is
        // made, once it is judged to fit: an owner that makes blocks in turn then sees the
        // copies of the pictures before it promised, and none of those after it, which wait
        // for their turn.
        struct CopyChoice {
            SIZE_T decoderBlock;
            bool possible;
            bool asked = false;
            bool copyOut = false;
            static BOOL Share(void* context, SIZE_T /*bytes*/)
            {
                auto* self = static_cast<CopyChoice*>(context);
                if (std::exchange(self->asked, true))
                    return self->copyOut ? FALSE : TRUE;  // one promise, whatever the allocator does
                const SIZE_T room = g_copyOutRoom.load();
                self->copyOut = self->possible && self->decoderBlock <= (SIZE_MAX - room) / 4
                    && GlobalAvailableBytes() >= 4 * self->decoderBlock + room && GlobalPromiseMemory(self->decoderBlock);
                if (self->copyOut)
                    g_copiesPromised.fetch_add(self->decoderBlock);
                // A block copied out of the decoder is of the kind every other is.
                return self->copyOut ? FALSE : TRUE;
            }
        };
        const SIZE_T decoderBlock = DibBlockBytes(reply.width, reply.height, bitCount);
        CopyChoice choice{decoderBlock, decoder.copyOut && decoderBlock != 0};
        // A begun decode's copy was promised when the viewer took it over.
        if (begunHeader) {
            choice.asked = true;
            choice.copyOut = true;
        }
        {
            CGlobalShareChoice share(&CopyChoice::Share, &choice);
            *dib = allocate ? allocate(context, reply.width, reply.height, bitCount) : AllocBlankDib(reply.width, reply.height, bitCount);
        }
        const bool copyOut = *dib && choice.copyOut;
        struct Promise {
            SIZE_T bytes;
            ~Promise()
            {
                GlobalWithdrawPromise(bytes);
                g_copiesPromised.fetch_sub(bytes);
            }
        } promise{choice.copyOut ? decoderBlock : 0};
        if (begunHeader && !*dib)
            return Outcome::kRefused;
        const SIZE_T bytes = GlobalSize(*dib);
        const int blockFile = *dib && !copyOut ? GlobalTakeShareFile(*dib) : -1;
        const bool haveBlock = *dib && (copyOut || blockFile >= 0);
        Message block{};
        block.kind = kBlock;
        block.flags = copyOut ? kCopyOut : 0;
        block.bytes = haveBlock ? bytes : 0;
        block.workingMemory = haveBlock ? GlobalAvailableBytes() : 0;
        bool sent = true;
        if (!begunHeader) {
            LimitDecoder(decoder.pid, static_cast<unsigned>(allowance.count()), static_cast<rlim_t>(bytes + block.workingMemory));
            sent = Send(decoder.channel, block, blockFile);
        }
        if (sent && haveBlock) {
            struct stat status {};
            fstat(file, &status);
            MarkFilling(decoder.pid, status.st_ino, true);
        }
        // The header is the block's own: only the pixels after it come from the decoder.
        auto* header = haveBlock ? static_cast<BYTE*>(GlobalLock(*dib)) : nullptr;
        const SIZE_T pixels = header ? static_cast<SIZE_T>(DibHeaderPixels(header) - header) : 0;
        CopiedRows rows(bytes - pixels, pixels);
        const auto deadline = std::chrono::steady_clock::now() + allowance;
        bool answered = sent && Receive(decoder.channel, &reply, deadline);
        // Rows already final are copied while the decoder goes on with the rest.
        while (answered && reply.kind == kRows && copyOut && header && rows.Copy(decoder.pid, header + pixels, reply))
            answered = Receive(decoder.channel, &reply, deadline);
        const bool saidFilled = answered && reply.kind == kDone && reply.flags == 1 && haveBlock;
        bool filled = saidFilled && header;
        if (filled && copyOut) {
            filled = rows.CopyRest(decoder.pid, header + pixels, reply.bytes);
            Message copied{};
            copied.kind = kCopied;
            filled = filled && Send(decoder.channel, copied, -1);
        } else if (filled) {
            filled = GlobalFetchSharedHead(*dib, blockFile, pixels);
        }
        if (header)
            GlobalUnlock(*dib);
        if (saidFilled && !filled && copyOut) {
            GlobalFree(*dib);
            *dib = nullptr;
            return Outcome::kDecoderWrong;  // it is waiting for a copy that did not come
        }
        if (blockFile >= 0)
            close(blockFile);
        if (!answered || reply.kind != kDone)
            return Outcome::kDecoderWrong;
        if (!filled) {
            if (*dib)
                GlobalFree(*dib);
            *dib = nullptr;
        }
    } else if (reply.kind != kDone || reply.flags != 0) {
        return Outcome::kDecoderWrong;
    }
    *failure = reply.failure == kNotRgb ? JpegFailure::kNotRgb : reply.failure == kNoBlock ? JpegFailure::kNoBlock : JpegFailure::kNone;
    reply.text[kMessageBytes - 1] = '\0';
    if (reply.text[0])
        std::fputs(reply.text, stderr);
    return Outcome::kDecoded;
}

}  // namespace

int OpenJpegFile(const char* path)
{
    // Only a regular file: a FIFO or device named like a picture would block or never end.
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The begun decode of the open file, taken out of the pool; none when it is of another file.
std::optional<Pool::Begun> TakeBegun(int file)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    struct stat status {};
    if (!pool.begun || fstat(file, &status) != 0 || status.st_dev != pool.begun->device || status.st_ino != pool.begun->inode)
        return std::nullopt;
    return std::exchange(pool.begun, std::nullopt);
}

void EndBegun(std::optional<Pool::Begun>& begun)
{
    if (!begun)
        return;
    End(begun->decoder);
    GlobalWithdrawPromise(begun->copy);
    g_copiesPromised.fetch_sub(begun->copy);
    begun.reset();
}

}  // namespace

bool BeginJpegDecodeConfined(const char* path, int milliseconds, JpegDecodeBegun* begun)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::string program;
    {
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (DecideMode(pool) != Mode::kConfined)
            return false;
        program = pool.program;
    }
    const int file = OpenJpegFile(path);
    if (file < 0)
        return false;
    struct stat status {};
    fstat(file, &status);
    Decoder decoder;
    // Only a decoder whose memory can be read decodes before there is a block to decode into.
    if (Start(program, true, &decoder, milliseconds) || !decoder.copyOut) {
        End(decoder);
        close(file);
        return false;
    }
    Message header{};
    const bool answered = AskForHeader(decoder, file, &header, RemainingMilliseconds(deadline));
    close(file);
    // What the picture will take, judged as the viewer judges a copy out of its decoder, and
    // its window at the picture's own size on top: the viewer judges it again as it takes it.
    const SIZE_T block = answered && header.kind == kHeader ? DibBlockBytes(header.width, header.height, static_cast<WORD>(header.bitCount)) : 0;
    const SIZE_T window = SIZE_T{8} * header.width * header.height;
    const SIZE_T room = g_copyOutRoom.load();
    if (block == 0 || block > (SIZE_MAX - room - window) / 4 || GlobalAvailableBytes() < 4 * block + window + room) {
        End(decoder);
        return false;
    }
    Message told{};
    told.kind = kBlock;
    told.flags = kCopyOut;
    told.bytes = block;
    told.workingMemory = GlobalAvailableBytes();
    LimitDecoder(decoder.pid, static_cast<unsigned>(Allowance(header).count()), static_cast<rlim_t>(block + told.workingMemory));
    if (!Send(decoder.channel, told, -1)) {
        End(decoder);
        return false;
    }
    *begun = JpegDecodeBegun{decoder.pid, decoder.channel, status.st_dev, status.st_ino, header.width, header.height, header.bitCount};
    return true;
}

void AdoptJpegDecodeBegun(const JpegDecodeBegun& begun)
{
    Decoder decoder{begun.pid, begun.channel, true};
    Message header{};
    header.kind = kHeader;
    header.width = begun.width;
    header.height = begun.height;
    header.bitCount = begun.bitCount;
    const SIZE_T copy = DibBlockBytes(begun.width, begun.height, static_cast<WORD>(begun.bitCount));
    Pool& pool = ThePool();
    std::optional<Pool::Begun> previous;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (copy != 0 && DecideMode(pool) == Mode::kConfined && GlobalPromiseMemory(copy)) {
            g_copiesPromised.fetch_add(copy);
            previous = std::exchange(pool.begun, Pool::Begun{decoder, begun.device, begun.inode, header, copy});
            decoder = Decoder{};
        }
    }
    End(decoder);
    EndBegun(previous);
}

void EndJpegDecodeBegun()
{
    Pool& pool = ThePool();
    std::optional<Pool::Begun> begun;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        begun.swap(pool.begun);
    }
    EndBegun(begun);
}

bool DecodeJpegConfined(int file, JpegFailure* failure, JpegBlockAllocator allocate, void* context, PackedDib* dib)
{
    *failure = JpegFailure::kNone;
    *dib = nullptr;
    Decoder decoder;
    std::optional<Pool::Begun> begun = TakeBegun(file);
    if (begun)
        decoder = begun->decoder;
    else if (!Acquire(&decoder))
        return false;
    const Outcome outcome = Exchange(decoder, file, failure, allocate, context, dib, begun ? &begun->header : nullptr);
    MarkFilling(decoder.pid, 0, false);
    close(file);
    if (outcome == Outcome::kDecoded) {
        Release(decoder);
        return true;
    }
    // Refused its block while its decoder was at work: said as a block refused before any decode.
    if (outcome == Outcome::kRefused) {
        End(decoder);
        *failure = JpegFailure::kNoBlock;
        return true;
    }
    // Crashed, killed, out of time, or saying what it should not: the file is not shown, and
    // the next decode gets a fresh process.
    EndInDecode(decoder);
    if (*dib)
        GlobalFree(*dib);
    *dib = nullptr;
    *failure = JpegFailure::kNone;
    return true;
}

namespace {

// Changes what the pool's decoders are started with; the idle ones, started otherwise, go.
template <typename Change>
void ChangePool(Change change)
{
    Pool& pool = ThePool();
    std::vector<Decoder> idle;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        change(pool);
        idle.swap(pool.idle);
    }
    for (Decoder& decoder : idle)
        End(decoder);
}

}  // namespace

std::string ProgramPartPath(const char* name)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    self[length] = '\0';
    std::string folder(self);
    folder.erase(folder.rfind('/') + 1);
    // Installed: bin/ and libexec/tessella/ under one prefix. In a build: side by side.
    const std::string installed = folder + TESSELLA_PARTS_FROM_BINDIR + "/" + name;
    if (access(installed.c_str(), F_OK) == 0)
        return installed;
    return folder + name;
}

SIZE_T JpegDecoderCopiesPromised()
{
    return g_copiesPromised.load();
}

void SetJpegDecoderProgram(const char* path)
{
    ChangePool([path](Pool& pool) {
        pool.program = path ? path : "";
        if (pool.mode == Mode::kInProcess && pool.forced != 0)
            pool.mode = Mode::kUnknown;  // a program that may start where the last did not
    });
}

bool JpegDecodesConfined()
{
    Decoder decoder;
    if (!Acquire(&decoder))
        return false;
    Release(decoder);
    return true;
}

void SetJpegSandboxForTesting(int confined)
{
    ChangePool([confined](Pool& pool) {
        pool.forced = confined;
        pool.mode = Mode::kUnknown;
    });
}

void SetJpegDecoderCopyOutForTesting(bool allowed)
{
    ChangePool([allowed](Pool& pool) { pool.copyOutAllowed = allowed; });
}

bool JpegDecoderCopiesOutForTesting()
{
    Decoder decoder;
    if (!Acquire(&decoder))
        return false;
    const bool copyOut = decoder.copyOut;
    Release(decoder);
    return copyOut;
}

SIZE_T SetJpegCopyOutRoomForTesting(SIZE_T bytes)
{
    return g_copyOutRoom.exchange(bytes);
}

void SetJpegDecodeAllowanceForTesting(unsigned baseMilliseconds, unsigned perMegapixelMilliseconds)
{
    g_baseMilliseconds.store(baseMilliseconds);
    g_perMegapixelMilliseconds.store(perMegapixelMilliseconds);
}

pid_t JpegDecoderFillingForTesting(ino_t inode)
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (const Pool::Filling& entry : pool.filling) {
        if (entry.inode == inode)
            return entry.pid;
    }
    return -1;
}

int JpegDecoderLastEndForTesting()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.lastEnd;
}
