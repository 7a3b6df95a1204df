// The EXIF orientation through libexif, which reads the block; this file only decides how far
// it may go and whether what it found can be trusted.
//
// A block is at most an APP1 segment (64 KB), but one built for it can still make libexif
// loop for minutes or allocate a hundred times its size. Two limits keep the cost at that of
// reading it: only IFD0 and IFD1 are read, and libexif is given no more memory than the
// block's size and a little bookkeeping.
#include "image/exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>
#include <libexif/exif-mem.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr BYTE kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};

// What libexif may allocate beyond the block's own size: its records of IFD0's and IFD1's
// entries, a few kilobytes in real files.
constexpr std::size_t kBookkeepingBytes = std::size_t{16} << 10;

struct ExifRead {
    std::size_t allowance;  // bytes libexif may still be given; what it frees is not given back
    bool refused = false;   // it asked for more, so the block was not read whole
    bool orientationTwice = false;
};

// libexif's allocator hooks take no context: the read running on this thread reaches them
// through this pointer, set only for the length of that read. Other threads have their own.
thread_local ExifRead* t_read = nullptr;

// Each allocation carries its size in front, so that a reallocation is charged what it adds.
constexpr std::size_t kSizeField = alignof(std::max_align_t);
static_assert(kSizeField >= sizeof(std::size_t));

void* Reallocate(void* data, ExifLong size)
{
    ExifRead* read = t_read;
    BYTE* block = data ? static_cast<BYTE*>(data) - kSizeField : nullptr;
    std::size_t before = 0;
    if (block)
        std::memcpy(&before, block, sizeof before);
    const std::size_t after = size;
    const std::size_t growth = after > before ? after - before : 0;
    if (!read || growth > read->allowance) {
        if (read)
            read->refused = true;
        return nullptr;
    }
    auto* grown = static_cast<BYTE*>(std::realloc(block, kSizeField + after));
    if (!grown) {
        read->refused = true;
        return nullptr;
    }
    read->allowance -= growth;
    // libexif expects new memory zeroed, as calloc gives it.
    std::memset(grown + kSizeField + before, 0, growth);
    std::memcpy(grown, &after, sizeof after);
    return grown + kSizeField;
}

void* Allocate(ExifLong size)
{
    return Reallocate(nullptr, size);
}

void Release(void* data)
{
    if (data)
        std::free(static_cast<BYTE*>(data) - kSizeField);
}

// libexif keeps the first of a tag that an IFD gives twice and says so in a message whose one
// argument is the tag's name. A second orientation makes the block contradict itself.
void NoteMessage(ExifLog*, ExifLogCode, const char* domain, const char* format, va_list args, void* context)
{
    if (!domain || !format || std::strcmp(domain, "ExifContent") != 0)
        return;
    const char* conversion = std::strchr(format, '%');
    if (!conversion || conversion[1] != 's' || std::strchr(conversion + 2, '%'))
        return;
    va_list copy;
    va_copy(copy, args);
    const char* name = va_arg(copy, const char*);
    va_end(copy);
    if (name && std::strcmp(name, exif_tag_get_name(EXIF_TAG_ORIENTATION)) == 0)
        static_cast<ExifRead*>(context)->orientationTwice = true;
}

// Marks the sub-IFDs (Exif, GPS, interoperability) as read before the load, since libexif
// skips an IFD that already holds an entry. The orientation is in IFD0; the sub-IFDs' pointer
// chains are where a block built to loop keeps libexif busy, and their tags, maker notes
// among them, are most of what it would allocate.
bool SkipSubIfds(ExifData* exif, ExifMem* memory)
{
    for (ExifIfd ifd : {EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY}) {
        ExifEntry* placeholder = exif_entry_new_mem(memory);
        if (!placeholder)
            return false;
        placeholder->tag = EXIF_TAG_PADDING;
        exif_content_add_entry(exif->ifd[ifd], placeholder);
        exif_entry_unref(placeholder);
        if (exif->ifd[ifd]->count == 0)
            return false;
    }
    return true;
}

WORD TrustedOrientation(ExifData* exif, const ExifRead& read)
{
    if (read.refused || read.orientationTwice)
        return kExifUpright;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || entry->size < 2 || !entry->data)
        return kExifUpright;
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    return value >= kExifUpright && value <= kExifLastOrientation ? value : kExifUpright;
}

}  // namespace

bool IsExifSegment(const BYTE* data, std::size_t size)
{
    return data && size >= sizeof kExifSignature && std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0;
}

WORD ExifOrientation(const BYTE* data, std::size_t size)
{
    if (!IsExifSegment(data, size) || size > UINT_MAX)
        return kExifUpright;
    ExifRead read{size + kBookkeepingBytes};
    ExifRead* const outer = std::exchange(t_read, &read);
    WORD orientation = kExifUpright;
    if (ExifMem* memory = exif_mem_new(Allocate, Reallocate, Release)) {
        ExifLog* log = exif_log_new_mem(memory);
        ExifData* exif = exif_data_new_mem(memory);
        if (log && exif && SkipSubIfds(exif, memory)) {
            exif_log_set_func(log, NoteMessage, &read);
            exif_data_log(exif, log);
            // Nothing repaired: the repairs add tags and convert those of another type.
            exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
            exif_data_load_data(exif, data, static_cast<unsigned int>(size));
            orientation = TrustedOrientation(exif, read);
        }
        if (exif)
            exif_data_unref(exif);
        if (log)
            exif_log_unref(log);
        exif_mem_unref(memory);
    }
    t_read = outer;
    return orientation;
}
