// Decoding a JPEG file into a new 24-bit packed DIB.
#pragma once

#include "image/dib.h"
#include "platform/base/cstring.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// The library's error manager with the place to return to after a fatal error. The manager
// comes first, so the library's error pointer also points at the trap.
struct JpegErrorTrap {
    struct jpeg_error_mgr manager;
    std::jmp_buf returnPoint;
};

// Installed as the error manager's error_exit: reports the library's message on the
// standard error stream and jumps back into the decode that owns the trap.
[[noreturn]] void JpegErrorExit(j_common_ptr common);

// A new unlocked 24-bit block holding the picture upright, or null: a photo whose EXIF
// orientation says it was stored turned or mirrored is turned back, and the block has the
// upright picture's size. Shows a message box for a colour space other than RGB and for a
// block that cannot be allocated; silent otherwise.
PackedDib DecodeJpegFile(const char* path);

// The message box a decode that gave no block owes the user, if any.
enum class JpegFailure {
    kNone,      // a block, or a file that is silently not shown
    kNotRgb,    // "We do not support non-RGB color spaces"
    kNoBlock,   // "Failed to create a DIB Handle"
};

// Makes the block for a picture of the given size (the upright picture's), as AllocBlankDib
// does; called at most once per decode, before the library starts on the picture's data.
using JpegBlockAllocator = PackedDib (*)(void* context, DWORD width, DWORD height, WORD bitCount);

// DecodeJpegFile without the message boxes, safe on any thread: *failure tells which message
// the caller owes. The block comes from the allocator when one is given. The file is opened
// here and decoded in a confined decoder process (image/confined.h) unless that is off or
// cannot be had, then in this process.
PackedDib DecodeJpegQuietly(const char* path, JpegFailure* failure, JpegBlockAllocator allocate = nullptr, void* context = nullptr);

// Opens the path for reading if it names a regular file; the descriptor, or -1.
int OpenJpegFile(const char* path);

// What the library's working memory may take, asked once the block has been made.
using JpegWorkingMemory = SIZE_T (*)(void* context);

// Told, as the decode goes, that the block's pixel bytes [0, bytes) counted from one end of
// them are final: from the start (fromStart) or back from the end. Only for rows that stay
// rows; a picture turned a quarter is told nothing until it is done.
using JpegRowsFinal = void (*)(void* context, bool fromStart, SIZE_T bytes);

// The decode itself, in this process, of a file already open, which it closes. Without a
// working-memory figure the library gets what GlobalAvailableBytes leaves.
PackedDib DecodeJpegStream(std::FILE* file, JpegFailure* failure, JpegBlockAllocator allocate, void* context,
    JpegWorkingMemory workingMemory = nullptr, JpegRowsFinal rowsFinal = nullptr);

// Shows the message box a failed decode owes; nothing for kNone.
void ShowJpegFailure(JpegFailure failure);

// The result of decoding one path. Does not own the block: whoever takes it with GetDib
// becomes responsible for it.
class CJpegImage {
public:
    explicit CJpegImage(const CString& path);
    ~CJpegImage() = default;

    BOOL Load(const CString& path);
    BOOL IsValid() const { return m_hDib != nullptr ? TRUE : FALSE; }
    PackedDib GetDib() const { return m_hDib; }

private:
    PackedDib m_hDib = nullptr;
};

// Decodes the path into *dib (null on failure) and returns the object; the caller deletes it
// as soon as it has the handle.
CJpegImage* OpenJpegImage(const CString& path, PackedDib* dib);

// The most scans a file may have before decoding stops. Real encoders write a dozen or so;
// a file with thousands is built to keep the decoder busy. Each scan costs a pass over the
// picture however few bytes it has, so the limit also keeps such a file within about ten
// times the work of a real picture of its size.
constexpr int kJpegMaxScans = 100;
