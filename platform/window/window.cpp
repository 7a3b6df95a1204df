// Windows and messages: the window records, their geometry and state, and the messages that
// run through them. The Qt widget that shows a window and turns its events into messages is in
// platform/window/widget.cpp; the surface a window paints on in platform/window/surface.cpp.
//
// Index:
//   records and classes     - the handle registry, the desktop pseudo-window
//   frame model             - window rectangle = client rectangle + fixed margins
//   the message pump        - posted messages carried to the user-interface thread
//   messages                - SendMessage, PostMessage (any thread), DefWindowProc
//   creation, destruction
//   geometry and state      - move, size, show, minimise, z-order, focus
//
// Differences from Windows, on purpose: z-order and the minimised state are tracked here and
// applied to the real windows, because not every Qt platform reports them; a window's
// rectangle follows the frame model until the window manager has framed it, and then, for a
// top-level window without a menu bar on X11, the decorations it really draws; a window is
// painted from a retained 32-bit surface, so uncovering it never asks for WM_PAINT. A
// top-level window without child windows keeps a surface only for the part of it that can be
// on the screen, and its first paint comes before it is shown, with nothing to draw on, so
// that a window which sizes itself as it paints is shown, allocated and erased at that size.
#include "platform/window/window_internal.h"

#include "platform/window/accessible_internal.h"
#include "platform/base/rect_internal.h"
#include "platform/qt/app.h"
#include "platform/qt/convert_internal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// Qt hands an event between threads under its own futex-based locks, which the thread
// sanitizer cannot see; the hand-over is told to it directly.
#define TESSELLA_HAND_OVER(object) __tsan_release(object)
#define TESSELLA_TAKE_OVER(object) __tsan_acquire(object)
#else
#define TESSELLA_HAND_OVER(object) ((void)(object))
#define TESSELLA_TAKE_OVER(object) ((void)(object))
#endif

// ---------------------------------------------------------------------------------------
// Records and classes

namespace {

// The live windows and their serials. Only the user-interface thread changes the table, and
// reads it without the lock; another thread that posts a message reads it under the lock.
struct LiveTable {
    std::mutex lock;
    std::unordered_map<HWND, std::uint64_t> serials;
};

LiveTable& LiveWindows()
{
    static LiveTable live;
    return live;
}

// The serial of the window now at this address; 0 when none lives there. Any thread.
std::uint64_t LiveSerial(HWND window)
{
    LiveTable& live = LiveWindows();
    std::lock_guard<std::mutex> lock(live.lock);
    const auto found = live.serials.find(window);
    return found == live.serials.end() ? 0 : found->second;
}

std::map<std::string, WindowClass>& Classes()
{
    static std::map<std::string, WindowClass> classes = [] {
        std::map<std::string, WindowClass> defaults;
        WindowClass plain;
        plain.name = "AfxWnd";
        plain.style = CS_DBLCLKS;
        defaults[plain.name] = plain;
        WindowClass frameOrView;
        frameOrView.name = "AfxFrameOrView";
        frameOrView.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        defaults[frameOrView.name] = frameOrView;
        return defaults;
    }();
    return classes;
}

WindowRecord& DesktopRecord()
{
    static WindowRecord desktop = [] {
        WindowRecord record;
        record.text = "Desktop";
        record.visible = true;
        record.style = WS_VISIBLE;
        return record;
    }();
    return desktop;
}

std::uint64_t g_nextSerial = 1;
thread_local WNDPROC t_creationProc = nullptr;
thread_local void* t_creationObject = nullptr;

// One of the primary screen's rectangles; 1024 x 768 where there is no screen.
RECT PrimaryScreenArea(QRect (QScreen::*which)() const)
{
    EnsurePlatform();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToDeviceGeometry((screen->*which)()) : RECT{0, 0, 1024, 768};
}

// The screen less the panels the window manager keeps free.
RECT WorkArea()
{
    return PrimaryScreenArea(&QScreen::availableGeometry);
}

}  // namespace

