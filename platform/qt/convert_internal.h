// Inside the layer: conversions between the Windows types and Qt's, written once. Platform
// code only.
#pragma once

#include "platform/base/windef.h"
#include "platform/qt/app.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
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

// ---- Device and logical pixels ----------------------------------------------------------
// Windows rectangles are the screen's real pixels; Qt's geometry is logical, and Qt puts a
// logical value v at device pixel qRound(v * ratio). Nothing else converts between the two.

// Where Qt puts a logical position or size, in device pixels.
inline int ToDevice(int logical, double ratio = DevicePixelRatio())
{
    return qRound(logical * ratio);
}

// The logical position Qt puts nearest to a device position.
inline int ToLogicalPosition(int device, double ratio = DevicePixelRatio())
{
    return qRound(device / ratio);
}

// The least logical size that Qt makes at least `device` pixels: at a fractional ratio not
// every device size can be made, and a window must not come out smaller than asked.
inline int ToLogicalSize(int device, double ratio = DevicePixelRatio())
{
    if (device <= 0)
        return device;
    int logical = static_cast<int>(std::ceil((device - 0.5) / ratio));
    while (logical > 0 && ToDevice(logical - 1, ratio) >= device)
        --logical;
    while (ToDevice(logical, ratio) < device)
        ++logical;
    return logical;
}

// The device size a top-level window of a logical size gets on X11: Qt asks the window
// manager to size it in steps of the device pixels one logical pixel makes, and the window
// manager rounds down to a step.
inline int ToDeviceWindowSize(int logical, double ratio = DevicePixelRatio())
{
    const int step = std::max(1, ToDevice(1, ratio));
    return ToDevice(logical, ratio) / step * step;
}

// The least logical size that gives a top-level window at least `device` pixels.
inline int ToLogicalWindowSize(int device, double ratio = DevicePixelRatio())
{
    int logical = ToLogicalSize(device, ratio);
    while (device > 0 && ToDeviceWindowSize(logical, ratio) < device)
        ++logical;
    return logical;
}

// A device rectangle as the logical geometry Qt is asked for (position nearest, size at least).
inline QRect ToLogicalGeometry(const RECT& r, double ratio = DevicePixelRatio())
{
    return QRect(ToLogicalPosition(r.left, ratio), ToLogicalPosition(r.top, ratio), ToLogicalSize(r.right - r.left, ratio),
        ToLogicalSize(r.bottom - r.top, ratio));
}

// A logical rectangle as the device pixels Qt gives it.
inline RECT ToDeviceGeometry(const QRect& r, double ratio = DevicePixelRatio())
{
    const int left = ToDevice(r.left(), ratio);
    const int top = ToDevice(r.top(), ratio);
    return RECT{left, top, left + ToDevice(r.width(), ratio), top + ToDevice(r.height(), ratio)};
}

// Areas (what to repaint, what was exposed) cover every pixel they touch in the other space.
inline QRect LogicalArea(const RECT& r, double ratio = DevicePixelRatio())
{
    if (r.right <= r.left || r.bottom <= r.top)
        return QRect();
    const int left = static_cast<int>(std::floor(r.left / ratio));
    const int top = static_cast<int>(std::floor(r.top / ratio));
    return QRect(QPoint(left, top), QPoint(static_cast<int>(std::ceil(r.right / ratio)) - 1, static_cast<int>(std::ceil(r.bottom / ratio)) - 1));
}

inline RECT DeviceArea(const QRect& r, double ratio = DevicePixelRatio())
{
    if (r.isEmpty())
        return RECT{};
    return RECT{static_cast<int>(std::floor(r.left() * ratio)), static_cast<int>(std::floor(r.top() * ratio)),
        static_cast<int>(std::ceil((r.left() + r.width()) * ratio)), static_cast<int>(std::ceil((r.top() + r.height()) * ratio))};
}

// A point Qt reports (fractional, logical) as the device pixel it lies in.
inline POINT ToDevicePoint(const QPointF& p, double ratio = DevicePixelRatio())
{
    return POINT{static_cast<LONG>(std::floor(p.x() * ratio)), static_cast<LONG>(std::floor(p.y() * ratio))};
}

// A device pixel as the logical point at its centre, for input delivered to Qt.
inline QPointF ToLogicalPoint(const POINT& p, double ratio = DevicePixelRatio())
{
    return QPointF((p.x + 0.5) / ratio, (p.y + 0.5) / ratio);
}

// A length the Windows program was designed for at 96 dots per inch, at the screen's density.
inline int ScaledForDensity(int length)
{
    return static_cast<int>(std::lround(length * (ScreenDotsPerInch() / 96.0)));
}

// Text of the Windows API (bytes, read as UTF-8) as Qt text; count < 0 up to the terminator.
inline QString TextFromBytes(LPCSTR text, int count = -1)
{
    if (!text)
        return QString();
    const qsizetype length = count < 0 ? static_cast<qsizetype>(std::strlen(text)) : count;
    return QString::fromUtf8(text, length);
}
