// Device contexts and GDI objects, standing in for the Windows graphics device interface.
//
// A device context here is a 32-bit raster surface for the paint in progress: rows of
// 0xFFRRGGBB pixels (blue, green, red, 0xFF in memory, the layout of a 32-bit DIB and of
// Qt's RGB32 images) that the window layer shows once the paint ends. Logical coordinates
// are the surface's pixels shifted by the origin. Palettes are kept as objects and selected
// as Windows selects them, but have no effect: every surface is true colour.
#pragma once

#include "platform/windef.h"

// GDI object handles: one record type behind all of them, so that DeleteObject and
// SelectObject take any.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HPALETTE = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;
using HBITMAP = GdiObject*;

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
    HPALETTE palette = nullptr;
    POINT penPosition{};
    COLORREF penColor = 0;  // the default pen: black, one pixel wide
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    int backMode = 2;  // OPAQUE
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    // The platform's own painter state for text, when a surface needs one.
    void* painterState = nullptr;
};
using HDC = DeviceContext*;
