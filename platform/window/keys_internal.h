// Inside the layer: Qt keys as the virtual-key codes of the keyboard messages. Platform code
// only.
#pragma once

#include "platform/base/windef.h"

// The virtual-key code of a Qt key; 0 for a key that has none here.
UINT VirtualKeyFromQtKey(int key);
// The Qt key for a virtual-key code, and the text the key types (empty for none).
int QtKeyFromVirtualKey(UINT virtualKey);
const char* TextOfVirtualKey(UINT virtualKey);