bool IsDesktop(HWND window)
{
    return window == &DesktopRecord();
}

std::vector<HWND>& TopLevelOrder()  // top first
{
    static std::vector<HWND> order;
    return order;
}

// Whether a resize repaints the whole client area (the class's redraw styles) rather than
// keeping the pixels the old and new sizes share.
bool RedrawsWhenResized(const WindowRecord* record)
{
    return !record->windowClass || (record->windowClass->style & (CS_HREDRAW | CS_VREDRAW));
}

RECT ScreenRect()
{
    return PrimaryScreenArea(&QScreen::geometry);
}

// Every screen together: what a window can be seen on.
RECT DesktopArea()
{
    return PrimaryScreenArea(&QScreen::virtualGeometry);
}

WindowRecord* LiveRecord(HWND window)
{
    if (!window || IsDesktop(window))
        return nullptr;
    return LiveWindows().serials.count(window) ? window : nullptr;
}

bool IsTopLevel(HWND window)
{
    return window && !IsDesktop(window) && (window->parent == nullptr || IsDesktop(window->parent));
}

void RegisterWindowClass(const WindowClass& windowClass)
{
    Classes()[windowClass.name] = windowClass;
}

const WindowClass* FindWindowClass(const char* name)
{
    auto found = Classes().find(name ? name : "AfxWnd");
    return found == Classes().end() ? nullptr : &found->second;
}

void SetCreationHook(WNDPROC proc, void* object)
{
    t_creationProc = proc;
    t_creationObject = object;
}

HWND GetDesktopWindow()
{
    return &DesktopRecord();
}

BOOL IsWindow(HWND window)
{
    return (IsDesktop(window) || LiveRecord(window)) ? TRUE : FALSE;
}

HWND GetParent(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record && !IsTopLevel(window) ? record->parent : nullptr;
}

int GetDlgCtrlID(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? record->id : 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    WindowRecord* record = LiveRecord(dialog);
    if (!record)
        return nullptr;
    for (HWND child : record->children) {
        if (child->id == id)
            return child;
    }
    return nullptr;
}

LONG GetWindowStyle(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? static_cast<LONG>(record->style) : 0;
}

QWidget* WindowWidget(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? record->widget.data() : nullptr;
}

QWidget* TopWidget(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? record->top.data() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Frame model

// The frame model's metrics at 96 dots per inch; the screen's density scales them, as it does
// a Windows program's aware of it.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: {
        RECT r = ScreenRect();
        return r.right - r.left;
    }
    case SM_CYSCREEN: {
        RECT r = ScreenRect();
        return r.bottom - r.top;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return ScaledForDensity(16);
    case SM_CYCAPTION:
        return ScaledForDensity(19);
    case SM_CYMENU:
        return ScaledForDensity(19);
    case SM_CXBORDER:
    case SM_CYBORDER:
        return std::max(1, ScreenDotsPerInch() / 96);
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return ScaledForDensity(3);
    case SM_CXFRAME:
    case SM_CYFRAME:
        return ScaledForDensity(4);
    case SM_CXICON:
    case SM_CYICON:
        return ScaledForDensity(32);
    case SM_CXSMICON:
    case SM_CYSMICON:
        return ScaledForDensity(16);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return ScaledForDensity(4);
    default:
        return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, void* pvParam, UINT)
{
    if (action != SPI_GETWORKAREA || !pvParam)
        return FALSE;
    *static_cast<RECT*>(pvParam) = WorkArea();
    return TRUE;
}

RECT NonClientMargins(DWORD style, bool topLevel, bool hasMenu)
{
    int edge = 0;
    if (style & WS_THICKFRAME)
        edge = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER);
    else if (topLevel && (style & WS_DLGFRAME))
        edge = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER);
    else if (style & WS_BORDER)
        edge = GetSystemMetrics(SM_CXBORDER);
    RECT margins{edge, edge, edge, edge};
    if ((style & WS_CAPTION) == WS_CAPTION)
        margins.top += GetSystemMetrics(SM_CYCAPTION);
    if (hasMenu)
        margins.top += GetSystemMetrics(SM_CYMENU);
    return margins;
}

