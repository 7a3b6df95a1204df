// Inside the layer: icon handles as Qt icons, for the window layer's title bars. Platform
// code only.
#pragma once

#include "platform/base/resources.h"

#include <QIcon>

// The icon a handle names; a null icon for a dead handle or a cursor.
QIcon IconToQIcon(HICON icon);
