// Fonts and text on the raster surface, standing in for GDI's font objects and text output.
//
// A font is a LOGFONT kept as given (so that GetObject returns it unchanged) and the QFont
// drawn with. Windows dialog faces map to DejaVu Sans, which the set-up installs; a face the
// machine lacks falls back to it too. Heights follow the LOGFONT rules: negative is the
// character (em) height in pixels, positive the cell height, zero the default 8 points.
// Text is antialiased; mnemonics ('&') are drawn underlined as Windows draws them.
#include "platform/gdi/gdiobj.h"
#include "platform/gdi/paint_internal.h"

#include "platform/qt/app.h"
#include "platform/qt/convert_internal.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>
#include <cstring>

namespace {

// Turns font handles and device context state into Qt drawing and measuring. CreateFontIndirect
// builds a font's QFont once; the text functions then reach it from dc->font through
// QFontFromHandle. Drawing needs a SurfacePainter, constructed for each call over the context's
// own pixels, while measuring needs only the font. Colours and background mode wait in the context
// until the next draw reads them.
constexpr const char* kFallbackFace = "DejaVu Sans";
// 8 points: 11 pixels at 96 dots per inch, scaled with the screen's density.
int DefaultPixelHeight()
{
    // At 144 dots per inch, 11 * 1.5 = 16.5 rounds to 17.
    return ScaledForDensity(11);
}

struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONT logFont{};
    QFont font;
};

// The match is exact, case included. A listed face gives way to the fallback even where the
// machine has it installed.
bool IsDialogFace(const char* face)
{
    static const char* const kFaces[] = {"", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif",
        "Helv", "System", "Tahoma", "Arial"};
    for (const char* known : kFaces) {
        if (std::strcmp(face, known) == 0)
            return true;
    }
    return false;
}

