// For tests: what a window shows, and input delivered the way the window system delivers it
// (through the widget's events, so the whole path to the window procedure runs).
#pragma once

#include "platform/winuser.h"

#include <cstdint>
#include <string>

// The 0xFFRRGGBB pixel of a window's painted surface at client (x, y); 0 when there is none.
std::uint32_t WindowPixel(HWND window, int x, int y);
// The size of the surface last painted (0 x 0 before the first paint).
void WindowSurfaceSize(HWND window, int* width, int* height);

enum class MouseAction { Press, Release, DoubleClick, Move };
// A left-button mouse event at client coordinates (x, y).
void SimulateMouse(HWND window, MouseAction action, int x, int y);
// Keys typed into the window: each character of text as a key with that text.
void SimulateTyping(HWND window, const std::string& text);
// A key that types nothing (an arrow key).
void SimulateArrowKey(HWND window);
// The window manager's close box.
void SimulateCloseBox(HWND window);