RECT Margins(const WindowRecord* record)
{
    if (record->realFrame)
        return record->frame;
    return NonClientMargins(record->style, IsTopLevel(const_cast<HWND>(record)), record->hasMenu);
}

// The client rectangle, in the same coordinates as the window rectangle.
RECT ClientArea(const WindowRecord* record)
{
    RECT m = Margins(record);
    RECT r = record->rect;
    RECT client{r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom};
    if (client.right < client.left)
        client.right = client.left;
    if (client.bottom < client.top)
        client.bottom = client.top;
    return client;
}

int LogicalSizeOf(const WindowRecord* record, int device)
{
    return IsTopLevel(const_cast<HWND>(record)) ? ToLogicalWindowSize(device) : ToLogicalSize(device);
}

// ---------------------------------------------------------------------------------------
// The message pump

namespace {

// Carries a posted message to the user-interface thread.
constexpr QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 17);

struct PostedMessage : QEvent {
    PostedMessage(HWND window, std::uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedMessageEvent), window(window), serial(serial), message(message), wParam(wParam), lParam(lParam)
    {
    }
    HWND window;
    std::uint64_t serial;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MessagePump : public QObject {
protected:
    bool event(QEvent* event) override
    {
        TESSELLA_TAKE_OVER(event);
        if (event->type() != kPostedMessageEvent)
            return QObject::event(event);
        auto* posted = static_cast<PostedMessage*>(event);
        if (!posted->window) {
            if (posted->message == WM_QUIT)
                QCoreApplication::exit(static_cast<int>(posted->wParam));
            return true;
        }
        // A message for a window that is gone, or for a new window that happens to reuse
        // the old one's record address, is dropped.
        WindowRecord* record = LiveRecord(posted->window);
        if (record && record->serial == posted->serial)
            SendMessage(posted->window, posted->message, posted->wParam, posted->lParam);
        return true;
    }
};

// Made with the first window (or the first message posted without one), and handed to the
// user-interface thread, where its events are delivered, should that be made elsewhere.
MessagePump* Pump()
{
    EnsurePlatform();
    static MessagePump* pump = [] {
        auto* made = new MessagePump;
        QThread* uiThread = QCoreApplication::instance()->thread();
        if (QThread::currentThread() != uiThread)
            made->moveToThread(uiThread);
        return made;
    }();
    return pump;
}

}  // namespace

QObject* PumpObject()
{
    return Pump();
}

