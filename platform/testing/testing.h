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
#include <vector>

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
// The window manager moving a top-level window, as the window system reports it: its client
// area's top-left corner to screen (x, y), wherever the program last asked for it.
void SimulateWindowManagerMove(HWND window, int x, int y);
// The window manager giving a top-level window's client area (width, height) as Qt's X
// platform can take it: into the native window, without a resize for the widget, which Qt
// leaves out when the size repeats the last it told (answers to several requests read at once).
void SimulateUnreportedWindowManagerResize(HWND window, int width, int height);
// Whether the window system has been asked to show the top-level window: its native window is
// mapped, whatever the program has been told of its visibility yet.
bool WindowSystemShows(HWND window);
// The size of a top-level window's client area as the window system holds it (its native
// window's), in device pixels; 0 x 0 before it has one.
void WindowSystemClientSize(HWND window, int* width, int* height);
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

// ---- Accessibility (platform/testing/accessible.cpp) ----------------------------------------
// A window and what it holds as a screen reader is told of them: role and states by Qt's names
// for them ("Button", "StaticText"; "focused", "checked", "defaultButton"), name, description,
// value (the text value, or a slider's number), actions, and for a label whom it labels (by
// their roles) and for a labelled control its label's name; the children in their order.
struct AccessibleNode {
    std::string role;
    std::string name;
    std::string description;
    std::string value;
    bool hasRange = false;  // a value to set, between these
    double minimum = 0;
    double maximum = 0;
    std::vector<std::string> states;
    std::vector<std::string> actions;
    std::vector<std::string> labelFor;
    std::string labelledBy;
    std::vector<AccessibleNode> children;

    bool Has(const std::string& state) const;
};
AccessibleNode DescribeAccessible(HWND window);
// An action of the window's interface, or of the one at `path` below it (child indexes), as a
// screen reader asks for it; false when there is no such interface or action.
bool DoAccessibleAction(HWND window, const std::vector<int>& path, const std::string& action);
// Sets the value of a window's interface (a slider's), as a screen reader does; false without one.
bool SetAccessibleValue(HWND window, double value);

// The events the layer raises, recorded from now on as "<event> <role> <name>", with the value
// after a value change ("ValueChanged Slider seconds 5") and the text after a text change
// ("TextInserted EditableText Name: +b", "TextRemoved ... -b"). Qt's own (the focus of a
// widget, a window shown) are not among them.
void RecordAccessibleEvents();
std::vector<std::string> RecordedAccessibleEvents();
void StopRecordingAccessibleEvents();

