// Device contexts and GDI objects, standing in for the Windows graphics device interface.
//
// A device context here is a 32-bit raster surface for the paint in progress: rows of
// 0xFFRRGGBB pixels (blue, green, red, 0xFF in memory, the layout of a 32-bit DIB and of
// Qt's RGB32 images) that the window layer shows once the paint ends. Logical coordinates
// are the surface's pixels shifted by the origin. Palettes are kept as objects and selected
// as Windows selects them, but have no effect: every surface is true colour.
//
// Where this differs from Windows:
// - DIB drawing reads BI_RGB bottom-up DIBs of 1, 4, 8, 16 (5-5-5), 24 and 32 bits with
//   DIB_RGB_COLORS; top-down DIBs, compressed DIBs, mirroring (negative sizes) and raster
//   operations other than SRCCOPY are refused with 0. Every stretch mode is nearest-neighbour.
// - Handles are checked against the live objects, so a stale or foreign handle fails
//   cleanly instead of being dereferenced.
// - DeleteObject deletes an object even while it is selected; a context only keeps copies of
//   what it draws with (pen colour and style), never reads through a selected handle.
// - Pens draw one pixel wide whatever width they were made with; the viewer draws only with
//   the default pen.
//
// Sections: colours and constants; GDI objects; the device context; DIB drawing; palettes;
// brushes, pens and pixels; RasterSurface.
#pragma once

#include "platform/base/windef.h"

#include <cstdint>
#include <vector>

// ---- Colours and constants -----------------------------------------------------------------

// RGB and GetRValue and its kin live with COLORREF in platform/base/windef.h.

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_PALETTE = 15;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// ---- GDI objects ---------------------------------------------------------------------------

enum class GdiKind { Palette, Brush, Pen, Font, Bitmap };

// One record type behind every handle, so that DeleteObject and SelectObject take any. Each
// kind derives its own record (fonts live with the text code); DeleteObject destroys it
// through the virtual destructor.
struct GdiObject {
    explicit GdiObject(GdiKind objectKind) : kind(objectKind) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    const GdiKind kind;
    bool stock = false;  // never freed by DeleteObject
};
using HGDIOBJ = GdiObject*;
using HPALETTE = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;
using HBITMAP = GdiObject*;

// Enters a new object into the handle table and returns its handle; the table owns it from
// then on. For object kinds created outside this file (fonts).
HGDIOBJ AddGdiObject(GdiObject* object);
// The live object behind a handle if it is of the given kind, else null.
GdiObject* FindGdiObject(HGDIOBJ handle, GdiKind kind);

HGDIOBJ GetStockObject(int index);
// Frees a live object. TRUE for stock objects (which are kept), FALSE for a dead handle.
BOOL DeleteObject(HGDIOBJ object);

// ---- The device context --------------------------------------------------------------------

struct DeviceContext {
    // The surface: width x height pixels, rowPixels apart (in pixels, not bytes).
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int rowPixels = 0;
    // Drawing is confined to this rectangle of the surface (the area being painted).
    RECT clip{};
    // Where logical (0, 0) lies on the surface.
    POINT origin{};

    int stretchMode = 1;  // BLACKONWHITE, as Windows starts a context
    HPALETTE palette = GetStockObject(DEFAULT_PALETTE);
    POINT penPosition{};
    COLORREF penColor = 0;  // the default pen: black, one pixel wide
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    int backMode = 2;  // OPAQUE
    HFONT font = nullptr;
    HBRUSH brush = GetStockObject(WHITE_BRUSH);
    // The platform's own painter state for text, when a surface needs one.
    void* painterState = nullptr;

    // The selected pen, and the copies of it that lines are drawn with.
    HPEN pen = GetStockObject(BLACK_PEN);
    int penStyle = PS_SOLID;
    int penWidth = 1;
};
using HDC = DeviceContext*;

// Every device context draws on the screen's real pixels: its dots per inch are the screen's
// in device pixels (96 at 1x, 192 at 2x), for any context or none.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);  // 0 for an index not listed here

int SetStretchBltMode(HDC dc, int mode);  // the previous mode, 0 on failure
int GetStretchBltMode(HDC dc);

// ---- DIB drawing ---------------------------------------------------------------------------

