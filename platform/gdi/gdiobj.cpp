/*
 * Ties GDI handles to the lifetime of C++ objects. The Create methods call the global function and
 * pass the result through AttachNew, which refuses a second handle instead of replacing the first,
 * so a wrapper must be emptied with DeleteObject or Detach before it is filled again. CDC holds
 * its HDC under the same rule but does not release it on destruction; it only empties the palette
 * wrappers that SelectPalette stored.
 */
#include "platform/gdi/gdiobj.h"

// ---- CGdiObject ----------------------------------------------------------------------------

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach runs first, so the wrapper is empty even when the global call fails, and the
    // destructor cannot delete the same handle twice.
    return ::DeleteObject(Detach());
}

// ---- Palettes, brushes, pens ---------------------------------------------------------------

namespace {

// Attaches a new object, or deletes it when the wrapper already holds one.
BOOL AttachNew(CGdiObject& wrapper, HGDIOBJ object)
{
    if (wrapper.Attach(object))
        return TRUE;
    if (object)
        ::DeleteObject(object);
    return FALSE;
}

}  // namespace

BOOL CPalette::CreatePalette(const LOGPALETTE* logPalette)
{
    return AttachNew(*this, ::CreatePalette(logPalette));
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    return AttachNew(*this, ::CreateSolidBrush(color));
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    return AttachNew(*this, ::CreatePen(style, width, color));
}

// ---- CDC -----------------------------------------------------------------------------------

CDC::~CDC()
{
    // Temporary wrappers only name objects that belong to someone else.
    for (auto& palette : m_temporaryPalettes)
        palette->Detach();
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
}

POINT CDC::MoveTo(int x, int y)
{
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground)
{
    HPALETTE previous = ::SelectPalette(m_hDC, palette ? palette->m_hObject : nullptr, forceBackground);
    if (!previous)
        return nullptr;
    for (auto& wrapper : m_temporaryPalettes) {
        if (wrapper->m_hObject == previous)
            return wrapper.get();
    }
    // The vector holds pointers, so a wrapper keeps its address when the vector grows and results
    // returned earlier stay valid.
    m_temporaryPalettes.push_back(std::make_unique<CPalette>());
    m_temporaryPalettes.back()->m_hObject = previous;
    return m_temporaryPalettes.back().get();
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    if (!m_hDC || !rect)
        return;
    m_hDC->backColor = color & 0xFFFFFF;
    CBrush brush(color);
    ::FillRect(m_hDC, rect, brush);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    // The right and bottom edges are exclusive: x 10 and cx 30 give right 40, filling columns 10
    // to 39.
    RECT rect{x, y, x + cx, y + cy};
    FillSolidRect(&rect, color);
}