// ---------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsUiThread() && PlatformStarted()) {
        // Windows runs a message sent from another thread on the window's own thread and
        // waits for the answer.
        LRESULT result = 0;
        QMetaObject::invokeMethod(Pump(), [&] { result = SendMessage(window, message, wParam, lParam); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return 0;
    WNDPROC proc = record->proc ? record->proc : (record->windowClass && record->windowClass->proc ? record->windowClass->proc : DefWindowProc);
    return proc(window, message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!PlatformStarted())
        return FALSE;
    // The message belongs to the window that lives at the address now, whichever thread
    // posts it.
    const std::uint64_t serial = window ? LiveSerial(window) : 0;
    if (window && serial == 0)
        return FALSE;
    MessagePump* pump = Pump();
    QEvent* posted = new PostedMessage(window, serial, message, wParam, lParam);
    TESSELLA_HAND_OVER(posted);
    QCoreApplication::postEvent(pump, posted);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

void PumpWaitingMessages()
{
    if (!PlatformStarted())
        return;
    // Twice: a message delivered in the first round may post another, as painting does.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The loop sends what was drawn only before it waits, and long work may never wait.
    FlushToWindowSystem();
}

BOOL WaitMessage()
{
    if (!PlatformStarted())
        return FALSE;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return TRUE;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_ERASEBKGND:
        if (!record->windowClass || !record->windowClass->hasBackground)
            return 0;
        EraseWithClassBrush(record, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION)
            StartMoveByMouse(record);
        return 0;
    case WM_SETCURSOR:
        if (record->widget && LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT)
            record->widget->unsetCursor();
        return FALSE;
    case WM_SETTEXT:
        SetWindowText(window, reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return GetWindowText(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(record->text.size());
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? record->iconBig : record->iconSmall;
        const HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        ShowTitleIcon(record);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Creation and destruction

HWND CreateLayerWindow(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, int id, bool hasMenu, LPVOID param)
{
    EnsurePlatform();
    // The pump is made here, on the user-interface thread, before any other thread can post
    // to the window.
    Pump();
    WNDPROC hookProc = t_creationProc;
    void* hookObject = t_creationObject;
    t_creationProc = nullptr;
    t_creationObject = nullptr;

    const WindowClass* windowClass = FindWindowClass(className);
    if (!windowClass)
        return nullptr;
    if (parent && !IsDesktop(parent) && !LiveRecord(parent))
        return nullptr;

    auto* record = new WindowRecord;
    record->serial = g_nextSerial++;
    record->windowClass = windowClass;
    record->proc = hookProc ? hookProc : windowClass->proc;
    record->object = hookObject;
    record->text = windowName ? windowName : "";
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    record->parent = parent;
    record->id = id;
    record->hasMenu = hasMenu;

    const bool topLevel = IsTopLevel(record);
    if (topLevel) {
        RECT screen = ScreenRect();
        if (x == CW_USEDEFAULT) {
            x = screen.left + 40;
            y = screen.top + 40;
        }
        if (width == CW_USEDEFAULT) {
            width = (screen.right - screen.left) * 3 / 4;
            height = (screen.bottom - screen.top) * 3 / 4;
        }
    }
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};

    MakeWindowWidgets(record, style, hasMenu);
    {
        std::lock_guard<std::mutex> lock(LiveWindows().lock);
        LiveWindows().serials.emplace(record, record->serial);
    }
    if (topLevel)
        TopLevelOrder().insert(TopLevelOrder().begin(), record);
    else
        parent->children.insert(parent->children.begin(), record);
    ApplyGeometry(record);
    // A frame made visible (a window with a menu bar: it holds other windows, so it never sizes
    // itself to what it paints) is mapped before its contents are made, so that its manager
    // frames it while WM_CREATE makes its bars and view, not afterwards. Nothing is painted
    // before the loop next runs, by when the window is whole; it is shown, as far as its maker
    // can tell, once made, as below.
    if (topLevel && hasMenu && (style & WS_VISIBLE) && !(style & (WS_MINIMIZE | WS_MAXIMIZE)))
        record->top->show();

    CREATESTRUCT create;
    create.lpCreateParams = param;
    create.hwndParent = parent;
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    if (SendMessage(record, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(record);
        return nullptr;
    }
    if (!LiveRecord(record))
        return nullptr;
    NotifySize(record);
    if (style & WS_VISIBLE)
        ShowWindow(record, SW_SHOW);
    return record;
}

BOOL DestroyWindow(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (record->destroying)
        return TRUE;
    record->destroying = true;
    if (record->top && IsTopLevel(record))
        record->top->hide();
    else if (record->widget)
        record->widget->hide();
    record->visible = false;

    SendMessage(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children = record->children;
    for (HWND child : children)
        DestroyWindow(child);
    SendMessage(window, WM_NCDESTROY, 0, 0);

    if (IsTopLevel(record)) {
        auto& order = TopLevelOrder();
        order.erase(std::remove(order.begin(), order.end(), window), order.end());
    } else if (WindowRecord* parent = LiveRecord(record->parent)) {
        parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), window), parent->children.end());
    }
    {
        std::lock_guard<std::mutex> lock(LiveWindows().lock);
        LiveWindows().serials.erase(window);
    }

    ReleaseWindowWidgets(record);
    if (record->temporaryObject && record->deleteTemporary)
        record->deleteTemporary(record->temporaryObject);
    record->tag = 0;
    delete record;
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Geometry and state

void NotifySize(WindowRecord* record)
{
    if (!record->widget || record->destroying)
        return;
    // Qt reports the top-level's real size; the record follows it. Where Qt cannot make the
    // record's size exactly (a fractional ratio), the widget's logical size is the one the
    // record's maps to, and the record's device size stands: reading Qt's back would resize a
    // window that sizes itself as it paints without end.
    if (record->iconic)
        return;
    const QSize logical = record->widget->size();
    const RECT held = ClientArea(record);
    const int heldWidth = held.right - held.left;
    const int heldHeight = held.bottom - held.top;
    const QSize size(LogicalSizeOf(record, heldWidth) == logical.width() ? heldWidth : ToDevice(logical.width()),
        LogicalSizeOf(record, heldHeight) == logical.height() ? heldHeight : ToDevice(logical.height()));
    if (size.width() == record->lastWidth && size.height() == record->lastHeight)
        return;
    if (IsTopLevel(record) && record->widget->isVisible() && !record->geometryPending) {
        RECT client = ClientArea(record);
        if (client.right - client.left != size.width() || client.bottom - client.top != size.height()) {
            RECT m = Margins(record);
            record->rect.right = record->rect.left + size.width() + m.left + m.right;
            record->rect.bottom = record->rect.top + size.height() + m.top + m.bottom;
        }
    }
    bool first = record->lastWidth < 0;
    record->lastWidth = size.width();
    record->lastHeight = size.height();
    if (!first && RedrawsWhenResized(record))
        InvalidateRect(record, nullptr, TRUE);
    SendMessage(record, WM_SIZE, record->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(size.width(), size.height()));
}

void NotifyMove(WindowRecord* record)
{
    if (!record->widget || !record->top || record->iconic || record->geometryPending || !record->top->isVisible())
        return;
    const QPoint logical = record->widget->mapToGlobal(QPoint(0, 0));
    const RECT held = ClientArea(record);
    // As with sizes: a place Qt could not make exactly stands while Qt's maps back to it.
    const QPoint client(ToLogicalPosition(held.left) == logical.x() ? held.left : ToDevice(logical.x()),
        ToLogicalPosition(held.top) == logical.y() ? held.top : ToDevice(logical.y()));
    RECT m = Margins(record);
    int width = record->rect.right - record->rect.left;
    int height = record->rect.bottom - record->rect.top;
    int left = client.x() - m.left;
    int top = client.y() - m.top;
    if (left == record->rect.left && top == record->rect.top)
        return;
    record->rect = RECT{left, top, left + width, top + height};
    RevealMoved(record);
    SendMessage(record, WM_MOVE, 0, MAKELPARAM(client.x(), client.y()));
}

namespace {

// A top-level window comes in the size steps one logical pixel makes, and the layer asks for
// the step at or above the size asked. Where that step would take a window asked to lie inside
// the work area out of it, the window manager (mutter) puts it back a step, below the size
// asked, and what its maker drew for that size loses its last row or column. The window gets
// the step below at once instead, so that its maker sees the size it will have.
RECT AsTheWindowSystemMakesIt(const WindowRecord* record, RECT rect)
{
    if (!IsTopLevel(const_cast<HWND>(record)) || record->iconic || record->zoomed)
        return rect;
    const double ratio = DevicePixelRatio();
    if (ToDevice(1, ratio) <= 1)
        return rect;  // every size can be made
    const RECT work = WorkArea();
    const RECT margins = Margins(record);
    const auto fit = [ratio](LONG start, LONG* end, LONG frame, LONG limit) {
        const int asked = *end - start - frame;
        if (asked <= 0 || *end > limit)
            return;
        int logical = ToLogicalWindowSize(asked, ratio);
        if (start + frame + ToDeviceWindowSize(logical, ratio) <= limit)
            return;
        while (logical > 1 && ToDeviceWindowSize(logical, ratio) > asked)
            --logical;
        *end = start + frame + ToDeviceWindowSize(logical, ratio);
    };
    fit(rect.left, &rect.right, margins.left + margins.right, work.right);
    fit(rect.top, &rect.bottom, margins.top + margins.bottom, work.bottom);
    return rect;
}

void SetRect(WindowRecord* record, const RECT& asked, bool repaint)
{
    const RECT rect = AsTheWindowSystemMakesIt(record, asked);
    // A window already where it is asked to be is left alone, as Windows leaves it. Qt's idea
    // of a top-level window's geometry lags behind the window manager's while its answers are
    // on their way, and Qt would send the same geometry again: metacity, asked twice, can put
    // back the size the window had before the first request.
    if (SameRect(rect, record->rect))
        return;
    bool resized = (rect.right - rect.left) != (record->rect.right - record->rect.left)
        || (rect.bottom - rect.top) != (record->rect.bottom - record->rect.top);
    record->rect = rect;
    if (record->painting) {
        // Qt cannot resize a widget from inside its own paint; the record already says the
        // new size, the widget follows as soon as the paint is over.
        QPointer<QWidget> widget = record->widget;
        HWND window = record;
        std::uint64_t serial = record->serial;
        record->geometryPending = true;
        QTimer::singleShot(0, widget, [window, serial] {
            WindowRecord* live = LiveRecord(window);
            if (live && live->serial == serial) {
                live->geometryPending = false;
                ApplyGeometry(live);
                RevealMoved(live);
                NotifySize(live);
            }
        });
    } else if (record->geometryPending) {
        // An earlier deferred change is still on its way; it will apply this rectangle.
    } else {
        ApplyGeometry(record);
        RevealMoved(record);
        NotifySize(record);
    }
    // A class without the redraw styles keeps its pixels; what a larger window uncovers is
    // invalidated when its surface takes the new size.
    if (repaint && resized && RedrawsWhenResized(record))
        InvalidateRect(record, nullptr, TRUE);
}

}  // namespace

void RaiseInZOrder(HWND window)
{
    std::vector<HWND>* order = IsTopLevel(window) ? &TopLevelOrder() : nullptr;
    if (!order) {
        WindowRecord* parent = LiveRecord(window->parent);
        if (!parent)
            return;
        order = &parent->children;
    }
    auto at = std::find(order->begin(), order->end(), window);
    if (at != order->end())
        std::rotate(order->begin(), at, at + 1);
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    if (!rect)
        return FALSE;
    if (IsDesktop(window)) {
        *rect = ScreenRect();
        return TRUE;
    }
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (IsTopLevel(record)) {
        *rect = record->rect;
        return TRUE;
    }
    // A child's rectangle, like every window rectangle, is in screen coordinates.
    POINT origin{0, 0};
    ClientToScreen(record->parent, &origin);
    *rect = RECT{record->rect.left + origin.x, record->rect.top + origin.y, record->rect.right + origin.x, record->rect.bottom + origin.y};
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    if (!rect)
        return FALSE;
    if (IsDesktop(window)) {
        RECT screen = ScreenRect();
        *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
        return TRUE;
    }
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RECT client = ClientArea(record);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    if (!point)
        return FALSE;
    if (IsDesktop(window))
        return TRUE;
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RECT client = ClientArea(record);
    point->x += client.left;
    point->y += client.top;
    if (!IsTopLevel(record))
        return ClientToScreen(record->parent, point);
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    if (!point)
        return FALSE;
    POINT origin{0, 0};
    if (!ClientToScreen(window, &origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    SetRect(record, RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)}, repaint);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RECT r = record->rect;
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        cx = r.right - r.left;
        cy = r.bottom - r.top;
    }
    RECT target{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    if (target.left != r.left || target.top != r.top || target.right != r.right || target.bottom != r.bottom)
        SetRect(record, target, !(flags & SWP_NOREDRAW));
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP)
        BringWindowToTop(window);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

namespace {

bool Shows(int command)
{
    return command != SW_HIDE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED && command != SW_SHOWMINNOACTIVE
        && command != SW_SHOWMAXIMIZED;
}

// How often a window waiting for the frame of another of its style looks again.
constexpr int kFrameLookMs = 2;

// Maps a window whose first map waited for the loop, where its maker has put it: in the frame
// its manager draws, at the size its first paint gives it.
void MapWhenDue(HWND window, std::uint64_t serial)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || record->serial != serial || !record->mapPending)
        return;
    // Another window of its style is being framed: its frame, soon known, is this one's.
    if (!FrameSeenBefore(record) && FrameAwaited(record)) {
        QTimer::singleShot(kFrameLookMs, PumpObject(), [window, serial] { MapWhenDue(window, serial); });
        return;
    }
    record->mapPending = false;
    if (!record->visible || !record->top)
        return;
    // Without a frame known, the window takes its size in its first expose instead, in the
    // frame its manager has drawn by then.
    if (FrameSeenBefore(record)) {
        TakeFrameSeenBefore(record);
        if (!MeasureBeforeShown(record))
            return;
    }
    record->top->winId();  // the native window, to be told before its map
    WithholdMaximizeAtMap(record->top->windowHandle());
    record->top->showNormal();
    WatchExposure(record);
    MarkFrameAwaited(record);
}

}  // namespace

BOOL ShowWindow(HWND window, int command)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->top)
        return FALSE;
    BOOL wasVisible = record->visible ? TRUE : FALSE;
    // A window that sizes itself as it paints (a top-level window without children) is first
    // mapped from the loop, once its maker has placed it and given it what it shows: the
    // window manager then maps it once, where and as large as it stays, instead of mapping
    // it as made and moving it twice, each move uncovering the windows below it. Only once
    // the manager has framed one such window is its frame known: the first is mapped unpainted
    // and takes its size once framed, and those made before its frame is known wait for it.
    // Mapped as made, the first would be resized while its manager is still framing it, and
    // KWin may then keep the size it was mapped at.
    const bool sizesItself = Shows(command) && !wasVisible && !record->shownOnScreen && !record->iconic && !record->zoomed
        && SizesItselfAsItPaints(record) && IsFramedByWindowManager(record);
    if (record->mapPending || sizesItself) {
        if (record->mapPending && !Shows(command)) {
            record->mapPending = false;  // hidden or minimised before its map: as usual below
        } else {
            record->visible = true;
            record->style |= WS_VISIBLE;
            if (!record->mapPending) {
                record->mapPending = true;
                const std::uint64_t serial = record->serial;
                QTimer::singleShot(0, PumpObject(), [window, serial] { MapWhenDue(window, serial); });
            }
            if (!wasVisible)
                NotifySize(record);
            return wasVisible;
        }
    }
    QWidget* shown = IsTopLevel(record) ? record->top.data() : record->widget.data();
    switch (command) {
    case SW_HIDE:
        record->visible = false;
        shown->hide();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        record->visible = true;
        if (IsTopLevel(record)) {
            bool wasIconic = record->iconic || record->zoomed;
            record->iconic = false;
            record->zoomed = false;
            shown->showNormal();
            if (wasIconic) {
                ApplyGeometry(record);
                // A window brought back from an icon is painted anew, as Windows does.
                InvalidateRect(window, nullptr, TRUE);
            }
        } else {
            shown->show();
        }
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        record->visible = true;
        if (IsTopLevel(record)) {
            record->iconic = true;
            shown->showMinimized();
        }
        break;
    case SW_SHOWMAXIMIZED:
        record->visible = true;
        if (IsTopLevel(record)) {
            record->iconic = false;
            record->zoomed = true;
            shown->showMaximized();
        }
        break;
    default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
        record->visible = true;
        if (record->iconic)
            shown->showMinimized();
        else if (record->zoomed)
            shown->showMaximized();
        else
            shown->show();
        break;
    }
    if (record->visible)
        record->style |= WS_VISIBLE;
    else
        record->style &= ~WS_VISIBLE;
    if (IsTopLevel(record))
        WatchExposure(record);
    if (record->visible && !wasVisible) {
        NotifySize(record);
        PrepareSurfacesWhileMapped(record);
    }
    return wasVisible;
}

