// Device contexts, GDI objects and DIB drawing on a 32-bit raster surface.
//
// Sections: object records and the handle table; stock objects; surface geometry; DIB
// formats; DIB drawing; palettes; brushes, pens, lines and pixels; RasterSurface.
#include "platform/gdi/gdi.h"

#include "platform/base/split_internal.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>
#include <mutex>
#include <unordered_set>

namespace {

// ---- Object records and the handle table ---------------------------------------------------

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(GdiKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct BrushObject : GdiObject {
    BrushObject(COLORREF brushColor, bool isHollow) : GdiObject(GdiKind::Brush), color(brushColor), hollow(isHollow) {}
    COLORREF color;
    bool hollow;
};

struct PenObject : GdiObject {
    PenObject(int penStyle, int penWidth, COLORREF penColor)
        : GdiObject(GdiKind::Pen), style(penStyle), width(penWidth), color(penColor)
    {
    }
    int style;
    int width;
    COLORREF color;
};

// Every live handle, stock objects included, so that a stale handle is refused rather than
// dereferenced.
struct HandleTable {
    std::mutex mutex;
    std::unordered_set<const GdiObject*> live;
};

HandleTable& Handles()
{
    static HandleTable* table = new HandleTable;  // outlives every static that holds a handle
    return *table;
}

bool IsLive(const GdiObject* object)
{
    if (!object)
        return false;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.live.count(object) != 0;
}

template <typename Record>
Record* Find(HGDIOBJ handle, GdiKind kind)
{
    return static_cast<Record*>(FindGdiObject(handle, kind));
}

// ---- Stock objects -------------------------------------------------------------------------

// The twenty static colours of the system palette, which the default palette holds.
constexpr PALETTEENTRY kDefaultPaletteEntries[] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0},
    {0x00, 0x00, 0x80, 0}, {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0},
    {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0x00, 0},
    {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

struct StockObjects {
    BrushObject whiteBrush{RGB(255, 255, 255), false};
    BrushObject blackBrush{RGB(0, 0, 0), false};
    BrushObject nullBrush{0, true};
    PenObject whitePen{PS_SOLID, 1, RGB(255, 255, 255)};
    PenObject blackPen{PS_SOLID, 1, RGB(0, 0, 0)};
    PenObject nullPen{PS_NULL, 1, 0};
    PaletteObject defaultPalette;

    StockObjects()
    {
        defaultPalette.entries.assign(std::begin(kDefaultPaletteEntries), std::end(kDefaultPaletteEntries));
        GdiObject* all[] = {&whiteBrush, &blackBrush, &nullBrush, &whitePen, &blackPen, &nullPen, &defaultPalette};
        for (GdiObject* object : all) {
            object->stock = true;
            AddGdiObject(object);
        }
    }
};

StockObjects& Stock()
{
    static StockObjects* stock = new StockObjects;  // never destroyed: stock handles stay valid to the end
    return *stock;
}

// ---- Surface geometry ----------------------------------------------------------------------

using Int = std::int64_t;

// A half-open rectangle of surface pixels in 64-bit coordinates, so that no argument sum
// can overflow.
struct Box {
    Int left = 0;
    Int top = 0;
    Int right = 0;
    Int bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
};

// The pixels drawing may touch: the clip, within the surface.
Box DrawableBox(const DeviceContext* dc)
{
    Box box;
    if (!dc || !dc->bits || dc->width <= 0 || dc->height <= 0 || dc->rowPixels < dc->width)
        return box;
    box.left = std::max<Int>(dc->clip.left, 0);
    box.top = std::max<Int>(dc->clip.top, 0);
    box.right = std::min<Int>(dc->clip.right, dc->width);
    box.bottom = std::min<Int>(dc->clip.bottom, dc->height);
    return box;
}

std::uint32_t* SurfaceRow(const DeviceContext* dc, Int y)
{
    return dc->bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(dc->rowPixels);
}

bool Contains(const Box& box, Int x, Int y)
{
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// ---- DIB formats ---------------------------------------------------------------------------

template <typename T>
T ReadField(const void* base, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const BYTE*>(base) + offset, sizeof value);
    return value;
}

constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreHeaderSize = sizeof(BITMAPCOREHEADER);

// What the drawing loops need to know of a DIB, read from its header.
struct DibFormat {
    Int width = 0;
    Int height = 0;
    int bitCount = 0;
    std::size_t stride = 0;
    std::uint32_t table[256];  // surface pixels for the colour indices; black past the table
};

bool ReadDibFormat(const BITMAPINFO* info, UINT usage, DibFormat& format)
{
    if (!info || usage != DIB_RGB_COLORS)
        return false;
    const bool infoHeader = ReadField<DWORD>(info, 0) == kInfoHeaderSize;
    DWORD colorsUsed = 0;
    if (infoHeader) {
        // Top-down rows (negative height) and compressed rows are not drawn.
        if (info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight <= 0 || info->bmiHeader.biWidth <= 0)
            return false;
        format.width = info->bmiHeader.biWidth;
        format.height = info->bmiHeader.biHeight;
        format.bitCount = info->bmiHeader.biBitCount;
        colorsUsed = info->bmiHeader.biClrUsed;
    } else {
        format.width = ReadField<WORD>(info, offsetof(BITMAPCOREHEADER, bcWidth));
        format.height = ReadField<WORD>(info, offsetof(BITMAPCOREHEADER, bcHeight));
        format.bitCount = ReadField<WORD>(info, offsetof(BITMAPCOREHEADER, bcBitCount));
        if (format.width == 0 || format.height == 0)
            return false;
    }
    switch (format.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        return false;
    }
    // Column byte offsets are kept in 32 bits; a row longer than that is no picture.
    const std::uint64_t stride = (static_cast<std::uint64_t>(format.width) * format.bitCount + 31) / 32 * 4;
    if (stride > std::numeric_limits<std::uint32_t>::max())
        return false;
    format.stride = static_cast<std::size_t>(stride);

    if (format.bitCount <= 8) {
        const unsigned indices = 1u << format.bitCount;
        unsigned count = indices;
        if (infoHeader && colorsUsed != 0 && colorsUsed < indices)
            count = colorsUsed;
        const auto* table = reinterpret_cast<const BYTE*>(info) + (infoHeader ? kInfoHeaderSize : kCoreHeaderSize);
        const unsigned entryBytes = infoHeader ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
        for (unsigned i = 0; i < count; ++i) {
            const BYTE* entry = table + i * entryBytes;
            format.table[i] = 0xFF000000u | (std::uint32_t{entry[2]} << 16) | (std::uint32_t{entry[1]} << 8) | entry[0];
        }
        std::fill(format.table + count, format.table + indices, 0xFF000000u);
    }
    return true;
}

// ---- DIB drawing ---------------------------------------------------------------------------

// Nearest-neighbour mapping of destination positions 0..destSize-1 onto source positions
// 0..srcSize-1, sampling at pixel centres: floor((2i + 1) * srcSize / (2 * destSize)),
// stepped without a division per position. With equal sizes it is the identity.
class NearestStep {
public:
    NearestStep(Int first, Int srcSize, Int destSize)
        : m_denominator(2 * static_cast<std::uint64_t>(destSize)),
          m_quotientStep(2 * static_cast<std::uint64_t>(srcSize) / m_denominator),
          m_remainderStep(2 * static_cast<std::uint64_t>(srcSize) % m_denominator)
    {
        // first < destSize <= 2^32 and srcSize < 2^31, so the product stays below 2^64.
        const std::uint64_t numerator = (2 * static_cast<std::uint64_t>(first) + 1) * static_cast<std::uint64_t>(srcSize);
        m_quotient = numerator / m_denominator;
        m_remainder = numerator % m_denominator;
    }
    Int value() const { return static_cast<Int>(m_quotient); }
    void next()
    {
        m_quotient += m_quotientStep;
        m_remainder += m_remainderStep;
        if (m_remainder >= m_denominator) {
            m_remainder -= m_denominator;
            ++m_quotient;
        }
    }

private:
    std::uint64_t m_denominator;
    std::uint64_t m_quotientStep;
    std::uint64_t m_remainderStep;
    std::uint64_t m_quotient = 0;
    std::uint64_t m_remainder = 0;
};

// One rectangle to draw: destination in surface pixels, source in picture pixels counted
// from the lower-left corner, and the scan lines that `bits` actually holds.
struct DibDraw {
    Int destX, destY, destWidth, destHeight;
    Int srcX, srcY, srcWidth, srcHeight;
    Int firstScan, endScan;  // rows firstScan..endScan-1 of the picture are in bits
};

inline std::uint32_t Expand555(unsigned value)
{
    const unsigned r = (value >> 10) & 31, g = (value >> 5) & 31, b = value & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// One destination row from one source row through per-column offsets: byte offsets for 16,
// 24 and 32 bits, column numbers for the packed indexed formats. A scaled-down picture costs
// a scattered cache line per pixel, so while one row is gathered the samples of a row still
// to come are prefetched, which keeps memory latency off the critical path.
struct GatherRun {
    const std::uint32_t* columns;
    std::size_t count;
    std::size_t wordSafe;  // leading columns whose pixel can be read as a whole 32-bit word
    const std::uint32_t* table;
};

template <int Bits>
std::uint32_t GatherPixel(const BYTE* src, std::uint32_t c, const std::uint32_t* table)
{
    if constexpr (Bits == 32) {
        std::uint32_t value;
        std::memcpy(&value, src + c, 4);
        return value | 0xFF000000u;
    } else if constexpr (Bits == 24) {
        return 0xFF000000u | (std::uint32_t{src[c + 2]} << 16) | (std::uint32_t{src[c + 1]} << 8) | src[c];
    } else if constexpr (Bits == 16) {
        std::uint16_t value;
        std::memcpy(&value, src + c, 2);
        return Expand555(value);
    } else if constexpr (Bits == 8) {
        return table[src[c]];
    } else if constexpr (Bits == 4) {
        const BYTE pair = src[c >> 1];
        return table[(c & 1) ? (pair & 15) : (pair >> 4)];
    } else {
        return table[(src[c >> 3] >> (7 - (c & 7))) & 1];
    }
}

template <int Bits>
void GatherRow(std::uint32_t* dst, const BYTE* src, const GatherRun& run, const BYTE* prefetch)
{
    const std::uint32_t* columns = run.columns;
    std::size_t i = 0;
    if constexpr (Bits == 24) {
        // One load per pixel where the word stays inside the row; its fourth byte is dropped.
        for (; i < run.wordSafe; ++i) {
            std::uint32_t value;
            std::memcpy(&value, src + columns[i], 4);
            if (prefetch)
                __builtin_prefetch(prefetch + columns[i]);
            dst[i] = value | 0xFF000000u;
        }
    }
    for (; i < run.count; ++i) {
        if (prefetch)
            __builtin_prefetch(prefetch + (Bits == 4 ? columns[i] >> 1 : Bits == 1 ? columns[i] >> 3 : columns[i]));
        dst[i] = GatherPixel<Bits>(src, columns[i], run.table);
    }
}

using GatherFunction = void (*)(std::uint32_t*, const BYTE*, const GatherRun&, const BYTE*);

GatherFunction GatherFor(int bitCount)
{
    switch (bitCount) {
    case 32: return GatherRow<32>;
    case 24: return GatherRow<24>;
    case 16: return GatherRow<16>;
    case 8: return GatherRow<8>;
    case 4: return GatherRow<4>;
    default: return GatherRow<1>;
    }
}

// Unscaled rows of the direct formats, where the source is contiguous.
void CopyRow24Portable(std::uint32_t* dst, const BYTE* src, std::size_t count)
{
    std::size_t i = 0;
    // Four pixels from three whole words, all inside the row.
    for (; i + 4 <= count; i += 4, src += 12) {
        std::uint32_t a, b, c;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + 4, 4);
        std::memcpy(&c, src + 8, 4);
        dst[i] = 0xFF000000u | a;
        dst[i + 1] = 0xFF000000u | (a >> 24) | (b << 8);
        dst[i + 2] = 0xFF000000u | (b >> 16) | (c << 16);
        dst[i + 3] = 0xFF000000u | (c >> 8);
    }
    for (; i < count; ++i, src += 3)
        dst[i] = 0xFF000000u | (std::uint32_t{src[2]} << 16) | (std::uint32_t{src[1]} << 8) | src[0];
}

#if defined(__x86_64__)
// Eight pixels per step: 24 source bytes spread over the two 128-bit lanes, then widened by
// a byte shuffle within each lane.
__attribute__((target("avx2"))) void CopyRow24Avx2(std::uint32_t* dst, const BYTE* src, std::size_t count)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
        0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    // Each load takes 32 bytes, 8 more than the step uses: stop while they are still pixels.
    for (; i + 11 <= count; i += 8) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i));
        const __m256i pixels = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, spread), widen);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(pixels, alpha));
    }
    CopyRow24Portable(dst + i, src + 3 * i, count - i);
}
#endif

