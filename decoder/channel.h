// What the viewer and its decoder process say to each other over their channel, a
// sequenced-packet socket: one fixed-size record a message, descriptors passed beside it.
//
//   decoder -> viewer  kHello: confined, ready
//   viewer -> decoder  kDecode + the picture's file
//   decoder -> viewer  kHeader: the upright picture's size   (or kDone when it went no further)
//   viewer -> decoder  kBlock + the block's memory file      (or kBlock with no file: no block)
//   decoder -> viewer  kRows, any number, with kCopyOut: rows of the block that are final
//   decoder -> viewer  kDone: whether the block was filled, the message the decode owes
//
// Where the viewer may read the decoder's memory (process_vm_readv: a parent reading its
// child, which the kernel's ptrace rules allow unless the machine forbids it), it does, which
// is cheaper than a memory file, whose pages the kernel hands out 4 KiB at a time: kBlock
// then says kCopyOut and carries no file, the decoder decodes into a block of its own,
// kDone says where it is, and the decoder frees it once the viewer says kCopied. Rows the
// decoder has finished are said with kRows as it goes, so that the viewer copies them while
// the rest is decoded, and only the last of them after kDone.
//
// Nothing the decoder says is trusted beyond the file it was given: sizes are checked
// against the block the viewer made, and a decoder that says anything else is ended.
#pragma once

#include <cstdint>

namespace decoder_channel {

// Sanitizer runtimes need a few calls and the standard error stream of their own, and reserve
// terabytes of address space: both sides of the channel make room for them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The channel is this descriptor in the decoder; it has no other.
constexpr int kChannelFd = 3;

enum Kind : std::uint32_t {
    kHello = 0x7e551001,
    kDecode,
    kHeader,
    kBlock,
    kDone,
    kCopied,
    kRows,
};

// kRows: the final bytes are counted from the start of the pixels rather than back from their end.
constexpr std::uint32_t kRowsFromStart = 1;
// kRows: said once at least this much more of the block is final, so that the messages stay few.
constexpr std::uint64_t kRowsMessageBytes = std::uint64_t{4} << 20;

// kBlock: decode into a block of the decoder's own, which the viewer copies out.
constexpr std::uint32_t kCopyOut = 1;
// kHello: a value the viewer reads from the decoder's memory to learn whether it can.
constexpr std::uint64_t kProbeValue = 0x7e55e11a5afe0001;

// What confinement the decoder has: seccomp always when it says hello, namespaces where the
// kernel lets a user have them.
constexpr std::uint32_t kFilterInstalled = 1;
constexpr std::uint32_t kOwnNamespaces = 2;

// The JpegFailure values, as numbers on the wire.
constexpr std::uint32_t kNoFailure = 0;
constexpr std::uint32_t kNotRgb = 1;
constexpr std::uint32_t kNoBlock = 2;

// Test builds: how a decoder ends after a forbidden call returned instead of ending it.
constexpr int kForbiddenCallSucceeded = 70;
constexpr int kForbiddenCallFailed = 71;

// The library's text for the standard error stream, cut to this.
constexpr std::size_t kMessageBytes = 240;

struct Message {
    Kind kind;
    std::uint32_t flags;       // kHello: confinement; kDone: 1 when the block was filled
    std::uint32_t failure;     // kDone
    std::uint32_t width;       // kHeader
    std::uint32_t height;      // kHeader
    std::uint32_t bitCount;    // kHeader
    std::uint64_t bytes;       // kBlock: the block's size; kDone with kCopyOut, kRows, kHello: an address in the decoder
    std::uint64_t workingMemory;  // kBlock: what the library may take besides the block
    std::uint64_t final;       // kRows: how many bytes of the pixels are final, from the end or (kRowsFromStart) the start
    char text[kMessageBytes];  // kDone: what the library wrote to the standard error stream
};

}  // namespace decoder_channel