BOOL CloseWindow(HWND window)
{
    if (!LiveRecord(window) || !IsTopLevel(window))
        return FALSE;
    ShowWindow(window, SW_MINIMIZE);
    return TRUE;
}

BOOL BringWindowToTop(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RaiseInZOrder(window);
    if (IsTopLevel(record)) {
        if (record->top && record->visible) {
            record->top->raise();
            record->top->activateWindow();
        }
    } else if (record->widget) {
        record->widget->raise();
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND window)
{
    if (IsDesktop(window))
        return TRUE;
    for (WindowRecord* record = LiveRecord(window); record; record = LiveRecord(record->parent)) {
        if (!record->visible)
            return FALSE;
        if (IsTopLevel(record))
            return TRUE;
    }
    return FALSE;
}

BOOL IsIconic(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record && record->iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record && record->zoomed ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    BOOL wasDisabled = (record->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    QWidget* target = IsTopLevel(record) ? record->top.data() : record->widget.data();
    if (target)
        target->setEnabled(enable != FALSE);
    SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record && !(record->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetFocus(HWND window)
{
    HWND previous = GetFocus();
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->widget)
        return nullptr;
    HWND top = record;
    while (top && !IsTopLevel(top))
        top = top->parent;
    if (top && top->top && !top->top->isActiveWindow())
        top->top->activateWindow();
    record->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    for (HWND window : TopLevelOrder()) {
        if (window->top == active)
            return window;
    }
    return nullptr;
}

HWND GetTopWindow(HWND parent)
{
    if (!parent || IsDesktop(parent))
        return TopLevelOrder().empty() ? nullptr : TopLevelOrder().front();
    WindowRecord* record = LiveRecord(parent);
    return record && !record->children.empty() ? record->children.front() : nullptr;
}

HWND GetNextWindow(HWND window, UINT direction)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || direction != GW_HWNDNEXT)
        return nullptr;
    const std::vector<HWND>& order = IsTopLevel(record) ? TopLevelOrder() : LiveRecord(record->parent)->children;
    auto at = std::find(order.begin(), order.end(), window);
    return (at == order.end() || at + 1 == order.end()) ? nullptr : *(at + 1);
}

BOOL SetWindowText(HWND window, LPCSTR text)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    // The bytes are kept exactly; the title bar shows them as UTF-8, with any byte that is
    // not valid UTF-8 shown as a replacement character.
    const bool changed = record->text != (text ? text : "");
    record->text = text ? text : "";
    if (IsTopLevel(record) && record->top)
        record->top->setWindowTitle(QString::fromUtf8(record->text.data(), static_cast<qsizetype>(record->text.size())));
    else if (record->widget)
        record->widget->update();
    if (changed)
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_WINDOW, CHILDID_SELF);
    return TRUE;
}

int GetWindowText(HWND window, LPSTR buffer, int maxCount)
{
    WindowRecord* record = LiveRecord(window);
    if (!buffer || maxCount <= 0)
        return 0;
    if (!record) {
        buffer[0] = '\0';
        return 0;
    }
    int count = std::min<int>(static_cast<int>(record->text.size()), maxCount - 1);
    std::memcpy(buffer, record->text.data(), static_cast<std::size_t>(count));
    buffer[count] = '\0';
    return count;
}

int GetWindowTextLength(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? static_cast<int>(record->text.size()) : 0;
}

