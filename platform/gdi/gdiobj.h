// The framework's wrappers of GDI objects and device contexts.
//
// A wrapper owns the object attached to it and deletes it when it goes. Where the framework
// hands back a temporary wrapper for a handle nobody wraps (the palette that CDC::SelectPalette
// replaced), the CDC owns that wrapper until the CDC itself goes; such wrappers never delete
// the object. CDC::MoveTo returns a POINT where the framework returns a CPoint.
#pragma once

#include "platform/gdi/gdi.h"

#include <memory>
#include <vector>

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // Takes ownership of a handle; FALSE for a null handle or when one is already attached.
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    // Deletes the attached object; FALSE when there is none.
    BOOL DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class CPalette : public CGdiObject {
public:
    BOOL CreatePalette(const LOGPALETTE* logPalette);
    operator HPALETTE() const { return m_hObject; }
    UINT GetEntryCount() const { return ::GetPaletteEntries(m_hObject, 0, 0, nullptr); }
    UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const
    {
        return ::GetPaletteEntries(m_hObject, start, count, entries);
    }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    operator HBRUSH() const { return m_hObject; }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    operator HPEN() const { return m_hObject; }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* logFont);
    // Copies the font's description; 0 when no font is attached.
    int GetLogFont(LOGFONT* logFont) const { return ::GetObject(m_hObject, sizeof(LOGFONT), logFont); }
    operator HFONT() const { return m_hObject; }
};

// A device context. Derived contexts (the paint context of the window layer) attach their
// own HDC.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();

    POINT MoveTo(int x, int y);
    POINT MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }

    // The palette selected before, wrapped; null on failure.
    CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }

    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? brush->m_hObject : nullptr); }
    // As the framework does it, this leaves the background colour set to `color`.
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

    // Returns the font handle selected before, where the framework returns a wrapper of it.
    HFONT SelectObject(CFont* font) { return ::SelectObject(m_hDC, font ? font->m_hObject : nullptr); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int DrawText(LPCSTR text, int count, LPRECT rect, UINT format) { return ::DrawText(m_hDC, text, count, rect, format); }
    BOOL TextOut(int x, int y, LPCSTR text, int count) { return ::TextOut(m_hDC, x, y, text, count); }

    HDC m_hDC = nullptr;

private:
    // Wrappers handed out for palettes this context replaced, one per handle.
    std::vector<std::unique_ptr<CPalette>> m_temporaryPalettes;
};
