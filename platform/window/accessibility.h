// Accessibility: what a screen reader learns of the program's windows, standing in for
// Windows' Active Accessibility. Implemented in platform/window/accessibility.cpp through Qt's
// accessibility, which carries it to the desktop's accessibility bus (AT-SPI on Linux).
//
// Every window is there without the program doing anything: named by its window text, a frame
// when it is top-level and a client area otherwise, its child windows its children in their
// order. The layer's controls and dialogs report themselves fully (roles, states, values,
// actions, names taken from their labels), as Windows' own do, and raise the events below.
//
// A window that draws what it shows tells more of itself by answering WM_GETACCINFO: its
// role, a description and the number of items it draws (the cells of a grid). Its items are
// then named through WM_GETACCITEMNAME, and a screen reader's request for an item's default
// action arrives as WM_ACCDODEFAULTACTION.
//
// Where this differs from Windows: a window hands out no accessible object (there is no
// WM_GETOBJECT, no IAccessible); it answers the layer's questions instead. A program need not
// tell of its items itself: the layer notices a changed number of them at the window's next
// paint and tells the screen reader.
#pragma once

#include "platform/base/cstring.h"
#include "platform/window/winuser.h"

// The roles a window may give itself, with the values Windows' accessibility gives them.
constexpr DWORD ROLE_SYSTEM_WINDOW = 0x09;
constexpr DWORD ROLE_SYSTEM_CLIENT = 0x0A;
constexpr DWORD ROLE_SYSTEM_LIST = 0x21;
constexpr DWORD ROLE_SYSTEM_GRAPHIC = 0x28;

struct ACCINFO {
    DWORD role = ROLE_SYSTEM_CLIENT;
    CString description;  // empty: none
    int itemCount = 0;    // items the window draws itself, each a list item
};

// lParam: the ACCINFO, filled with what the layer says by itself; the window changes what it
// knows better and answers TRUE. Messages of the system's range, which programs' own messages
// never use.
constexpr UINT WM_GETACCINFO = 0x03F1;
// wParam: an item's index; lParam: the CString that takes its name. TRUE for an item it has.
constexpr UINT WM_GETACCITEMNAME = 0x03F2;
// wParam: an item's index: do what the item's default action is (for the cells of a grid, what
// a double-click on it does). Posted, so that the screen reader's request returns at once.
constexpr UINT WM_ACCDODEFAULTACTION = 0x03F3;

// What changed, for the screen reader to follow (the event values are Windows'). idChild is
// CHILDID_SELF for the window itself, else an item's index plus one.
constexpr DWORD EVENT_SYSTEM_DIALOGSTART = 0x0010;
constexpr DWORD EVENT_OBJECT_REORDER = 0x8004;
constexpr DWORD EVENT_OBJECT_FOCUS = 0x8005;
constexpr DWORD EVENT_OBJECT_SELECTION = 0x8006;
constexpr DWORD EVENT_OBJECT_STATECHANGE = 0x800A;
constexpr DWORD EVENT_OBJECT_NAMECHANGE = 0x800C;
constexpr DWORD EVENT_OBJECT_DESCRIPTIONCHANGE = 0x800D;
constexpr DWORD EVENT_OBJECT_VALUECHANGE = 0x800E;
constexpr LONG OBJID_WINDOW = 0;
constexpr LONG OBJID_CLIENT = -4;
constexpr LONG CHILDID_SELF = 0;

// Does nothing while no screen reader listens.
void NotifyWinEvent(DWORD event, HWND window, LONG idObject, LONG idChild);
