// Resources as data: the program registers its tables at start (res/), and the framework and
// the viewer find them by number, as they would find resources in the executable.
#pragma once

#include "platform/base/windef.h"
#include "platform/window/winuser.h"  // virtual keys

#include <cstddef>

struct StringResource {
    UINT id;
    const char* text;
};

// Adds a table of strings; a later entry with the same number replaces an earlier one.
void RegisterStringTable(const StringResource* table, std::size_t count);
// The string with that number, or null.
const char* FindStringResource(UINT id);

// A 16-colour picture as rows of palette indices ('0'..'9', 'A'..'F'; '.' transparent).
struct IndexedImage {
    int width = 0;
    int height = 0;
    const char* const* rows = nullptr;
    const RGBQUAD* palette = nullptr;  // 16 entries
};

// A menu: items of a popup, or the popups of a menu bar. A separator has no text.
struct MenuItemResource {
    const char* text;
    UINT id;
    const MenuItemResource* popup;  // the items of a popup, or null for a command
    int popupCount;
};

struct MenuResource {
    const MenuItemResource* items;
    int count;
};

// Accelerator flags and the virtual keys the program's tables use.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct AccelResource {
    BYTE fVirt;
    WORD key;  // a virtual key, or an upper-case letter
    WORD cmd;
};

struct AcceleratorTable {
    const AccelResource* entries;
    int count;
};

// A toolbar: its buttons' commands left to right (0 for a separator) and the strip of
// button images, one per command in order.
struct ToolbarResource {
    int buttonWidth;
    int buttonHeight;
    const UINT* ids;
    int count;
    IndexedImage bitmap;
};

void RegisterMenu(UINT id, const MenuResource* menu);
const MenuResource* FindMenu(UINT id);
void RegisterAccelerators(UINT id, const AcceleratorTable* table);
const AcceleratorTable* FindAccelerators(UINT id);
void RegisterToolbar(UINT id, const ToolbarResource* toolbar);
const ToolbarResource* FindToolbar(UINT id);

// The version record's numbers and strings.
struct VersionResource {
    WORD fileVersion[4];
    const char* fileVersionText;
    const char* fileDescription;
    const char* productName;
};
void RegisterVersion(const VersionResource* version);
const VersionResource* FindVersion();

// Registers every resource the program has. res/ defines it; the application calls it once
// at start, and tests call it before they need a resource.
void RegisterProgramResources();

// ---- Icons, cursors and modules ------------------------------------------------------------
// Implemented in platform/window/icons.cpp. An icon resource is one or more images of indexed pixels
// drawn from a 16-colour table; LoadImage picks the image of the size asked for, scaling the
// nearest one when there is none. Handles name records of the layer.

using HICON = void*;
using HCURSOR = void*;
using HINSTANCE = void*;
using HMODULE = void*;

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