using CopyFunction = void (*)(std::uint32_t*, const BYTE*, std::size_t);

CopyFunction CopyRow24()
{
#if defined(__x86_64__)
    static const CopyFunction chosen = __builtin_cpu_supports("avx2") ? CopyRow24Avx2 : CopyRow24Portable;
    return chosen;
#else
    return CopyRow24Portable;
#endif
}

void CopyRow32(std::uint32_t* dst, const BYTE* src, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value;
        std::memcpy(&value, src + 4 * i, 4);
        dst[i] = value | 0xFF000000u;
    }
}

// Column offsets and row numbers, reused from call to call so that a paint allocates
// nothing once warm.
thread_local std::vector<std::uint32_t> t_columns;
thread_local std::vector<Int> t_scans;

// How far ahead of the row being gathered the next samples are prefetched.
constexpr std::size_t kPrefetchRows = 2;

void DrawDib(HDC dc, const DibDraw& draw, const BYTE* bits, const DibFormat& format)
{
    const Box box = DrawableBox(dc);
    const Int left = std::max(draw.destX, box.left);
    const Int right = std::min(draw.destX + draw.destWidth, box.right);
    const Int top = std::max(draw.destY, box.top);
    const Int bottom = std::min(draw.destY + draw.destHeight, box.bottom);
    if (box.empty() || left >= right || top >= bottom)
        return;

    // Source column for every visible destination column; the mapping never decreases, so
    // the columns that fall inside the picture form one run [runStart, runEnd).
    const bool unscaledColumns = draw.srcWidth == draw.destWidth;
    const Int bytesPerPixel = format.bitCount / 8;
    const std::size_t visible = static_cast<std::size_t>(right - left);
    if (t_columns.size() < visible)
        t_columns.resize(visible);
    std::uint32_t* columns = t_columns.data();
    std::size_t runStart = visible, runEnd = 0;
    NearestStep column(left - draw.destX, draw.srcWidth, draw.destWidth);
    for (std::size_t i = 0; i < visible; ++i, column.next()) {
        const Int x = draw.srcX + (unscaledColumns ? left - draw.destX + static_cast<Int>(i) : column.value());
        if (x < 0 || x >= format.width)
            continue;
        runStart = std::min(runStart, i);
        runEnd = i + 1;
        columns[i] = static_cast<std::uint32_t>(bytesPerPixel ? x * bytesPerPixel : x);
    }
    if (runStart >= runEnd)
        return;
    GatherRun run{columns + runStart, runEnd - runStart, 0, format.table};
    run.wordSafe = run.count;
    while (run.wordSafe > 0 && run.columns[run.wordSafe - 1] + std::size_t{4} > format.stride)
        --run.wordSafe;
    const GatherFunction gather = GatherFor(format.bitCount);
    const bool contiguous = unscaledColumns && (format.bitCount == 24 || format.bitCount == 32);
    const CopyFunction copy = format.bitCount == 24 ? CopyRow24() : CopyRow32;

    // The picture row for every visible destination row. Destination rows run downwards,
    // picture rows upwards from the lower-left corner.
    const bool unscaledRows = draw.srcHeight == draw.destHeight;
    const std::size_t rows = static_cast<std::size_t>(bottom - top);
    if (t_scans.size() < rows)
        t_scans.resize(rows);
    Int* scans = t_scans.data();
    NearestStep row(top - draw.destY, draw.srcHeight, draw.destHeight);
    for (std::size_t j = 0; j < rows; ++j, row.next()) {
        const Int fromTop = unscaledRows ? top - draw.destY + static_cast<Int>(j) : row.value();
        const Int scan = draw.srcY + draw.srcHeight - 1 - fromTop;
        scans[j] = scan >= draw.firstScan && scan < draw.endScan ? scan - draw.firstScan : -1;
    }
    auto rowAt = [&](Int scan) { return bits + static_cast<std::size_t>(scan) * format.stride; };

    // A photo shrunk to a window is bound by the latency of its scattered rows, which a second
    // processor halves.
    const auto drawRows = [&](int first, int end) {
        for (std::size_t j = static_cast<std::size_t>(first); j < static_cast<std::size_t>(end); ++j) {
            if (scans[j] < 0)
                continue;
            std::uint32_t* dst = SurfaceRow(dc, top + static_cast<Int>(j)) + left + runStart;
            if (contiguous) {
                copy(dst, rowAt(scans[j]) + run.columns[0], run.count);
                continue;
            }
            // Prefetch a row that is still to come, unless it is this one again (enlarging).
            const std::size_t ahead = j + kPrefetchRows;
            const bool prefetch = ahead < static_cast<std::size_t>(end) && scans[ahead] >= 0 && scans[ahead] != scans[ahead - 1];
            gather(dst, rowAt(scans[j]), run, prefetch ? rowAt(scans[ahead]) : nullptr);
        }
    };
    constexpr std::size_t kWorthASecondThread = std::size_t{1} << 18;
    SplitRows(static_cast<int>(rows), rows * run.count >= kWorthASecondThread, drawRows);
}

}  // namespace

