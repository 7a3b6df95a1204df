// tessella-decoder: decodes the viewer's JPEG files in a process of its own, so that a file
// built to exploit the JPEG or EXIF library can at worst crash or hang this process.
//
// Started by the viewer with an empty environment and its channel as descriptor 3 (see
// channel.h). Before it reads a byte of any file it drops every other descriptor, limits its
// resources, leaves for empty mount and network namespaces where the kernel lets it, and
// installs its seccomp filter (filter.cpp). Then, one picture at a time: it is given the open
// file, tells the picture's size, is given the block's memory file, and writes the rows there.
#include "decoder/channel.h"
#include "decoder/filter.h"
#include "image/dib.h"
#include "image/jpeg.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>


using namespace decoder_channel;

#if !defined(__SANITIZE_ADDRESS__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
// The leak checker stops the world with threads and ptrace, which the filter forbids.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {


bool Send(const Message& message)
{
    iovec part{const_cast<Message*>(&message), sizeof message};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    return sendmsg(kChannelFd, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// One message, and the descriptor that came with it (-1 when none did).
bool Receive(Message* message, int* file)
{
    *file = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part{message, sizeof *message};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(kChannelFd, &header, MSG_CMSG_CLOEXEC);
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
            if (*file < 0)
                *file = fd;
            else
                close(fd);
        }
    }
    if (got != static_cast<ssize_t>(sizeof *message) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (*file >= 0)
            close(*file);
        *file = -1;
        return false;
    }
    return true;
}

void LimitResources()
{
    const auto limit = [](int resource, rlim_t value) {
        rlimit both{value, value};
        setrlimit(resource, &both);
    };
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_NOFILE, 8);  // the channel, the file, the block's memory file
    // The viewer raises these soft limits for each picture, to what that picture needs; the
    // hard limits stay open for it, and the filter keeps this process from raising them.
    const auto soft = [](int resource, rlim_t value) {
        rlimit current{};
        getrlimit(resource, &current);
        current.rlim_cur = std::min(current.rlim_max, value);
        setrlimit(resource, &current);
    };
    soft(RLIMIT_CPU, 10);
    // Sanitizers reserve terabytes of address space for their shadow memory.
    if (!kSanitized)
        soft(RLIMIT_AS, rlim_t{256} << 20);
}

// An empty root (a tmpfs nobody else sees) and no network, in namespaces of this process's
// own; false where the kernel does not give them to an unprivileged user.
bool EnterOwnNamespaces()
{
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY, "size=4k,mode=0500") != 0)
        return false;
    if (chdir("/tmp") != 0 || syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0)
        return false;
    return chdir("/") == 0;
}

#ifdef TESSELLA_DECODER_TEST_HOOKS
bool g_loopWithTheBlock = false;  // a test's fault: loop once the block is mapped
bool g_rowsBeyond = false;        // a test's fault: say rows past the block's end are final
#endif

struct Decode {
    SIZE_T workingMemory = 0;
    bool copyOut = false;  // the block is this process's own, for the viewer to copy out
    bool viewerGone = false;
    std::uintptr_t block = 0;  // where that block is
    SIZE_T rowsSaid = 0;       // how much of it kRows has said is final
};

