// Inside the layer: icon and cursor handles as Qt's, for the window layer's title bars and
// the widget under the mouse. Platform code only.
#pragma once

#include "platform/window/icons.h"

#include <QCursor>
#include <QIcon>

// The icon a handle names; a null icon for a dead handle or a cursor.
QIcon IconToQIcon(HICON icon);
// The cursor a handle names; false for a dead handle or an icon.
bool CursorOfHandle(HCURSOR cursor, QCursor* shape);