// Both calls read the rows straight from `bits`, computing only the destination pixels that
// lie inside the clip, so their cost follows what is drawn and not the picture's size.
// Source coordinates count from the picture's lower-left corner, as for every bottom-up DIB.

// Scales source rectangle onto destination rectangle, nearest neighbour. Returns the source
// height on success, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
    int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// Copies a width x height rectangle whose lower-left corner in the picture is (xSrc, ySrc)
// to the rectangle at (xDest, yDest), pixel for pixel. `bits` holds scan lines startScan to
// startScan + scanLines - 1. Returns the number of scan lines set, 0 on failure.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
    UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Palettes ------------------------------------------------------------------------------

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
using LPLOGPALETTE = LOGPALETTE*;

static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(LOGPALETTE) == 8);

HPALETTE CreatePalette(const LOGPALETTE* logPalette);  // null when there are no entries
// Returns the palette selected before, or null when the context or the palette is not valid.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Entries of the selected palette mapped into the system palette: none, on a true-colour
// surface. GDI_ERROR for an invalid context.
UINT RealizePalette(HDC dc);
// Copies up to `count` entries from `start`; with a null `entries` returns the entry count.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// ---- Brushes, pens and pixels --------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
// Selects a brush, pen or font; returns the previous one of that kind, null on failure.
// Palettes are selected with SelectPalette only.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Fills left..right-1 by top..bottom-1 (logical coordinates) with a brush's colour.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws with the selected pen from the current position up to, not including, (x, y).
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);  // CLR_INVALID outside the clip
COLORREF GetPixel(HDC dc, int x, int y);                 // CLR_INVALID outside the clip

// ---- RasterSurface -------------------------------------------------------------------------

// A surface in plain memory with a device context over all of it: for tests, and for the
// window layer wherever it needs a surface of its own.
class RasterSurface {
public:
    RasterSurface(int width, int height, std::uint32_t fill = 0xFFFFFFFF);
    RasterSurface(const RasterSurface&) = delete;
    RasterSurface& operator=(const RasterSurface&) = delete;

    HDC hdc() { return &m_dc; }
    int width() const { return m_dc.width; }
    int height() const { return m_dc.height; }
    // The 0xFFRRGGBB pixel at surface coordinates (x, y), which must be inside.
    std::uint32_t pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_dc.rowPixels + x]; }
    std::uint32_t* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_dc.rowPixels; }
    void fill(std::uint32_t value);
    // The pixels as a 32-bit DIB holds them, bottom row first, turned over in place and handed
    // over without a copy; the surface is left empty.
    std::vector<std::uint32_t> TakeBottomUpRows();

private:
    std::vector<std::uint32_t> m_pixels;
    DeviceContext m_dc;
};

// The surface pixel for a colour, and back.
constexpr std::uint32_t PixelFromColor(COLORREF color)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
        (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}
constexpr COLORREF ColorFromPixel(std::uint32_t pixel)
{
    return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8), static_cast<BYTE>(pixel));
}

// ---- Fonts and text ------------------------------------------------------------------------
// Implemented in platform/gdi/text.cpp. Face names of the Windows dialog fonts ("MS Sans Serif",
// "MS Shell Dlg", "Helv") and any face the machine lacks are drawn with a similar sans-serif
// face that it has (DejaVu Sans). Text is UTF-8.

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    LONG lfHeight;  // < 0: the character height in pixels; > 0: the cell height
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
using LPLOGFONT = LOGFONT*;
static_assert(sizeof(LOGFONT) == 60);

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
};

HFONT CreateFontIndirect(const LOGFONT* logFont);
// Copies the object's description: a LOGFONT for a font. Returns the bytes copied, or with a
// null buffer the size of the description; 0 for a dead handle or an object of another kind.
int GetObject(HGDIOBJ object, int size, LPVOID buffer);

COLORREF SetTextColor(HDC dc, COLORREF color);  // the previous colour
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);  // the previous mode, 0 on failure
// Draws text in the selected font and text colour, filling behind it with the background
// colour in OPAQUE mode; '&' marks the next character as a mnemonic unless DT_NOPREFIX.
// Returns the height of the text; with DT_CALCRECT only measures, widening or lowering rect.
int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