QFont MakeQFont(const LOGFONT& logFont)
{
    // Qt's font database needs the application object, and a font may be made before any window.
    EnsurePlatform();
    // One zeroed byte more than the field, so a name that fills all LF_FACESIZE bytes still ends
    // in a terminator.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, logFont.lfFaceName, LF_FACESIZE);
    QString family = QString::fromUtf8(face);
    if (IsDialogFace(face) || !QFontDatabase::hasFamily(family))
        family = QString::fromLatin1(kFallbackFace);
    QFont font;
    font.setFamilies({family, QString::fromLatin1(kFallbackFace), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    if (logFont.lfHeight < 0) {
        font.setPixelSize(-logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        // The cell height includes the internal leading: scale the em to fit it.
        font.setPixelSize(logFont.lfHeight);
        int cell = QFontMetrics(font).height();
        // Asked for a cell of 16 where an em of 16 measures 19, this gives 16 * 16 / 19 = 13. The
        // floor of 1 is there because Qt refuses a pixel size of zero.
        if (cell > 0)
            font.setPixelSize(std::max(1, static_cast<int>(logFont.lfHeight * static_cast<long>(logFont.lfHeight) / cell)));
    } else {
        font.setPixelSize(DefaultPixelHeight());
    }
    // Zero or less leaves Qt's default weight.
    if (logFont.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(logFont.lfWeight, 100, 900)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    return font;
}

FontObject* FindFont(HFONT handle)
{
    // The cast relies on GdiKind::Font being used by FontObject alone.
    return static_cast<FontObject*>(FindGdiObject(handle, GdiKind::Font));
}

int QtTextFlags(UINT format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // As in Windows, vertical placement counts only for a single line; other text starts at the
    // top.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    else if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    // The sense is reversed: Windows handles '&' unless told not to, Qt only when asked.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

}  // namespace

QFont QFontFromHandle(HFONT handle)
{
    if (FontObject* font = FindFont(handle))
        return font->font;
    // This recursion ends after one step only while the default font's handle stays registered.
    return QFontFromHandle(DefaultGuiFont());
}

int GetDeviceCaps(HDC, int index)
{
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return ScreenDotsPerInch();
    default:
        return 0;
    }
}

HFONT DefaultGuiFont()
{
    // Made at the first call and kept, with the density of that moment. Making it must not lead
    // back here, since re-entering a static's initialisation is undefined; MakeQFont therefore
    // never asks for the default font.
    static HFONT font = [] {
        LOGFONT logFont{};
        logFont.lfHeight = -DefaultPixelHeight();
        logFont.lfWeight = FW_NORMAL;
        std::strcpy(logFont.lfFaceName, "MS Shell Dlg");
        HFONT made = CreateFontIndirect(&logFont);
        made->stock = true;  // shared by every control; never deleted
        return made;
    }();
    return font;
}

SurfacePainter::SurfacePainter(HDC dc)
{
    // The painter stays inactive here, so callers test isActive before drawing.
    if (!dc || !dc->bits || dc->width <= 0 || dc->height <= 0)
        return;
    // The image wraps the context's pixels without copying them, so drawing lands there directly
    // and they must outlive the painter. The stride comes from rowPixels, which may differ from
    // the width.
    m_image = QImage(reinterpret_cast<uchar*>(dc->bits), dc->width, dc->height,
        static_cast<qsizetype>(dc->rowPixels) * 4, QImage::Format_RGB32);
    m_painter.begin(&m_image);
    const RECT& clip = dc->clip;
    // Set before the translation, so the clip is taken in surface coordinates; afterwards the
    // origin would shift it too.
    m_painter.setClipRect(ToQRect(clip));
    m_painter.translate(dc->origin.x, dc->origin.y);
    m_painter.setFont(QFontFromHandle(dc->font));
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

// ---- Font objects --------------------------------------------------------------------------

HFONT CreateFontIndirect(const LOGFONT* logFont)
{
    if (!logFont)
        return nullptr;
    auto* font = new FontObject;
    font->logFont = *logFont;
    font->font = MakeQFont(*logFont);
    return AddGdiObject(font);
}

int GetObject(HGDIOBJ object, int size, LPVOID buffer)
{
    FontObject* font = FindFont(object);
    if (!font)
        return 0;
    // A null buffer asks for the size needed.
    if (!buffer)
        return static_cast<int>(sizeof(LOGFONT));
    // A short buffer gets only the leading bytes, a negative size none.
    int copied = std::clamp<int>(size, 0, static_cast<int>(sizeof(LOGFONT)));
    std::memcpy(buffer, &font->logFont, static_cast<std::size_t>(copied));
    return copied;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* logFont)
{
    HFONT font = ::CreateFontIndirect(logFont);
    if (Attach(font))
        return TRUE;
    // Attach refuses when a font is already attached, leaving the new one without an owner. The
    // global function is named explicitly, as the member would delete the attached font instead.
    if (font)
        ::DeleteObject(font);
    return FALSE;
}

// ---- Text ----------------------------------------------------------------------------------

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->textColor;
    // Only the 24 colour bits are kept, so a stored colour cannot be mistaken for CLR_INVALID.
    dc->textColor = color & 0xFFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->backColor;
    dc->backColor = color & 0xFFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode)
{
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = dc->backMode;
    dc->backMode = mode;
    return previous;
}

int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    if (!dc || !text || !rect)
        return 0;
    const QString string = TextFromBytes(text, count);
    const QFont font = QFontFromHandle(dc->font);
    const QFontMetrics metrics(font);
    const int flags = QtTextFlags(format);
    const QRect box = ToQRect(*rect);
    // Wrapped text is measured at the box's width but with practically unlimited height, so a flat
    // rectangle can be passed to learn the height.
    QRect bounds = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE)
        ? metrics.boundingRect(QRect(box.left(), box.top(), std::max(box.width(), 1), 1 << 20), flags, string)
        : metrics.boundingRect(box, flags | Qt::TextDontClip, string);
    // Empty text still counts as one line.
    int height = string.isEmpty() ? metrics.height() : std::max(bounds.height(), metrics.height());
    // Only right and bottom change, and no surface is needed: from (10, 20), text of 50 by 16
    // gives right 60, bottom 36.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + std::max(bounds.width(), 0);
        rect->bottom = rect->top + height;
        return height;
    }
    SurfacePainter painter(dc);
    if (!painter.isActive())
        return 0;
    // Intersecting keeps the clip of the paint in progress; replacing it would let text spill
    // outside.
    if (!(format & DT_NOCLIP))
        painter->setClipRect(box, Qt::IntersectClip);
    // Opaque mode fills only the text's aligned bounds, not the whole box.
    QRect drawn = metrics.boundingRect(box, flags, string);
    if (dc->backMode == OPAQUE)
        painter->fillRect(drawn, QColorFromColorRef(dc->backColor));
    painter->setPen(QColorFromColorRef(dc->textColor));
    painter->drawText(box, flags, string);
    return height;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count)
{
    if (!dc || !text)
        return FALSE;
    SurfacePainter painter(dc);
    if (!painter.isActive())
        return FALSE;
    const QString string = TextFromBytes(text, count);
    const QFontMetrics metrics(painter->font());
    if (dc->backMode == OPAQUE)
        painter->fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()), QColorFromColorRef(dc->backColor));
    painter->setPen(QColorFromColorRef(dc->textColor));
    // Qt places text by its baseline, TextOut by its top: y 10 with an ascent of 12 draws at 22.
    painter->drawText(QPoint(x, y + metrics.ascent()), string);
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size)
{
    if (!dc || !text || !size)
        return FALSE;
    const QFontMetrics metrics(QFontFromHandle(dc->font));
    // The advance width, the same measure TextOut fills in opaque mode.
    size->cx = metrics.horizontalAdvance(TextFromBytes(text, count));
    size->cy = metrics.height();
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* textMetrics)
{
    if (!dc || !textMetrics)
        return FALSE;
    const QFontMetrics metrics(QFontFromHandle(dc->font));
    textMetrics->tmAscent = metrics.ascent();
    textMetrics->tmDescent = metrics.descent();
    textMetrics->tmHeight = metrics.ascent() + metrics.descent();
    // The cell less the em: 12 + 3 - 11 = 4. pixelSize is valid because each branch of MakeQFont
    // sets the size in pixels.
    textMetrics->tmInternalLeading = std::max(0, textMetrics->tmHeight - QFontFromHandle(dc->font).pixelSize());
    textMetrics->tmExternalLeading = std::max(0, metrics.leading());
    textMetrics->tmAveCharWidth = metrics.averageCharWidth();
    textMetrics->tmMaxCharWidth = metrics.maxWidth();
    return TRUE;
}