// ---- The handle table ----------------------------------------------------------------------

HGDIOBJ AddGdiObject(GdiObject* object)
{
    if (!object)
        return nullptr;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.live.insert(object);
    return object;
}

GdiObject* FindGdiObject(HGDIOBJ handle, GdiKind kind)
{
    Stock();  // the stock objects are live before anyone can ask for them
    return IsLive(handle) && handle->kind == kind ? handle : nullptr;
}

HGDIOBJ GetStockObject(int index)
{
    StockObjects& stock = Stock();
    switch (index) {
    case WHITE_BRUSH: return &stock.whiteBrush;
    case BLACK_BRUSH: return &stock.blackBrush;
    case NULL_BRUSH: return &stock.nullBrush;
    case WHITE_PEN: return &stock.whitePen;
    case BLACK_PEN: return &stock.blackPen;
    case NULL_PEN: return &stock.nullPen;
    case DEFAULT_PALETTE: return &stock.defaultPalette;
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    Stock();
    HandleTable& table = Handles();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.live.find(object);
        if (found == table.live.end())
            return FALSE;
        if (object->stock)
            return TRUE;
        table.live.erase(found);
    }
    delete object;
    return TRUE;
}

// ---- Stretch mode --------------------------------------------------------------------------

int SetStretchBltMode(HDC dc, int mode)
{
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    const int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc)
{
    return dc ? dc->stretchMode : 0;
}

