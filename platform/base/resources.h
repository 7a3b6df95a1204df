// Resources as data: the program registers its tables at start (res/), and the framework and
// the viewer find them by number, as they would find resources in the executable.
#pragma once

#include "platform/base/windef.h"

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

// Accelerator flags; the keys are the virtual keys of platform/window/winuser.h.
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
