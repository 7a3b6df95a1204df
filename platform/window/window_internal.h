// Inside the window layer: the record behind a window handle, and what the layer's files
// share. Platform code only.
#pragma once

#include "platform/window/winuser.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QAccessibleInterface;
// The accessible interface a window class gives its windows' widgets
// (platform/window/accessible_internal.h).
using AccessibleMaker = QAccessibleInterface* (*)(QWidget* widget);

// A window class: how windows of the class erase, click and paint by default, and what they
// tell a screen reader.
struct WindowClass {
    std::string name;
    UINT style = 0;
    bool hasBackground = true;
    COLORREF background = 0xFFFFFF;
    WNDPROC proc = nullptr;  // the class's own procedure (controls); null: DefWindowProc
    AccessibleMaker accessible = nullptr;  // null: a plain window's (WindowAccessible)
};

struct WindowRecord {
    static constexpr std::uint32_t kLive = 0x574e4452;  // "WNDR"
    std::uint32_t tag = kLive;
    std::uint64_t serial = 0;

    const WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;     // the subclass procedure (a framework object's), or the class's
    void* object = nullptr;     // the framework object attached, if any
    void* temporaryObject = nullptr;  // a framework wrapper made on demand, owned here
    void (*deleteTemporary)(void*) = nullptr;

    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;      // null or the desktop for top-level windows
    int id = 0;
    bool hasMenu = false;

    QPointer<QWidget> widget;   // the client area: painted here, children live here
    QPointer<QWidget> top;      // the top-level widget holding it (== widget without a menu bar)
    QPointer<QWidget> menuBar;  // in top, above widget

    RECT rect{};                // window rectangle: screen for top-levels, parent client otherwise
    RECT frame{};               // the window manager's real decorations, once it has drawn them
    bool realFrame = false;
    bool shownOnScreen = false;  // a top-level window has had its first expose
    bool measuring = false;      // its paint before that: nothing of it is on the screen yet
    bool mapPending = false;     // shown, and to be mapped once the loop runs
    bool watchingExposure = false;
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
    bool destroying = false;

    QImage surface;
    POINT surfaceOrigin{};      // where the surface's top-left pixel lies in the client area
    RECT heldArea{};            // what of the client area the last surface held, kept after it goes
    long long largestSurface = 0;  // in pixels, for tests
    std::shared_ptr<struct SurfaceMemory> surfaceMemory;  // the mapping under a large surface
    std::chrono::steady_clock::time_point lastPainted;
    bool surfaceReleasePending = false;
    DeviceContext dc;
    RECT invalid{};
    bool eraseNeeded = false;
    bool painting = false;
    bool geometryPending = false;  // the record's rectangle is ahead of the widget's
    bool inBeginPaint = false;
    RECT pendingFlush{};
    int lastWidth = -1;
    int lastHeight = -1;

    std::vector<HWND> children;  // top of the sibling order first
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;

    // The layer's own dragging, where no window manager moves windows.
    bool tracking = false;
    POINT trackOffset{};
};

bool IsTopLevel(HWND window);
WindowRecord* LiveRecord(HWND window);

// Registers a class under its name; later registrations of the same name replace it.
void RegisterWindowClass(const WindowClass& windowClass);
const WindowClass* FindWindowClass(const char* name);

// Where the next window created on this thread attaches its framework object, so that it
// receives WM_CREATE and everything before it.
void SetCreationHook(WNDPROC proc, void* object);

HWND CreateLayerWindow(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, int id, bool hasMenu, LPVOID param);

// The margins the frame model adds around a window's client area.
RECT NonClientMargins(DWORD style, bool topLevel, bool hasMenu);

// The widget that shows a window (for the framework's menu bar and bars).
QWidget* WindowWidget(HWND window);
QWidget* TopWidget(HWND window);
// The widget the mouse was last over, where SetCursor shows its cursor.
QWidget* CursorWidget();
// The window a widget shows or lies in; null for widgets outside every window.
HWND WindowFromWidget(QWidget* widget);

// Puts a menu bar above the client area of a window created with a menu.
void SetWindowMenuBar(HWND window, QWidget* menuBar);

// ---- Shared by the window layer's files ---------------------------------------------------
// platform/window/window.cpp: records, geometry and messages.
bool IsDesktop(HWND window);
std::vector<HWND>& TopLevelOrder();  // top first
// Moves a window to the top of its siblings (or of the top-level windows) in the layer's order.
void RaiseInZOrder(HWND window);
// Whether a resize repaints the whole client area (the class's redraw styles) rather than
// keeping the pixels the old and new sizes share.
bool RedrawsWhenResized(const WindowRecord* record);
RECT ScreenRect();
// Every screen together: what a window can be seen on.
RECT DesktopArea();
// The frame's margins, and the client rectangle in the same coordinates as the window rectangle.
RECT Margins(const WindowRecord* record);
RECT ClientArea(const WindowRecord* record);
// The logical size Qt is asked for to make a window's client `device` pixels across (or down).
int LogicalSizeOf(const WindowRecord* record, int device);
// The record follows what Qt reports of the widget's size and place, telling the window.
void NotifySize(WindowRecord* record);
void NotifyMove(WindowRecord* record);
// The object on the user-interface thread that delivers posted messages.
QObject* PumpObject();

// platform/window/widget.cpp: the widgets of a window.
void MakeWindowWidgets(WindowRecord* record, DWORD style, bool hasMenu);
// Watches a shown top-level window's native window for exposure, once.
void WatchExposure(WindowRecord* record);
void ReleaseWindowWidgets(WindowRecord* record);
// Puts the widgets where the record says, without waiting for them to report back.
void ApplyGeometry(WindowRecord* record);
void LayOutShell(WindowRecord* record);
void TakeRealFrame(WindowRecord* record);
// Whether the window manager frames the window (a top-level window without a menu bar, on X).
bool IsFramedByWindowManager(const WindowRecord* record);
// Whether the window manager has framed a window of this one's style, and before a window's
// first map, putting it in the frame the manager drew around the last one.
bool FrameSeenBefore(const WindowRecord* record);
void TakeFrameSeenBefore(WindowRecord* record);
// Whether a window of this one's style has been mapped and the window manager has yet to
// tell its frame (for a short while at most): a window made meanwhile waits for that frame
// rather than go as made. MarkFrameAwaited notes such a map.
bool FrameAwaited(const WindowRecord* record);
void MarkFrameAwaited(const WindowRecord* record);
void StartMoveByMouse(WindowRecord* record);
void ShowTitleIcon(WindowRecord* record);

// platform/window/surface.cpp: painting.
// Shows the window's surface in its widget; `target` is the image Qt paints the widget into,
// when it is one the surface's pixels may be copied into directly.
void PaintFromEvent(WindowRecord* record, QWidget* widget, const QRect& area, QImage* target);
void RevealMoved(WindowRecord* record);
void OnExposed(WindowRecord* record, bool shown);
// A top-level window without children: it paints nothing off the screen and may size itself
// as it paints.
bool SizesItselfAsItPaints(const WindowRecord* record);
// Lets such a window take its size before anything of it is shown (a paint that draws
// nothing); false when that paint destroyed it.
bool MeasureBeforeShown(WindowRecord* record);
// Once the loop runs, while the window manager maps the newly shown top-level window, makes
// the surfaces its visible child windows will paint on and backs their pages, which a first
// paint would otherwise take one fault at a time once the window is exposed. Nothing is painted.
void PrepareSurfacesWhileMapped(WindowRecord* top);
void EraseWithClassBrush(WindowRecord* record, HDC dc);
