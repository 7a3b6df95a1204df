// Inside the layer: Qt painting on a device context's surface, for text and for the controls
// that draw themselves. Platform code only.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/qt/convert_internal.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

// The font a handle stands for; the default dialog face at 8 points for null or a dead handle.
QFont QFontFromHandle(HFONT font);
// The font the layer's controls use when nobody gave them one.
HFONT DefaultGuiFont();

// A QPainter over a device context's surface, clipped to the paint in progress and shifted by
// the context's origin, so that it draws in the context's logical coordinates.
class SurfacePainter {
public:
    explicit SurfacePainter(HDC dc);
    bool isActive() const { return m_painter.isActive(); }
    QPainter& painter() { return m_painter; }
    QPainter* operator->() { return &m_painter; }

private:
    QImage m_image;
    QPainter m_painter;
};
