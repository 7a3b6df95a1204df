// Icons, cursors and modules. An icon resource is one or more images of indexed pixels drawn
// from a 16-colour table; LoadImage picks the image of the size asked for, scaling the nearest
// one when there is none. Handles name records of the layer (platform/window/icons.cpp).
#pragma once

#include "platform/base/windef.h"

#include <cstddef>

struct IconImage {
    int width;
    int height;
    const char* const* rows;  // height rows of width characters: '0'..'F' index the palette, '.' is clear
    const RGBQUAD* palette;   // 16 colours
};

// Adds an icon resource; a later registration of the same number replaces the earlier one.
void RegisterIconResource(UINT id, const IconImage* images, std::size_t count);

// The module that holds the program's resources; a null instance means the same.
HINSTANCE AfxGetResourceHandle();

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_DEFAULTSIZE = 0x0040;

// Only icons of the program's module. A width or height of 0 takes the image's own size, or
// the system's icon size with LR_DEFAULTSIZE. The caller destroys what it loaded.
HICON LoadImage(HINSTANCE instance, UINT id, UINT type, int cx, int cy, UINT flags);
// The icon at the system's large icon size (SM_CXICON).
HICON LoadIcon(HINSTANCE instance, UINT id);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);

// Cursors come from modules of the system; the help program's module ("winhlp32.exe" in the
// folder GetWindowsDirectoryA names) serves cursor 106, the system's pointing hand.
HCURSOR LoadCursor(HINSTANCE module, UINT id);
// Shows the cursor over the window the mouse is on; returns the cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);

// The folder of the system's own programs, without a trailing separator; returns its length,
// or the size needed when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
// Only the system's modules that the layer serves load; any other path gives null.
HMODULE LoadLibraryA(LPCSTR path);
BOOL FreeLibrary(HMODULE module);