// ---- DIB drawing ---------------------------------------------------------------------------

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
    int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    DibFormat format;
    if (!dc || !bits || rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
        !ReadDibFormat(info, usage, format))
        return 0;
    DibDraw draw{Int{xDest} + dc->origin.x, Int{yDest} + dc->origin.y, destWidth, destHeight,
        xSrc, ySrc, srcWidth, srcHeight, 0, format.height};
    DrawDib(dc, draw, static_cast<const BYTE*>(bits), format);
    return srcHeight;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
    UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    DibFormat format;
    if (!dc || !bits || !ReadDibFormat(info, usage, format))
        return 0;
    const Int firstScan = startScan;
    const Int endScan = std::min<Int>(firstScan + scanLines, format.height);
    if (firstScan >= endScan)
        return 0;
    if (width != 0 && height != 0) {
        DibDraw draw{Int{xDest} + dc->origin.x, Int{yDest} + dc->origin.y, width, height,
            xSrc, ySrc, width, height, firstScan, endScan};
        DrawDib(dc, draw, static_cast<const BYTE*>(bits), format);
    }
    return static_cast<int>(endScan - firstScan);
}

// ---- Palettes ------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* logPalette)
{
    if (!logPalette || logPalette->palNumEntries == 0)
        return nullptr;
    auto* palette = new PaletteObject;
    palette->entries.assign(logPalette->palPalEntry, logPalette->palPalEntry + logPalette->palNumEntries);
    return AddGdiObject(palette);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*forceBackground*/)
{
    if (!dc || !FindGdiObject(palette, GdiKind::Palette))
        return nullptr;
    HPALETTE previous = dc->palette ? dc->palette : GetStockObject(DEFAULT_PALETTE);
    dc->palette = palette;
    return previous;
}

