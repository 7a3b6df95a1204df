// Inside the layer: conversions between the Windows types and Qt's, written once. Platform
// code only.
#pragma once

#include "platform/base/windef.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <cstring>

inline QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

inline RECT FromQRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

inline QColor QColorFromColorRef(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

inline COLORREF ColorRefFromQColor(const QColor& color)
{
    return RGB(static_cast<BYTE>(color.red()), static_cast<BYTE>(color.green()), static_cast<BYTE>(color.blue()));
}

// Text of the Windows API (bytes, read as UTF-8) as Qt text; count < 0 up to the terminator.
inline QString TextFromBytes(LPCSTR text, int count = -1)
{
    if (!text)
        return QString();
    const qsizetype length = count < 0 ? static_cast<qsizetype>(std::strlen(text)) : count;
    return QString::fromUtf8(text, length);
}
