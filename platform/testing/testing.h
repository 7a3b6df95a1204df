// For tests: what a window shows, and input delivered the way the window system delivers it
// (through the widget's events, so the whole path to the window procedure runs).
//
// Every function here is implemented in platform/testing/. What a part of the layer counts or
// offers tests of its own is declared with its service and reaches tests through this header
// too: MessageBeepCount and SetSurfaceReleaseDelayForTesting (window), FolderEntriesReadForTesting
// (files), SortedListComparisonsForTesting (list box), TrackbarThumbRect (trackbar) and
// RunWhenModal (dialog manager).
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/controls/listbox.h"
#include "platform/dialogs/dialog.h"
#include "platform/system/files.h"
#include "platform/window/winuser.h"

#include <cstdint>
#include <functional>
#include <string>

// The 0xFFRRGGBB pixel of a window's painted surface at client (x, y); 0 when there is none.
std::uint32_t WindowPixel(HWND window, int x, int y);
// The 0xFFRRGGBB pixel at client (x, y) of what a top-level window shows: what Qt keeps for
// the screen (its backing store); 0 when it keeps none.
std::uint32_t WindowShownPixel(HWND window, int x, int y);
// The size of the surface last painted (0 x 0 before the first paint, or once a large
// top-level window has given its surface back); a top-level window without children keeps
// only the part of its client area that lies on the desktop.
void WindowSurfaceSize(HWND window, int* width, int* height);
// The largest surface, in pixels, the window has had since it was created.
long long WindowLargestSurfaceForTesting(HWND window);

enum class MouseAction { Press, Release, DoubleClick, Move };
// A left-button mouse event at client coordinates (x, y).
void SimulateMouse(HWND window, MouseAction action, int x, int y);
// Keys typed into the window: each character of text as a key with that text.
void SimulateTyping(HWND window, const std::string& text);
// A key that types nothing (an arrow key).
void SimulateArrowKey(HWND window);
// The window manager's close box.
void SimulateCloseBox(HWND window);
// The pointer entering or leaving a toolbar's button (counted as GetItemID counts, separators
// included), as the window system reports it to the button.
void SimulateToolbarHover(HWND toolbar, int index, bool enter);
// Whether the program's windows show the wait cursor instead of their own.
bool WaitCursorShown();

// A key pressed and released in the window as the keyboard delivers it, so that the dialog
// manager sees it first (WM_KEYDOWN, WM_CHAR for a key that types, WM_KEYUP).
void SimulateKey(HWND window, UINT virtualKey, bool shift = false);

// Whether the mouse over the window shows the pointing-hand cursor.
bool WindowShowsHandCursor(HWND window);
// Whether the window's title bar has an icon.
bool WindowShowsTitleIcon(HWND window);