UINT RealizePalette(HDC dc)
{
    return dc ? 0 : GDI_ERROR;
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries)
{
    auto* palette = Find<PaletteObject>(handle, GdiKind::Palette);
    if (!palette)
        return 0;
    const std::size_t size = palette->entries.size();
    if (!entries)
        return static_cast<UINT>(size);
    if (start >= size)
        return 0;
    const std::size_t copied = std::min<std::size_t>(count, size - start);
    std::copy_n(palette->entries.begin() + start, copied, entries);
    return static_cast<UINT>(copied);
}

// ---- Brushes, pens, lines and pixels -------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color)
{
    return AddGdiObject(new BrushObject(color & 0xFFFFFF, false));
}

// Lines are one pixel wide whatever the width asked for; the viewer draws only with the
// default pen.
HPEN CreatePen(int style, int width, COLORREF color)
{
    if (style != PS_SOLID && style != PS_NULL)
        return nullptr;
    return AddGdiObject(new PenObject(style, width, color & 0xFFFFFF));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !IsLive(object))
        return nullptr;
    HGDIOBJ previous = nullptr;
    switch (object->kind) {
    case GdiKind::Brush:
        previous = dc->brush;
        dc->brush = object;
        break;
    case GdiKind::Pen: {
        const auto* pen = static_cast<const PenObject*>(object);
        previous = dc->pen;
        dc->pen = object;
        dc->penStyle = pen->style;
        dc->penWidth = pen->width;
        dc->penColor = pen->color;
        break;
    }
    case GdiKind::Font:
        previous = dc->font;
        dc->font = object;
        break;
    default:
        return nullptr;
    }
    return previous;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH handle)
{
    const auto* brush = Find<BrushObject>(handle, GdiKind::Brush);
    if (!dc || !rect || !brush)
        return 0;
    if (brush->hollow)
        return 1;
    const Box box = DrawableBox(dc);
    const Int left = std::max<Int>(Int{rect->left} + dc->origin.x, box.left);
    const Int right = std::min<Int>(Int{rect->right} + dc->origin.x, box.right);
    const Int top = std::max<Int>(Int{rect->top} + dc->origin.y, box.top);
    const Int bottom = std::min<Int>(Int{rect->bottom} + dc->origin.y, box.bottom);
    const std::uint32_t pixel = PixelFromColor(brush->color);
    for (Int y = top; y < bottom && left < right; ++y)
        std::fill(SurfaceRow(dc, y) + left, SurfaceRow(dc, y) + right, pixel);
    return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->penPosition;
    dc->penPosition = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    if (!dc)
        return FALSE;
    const POINT from = dc->penPosition;
    dc->penPosition = POINT{x, y};
    const Box box = DrawableBox(dc);
    if (dc->penStyle == PS_NULL || box.empty())
        return TRUE;

    // Bresenham along the major axis, the last point left out. Only the steps whose major
    // coordinate lies inside the clip are walked, so a line's cost is bounded by the surface.
    const Int x0 = Int{from.x} + dc->origin.x, y0 = Int{from.y} + dc->origin.y;
    const Int dx = Int{x} - from.x, dy = Int{y} - from.y;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const Int major = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const Int minor = xMajor ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
    if (major == 0)
        return TRUE;
    const Int majorStart = xMajor ? x0 : y0, minorStart = xMajor ? y0 : x0;
    const Int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1, minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const Int low = xMajor ? box.left : box.top, high = xMajor ? box.right : box.bottom;
    // Steps i with low <= majorStart + majorSign * i < high, within 0..major-1.
    Int first = majorSign > 0 ? low - majorStart : majorStart - high + 1;
    Int last = majorSign > 0 ? high - 1 - majorStart : majorStart - low;
    first = std::max<Int>(first, 0);
    last = std::min<Int>(last, major - 1);
    if (first > last)
        return TRUE;

    // Minor offset at step i: floor((2 i minor + major) / (2 major)), stepped exactly.
    // major and minor reach 2^32, so the first numerator needs more than 64 bits.
    const Int denominator = 2 * major;
    const __int128 numerator = static_cast<__int128>(2 * first) * minor + major;
    Int offset = static_cast<Int>(numerator / denominator);
    Int remainder = static_cast<Int>(numerator % denominator);
    const std::uint32_t pixel = PixelFromColor(dc->penColor);
    for (Int i = first; i <= last; ++i) {
        const Int a = majorStart + majorSign * i;
        const Int b = minorStart + minorSign * offset;
        const Int px = xMajor ? a : b, py = xMajor ? b : a;
        if (Contains(box, px, py))
            SurfaceRow(dc, py)[px] = pixel;
        remainder += 2 * minor;
        if (remainder >= denominator) {  // minor <= major: one carry at most
            remainder -= denominator;
            ++offset;
        }
    }
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    const Int px = Int{x} + dc->origin.x, py = Int{y} + dc->origin.y;
    if (!Contains(DrawableBox(dc), px, py))
        return CLR_INVALID;
    SurfaceRow(dc, py)[px] = PixelFromColor(color);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    if (!dc)
        return CLR_INVALID;
    const Int px = Int{x} + dc->origin.x, py = Int{y} + dc->origin.y;
    if (!Contains(DrawableBox(dc), px, py))
        return CLR_INVALID;
    return ColorFromPixel(SurfaceRow(dc, py)[px]);
}

// ---- RasterSurface -------------------------------------------------------------------------

RasterSurface::RasterSurface(int width, int height, std::uint32_t fill)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_pixels.assign(static_cast<std::size_t>(width) * height, fill);
    m_dc.bits = m_pixels.data();
    m_dc.width = width;
    m_dc.height = height;
    m_dc.rowPixels = width;
    m_dc.clip = RECT{0, 0, width, height};
}

void RasterSurface::fill(std::uint32_t value)
{
    std::fill(m_pixels.begin(), m_pixels.end(), value);
}

std::vector<std::uint32_t> RasterSurface::TakeBottomUpRows()
{
    const auto rowPixels = static_cast<std::size_t>(m_dc.rowPixels);
    for (int top = 0, bottom = m_dc.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(row(top), row(top) + rowPixels, row(bottom));
    std::vector<std::uint32_t> pixels = std::move(m_pixels);
    m_pixels.clear();
    m_dc = DeviceContext{};
    return pixels;
}