std::uint64_t CpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& time) { return std::uint64_t(time.tv_sec) * 1000000 + std::uint64_t(time.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// The decoder's allocator: the viewer makes the block, this process maps its memory file.
PackedDib MapViewersBlock(void* context, DWORD width, DWORD height, WORD bitCount)
{
    auto* decode = static_cast<Decode*>(context);
    Message header{};
    header.kind = kHeader;
    header.width = width;
    header.height = height;
    header.bitCount = bitCount;
    header.bytes = CpuMicroseconds();
    Message reply{};
    int file = -1;
    if (!Send(header) || !Receive(&reply, &file) || reply.kind != kBlock) {
        decode->viewerGone = true;
        return nullptr;
    }
    decode->workingMemory = static_cast<SIZE_T>(reply.workingMemory);
    decode->copyOut = reply.flags & kCopyOut;
    PackedDib dib = nullptr;
    if (decode->copyOut) {
        if (reply.bytes == DibBlockBytes(width, height, bitCount))
            dib = AllocBlankDib(width, height, bitCount);
        if (dib) {
            decode->block = reinterpret_cast<std::uintptr_t>(GlobalLock(dib));
            GlobalUnlock(dib);
        }
    } else {
        if (file < 0)
            return nullptr;  // the viewer had no memory for it
        if (reply.bytes == DibBlockBytes(width, height, bitCount))
            dib = GlobalAttachShared(file, static_cast<SIZE_T>(reply.bytes));
        close(file);
    }
#ifdef TESSELLA_DECODER_TEST_HOOKS
    while (g_loopWithTheBlock)
        asm volatile("");
#endif
    return dib;
}

SIZE_T WorkingMemory(void* context)
{
    return static_cast<Decode*>(context)->workingMemory;
}

void RowsFinal(void* context, bool fromStart, SIZE_T bytes)
{
    auto* decode = static_cast<Decode*>(context);
#ifdef TESSELLA_DECODER_TEST_HOOKS
    if (g_rowsBeyond) {
        g_rowsBeyond = false;
        decode->rowsSaid = 0;
        bytes = SIZE_T{1} << 40;
    } else
#endif
    if (!decode->copyOut || decode->viewerGone || !decode->block || bytes < decode->rowsSaid + kRowsMessageBytes)
        return;
    Message rows{};
    rows.kind = kRows;
    rows.flags = fromStart ? kRowsFromStart : 0;
    rows.bytes = decode->block;
    rows.final = bytes;
    decode->rowsSaid = bytes;
    if (!Send(rows))
        decode->viewerGone = true;
}

#ifdef TESSELLA_DECODER_TEST_HOOKS
// Test builds only: a file whose bytes name a fault makes this process commit it, after it
// is confined, so that tests see what the viewer and the filter make of it.
void CommitNamedFault(int file)
{
    char bytes[4096];
    const ssize_t got = read(file, bytes, sizeof bytes - 1);
    lseek(file, 0, SEEK_SET);
    if (got <= 0)
        return;
    bytes[got] = '\0';
    const char* fault = static_cast<const char*>(memmem(bytes, static_cast<std::size_t>(got), "tessella-test:", 14));
    if (!fault)
        return;
    fault += 14;
    const auto is = [&](const char* name) { return std::strncmp(fault, name, std::strlen(name)) == 0; };
    if (is("loop-with-block")) {
        g_loopWithTheBlock = true;
    } else if (is("rows-beyond")) {
        g_rowsBeyond = true;
    } else if (is("crash")) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (is("loop")) {
        for (;;)
            asm volatile("");
    } else if (is("allocate")) {
        for (;;) {
            void* more = std::malloc(1 << 20);
            if (more)
                std::memset(more, 1, 1 << 20);
        }
    } else {
        // A forbidden call that returns ends the decoder saying whether it succeeded.
        int result = 0;
        if (is("open"))
            result = open("/etc/passwd", O_RDONLY);
        else if (is("socket"))
            result = socket(AF_INET, SOCK_STREAM, 0);
        else if (is("execve")) {
            char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
            result = execve("/bin/true", arguments, arguments + 1);
        } else {
            return;
        }
        _exit(result >= 0 ? kForbiddenCallSucceeded : kForbiddenCallFailed);
    }
}
#endif

// Decodes one picture given with kDecode; false when the viewer is gone.
bool DecodeOne(int file)
{
    // What the library writes to the standard error stream goes to the viewer with the result.
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* messages = open_memstream(&text, &length);
    std::FILE* standardError = stderr;
    if (messages)
        stderr = messages;
#ifdef TESSELLA_DECODER_TEST_HOOKS
    CommitNamedFault(file);
#endif

    Decode decode;
    JpegFailure failure = JpegFailure::kNone;
    PackedDib dib = nullptr;
    if (std::FILE* stream = fdopen(file, "rb"))
        dib = DecodeJpegStream(stream, &failure, &MapViewersBlock, &decode, &WorkingMemory, &RowsFinal);
    else
        close(file);

    Message done{};
    done.kind = kDone;
    done.flags = dib ? 1 : 0;
    done.failure = failure == JpegFailure::kNotRgb ? kNotRgb : failure == JpegFailure::kNoBlock ? kNoBlock : kNoFailure;
    if (dib && decode.copyOut) {
        done.bytes = reinterpret_cast<std::uintptr_t>(GlobalLock(dib));
        GlobalUnlock(dib);
    }
    stderr = standardError;
    if (messages) {
        std::fclose(messages);
        // The end of the text, where the message that stopped the decode is.
        const std::size_t kept = std::min(length, kMessageBytes - 1);
        std::memcpy(done.text, text + (length - kept), kept);
        std::free(text);
    }
    if (decode.viewerGone || !Send(done))
        return false;
    if (dib && decode.copyOut) {
        // Held until the viewer has its copy.
        Message copied{};
        int stray = -1;
        const bool told = Receive(&copied, &stray) && copied.kind == kCopied;
        if (stray >= 0)
            close(stray);
        GlobalFree(dib);
        return told;
    }
    if (dib)
        GlobalFree(dib);
    return true;
}

}  // namespace

int main()
{
    // Nothing but the channel: descriptors 0 to 2 are the viewer's terminal or nothing.
    close_range(kChannelFd + 1, ~0U, 0);
    close(0);
    close(1);
    if (!kSanitized)
        close(2);  // the sanitizers report on it
    LimitResources();
    // Blocks come judged by the viewer; this process could not read the machine's figures.
    GlobalLeaveJudgementToAnotherProcess();
    static const std::uint64_t probe = kProbeValue;
    Message hello{};
    hello.kind = kHello;
    hello.bytes = reinterpret_cast<std::uintptr_t>(&probe);
    if (EnterOwnNamespaces())
        hello.flags |= kOwnNamespaces;
    if (InstallDecoderFilter())
        hello.flags |= kFilterInstalled;
    if (!Send(hello) || !(hello.flags & kFilterInstalled))
        return 1;
    for (;;) {
        Message request{};
        int file = -1;
        if (!Receive(&request, &file))
            return 0;
        if (request.kind != kDecode || file < 0) {
            if (file >= 0)
                close(file);
            return 1;
        }
        if (!DecodeOne(file))
            return 0;
    }
}
