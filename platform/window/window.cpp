// Windows, messages, geometry and painting over Qt widgets.
//
// Index:
//   records and classes     - the handle registry, the desktop pseudo-window
//   frame model             - window rectangle = client rectangle + fixed margins
//   the widget              - Qt events turned into window messages
//   messages                - SendMessage, PostMessage (any thread), DefWindowProc
//   creation, destruction
//   geometry and state      - move, size, show, minimise, z-order, focus
//   painting                - invalid area, BeginPaint/EndPaint over a retained surface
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

#include "platform/qt/app.h"
#include "platform/system/memory.h"
#include "platform/system/memory_internal.h"
#include "platform/window/icon_internal.h"
#include "platform/window/keys_internal.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_set>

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

void LayOutShell(WindowRecord* record);

namespace {

std::unordered_set<HWND>& LiveWindows()
{
    static std::unordered_set<HWND> live;
    return live;
}

std::vector<HWND>& TopLevelOrder()  // top first
{
    static std::vector<HWND> order;
    return order;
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

// Whether a resize repaints the whole client area (the class's redraw styles) rather than
// keeping the pixels the old and new sizes share.
bool RedrawsWhenResized(const WindowRecord* record)
{
    return !record->windowClass || (record->windowClass->style & (CS_HREDRAW | CS_VREDRAW));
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
bool g_leftButtonDown = false;
QPointer<QWidget> g_cursorWidget;  // the widget under the mouse, whose cursor SetCursor sets
QPoint g_lastPressGlobal;  // where the left button last went down, in screen pixels

bool IsDesktop(HWND window)
{
    return window == &DesktopRecord();
}

// One of the primary screen's rectangles; 1024 x 768 where there is no screen.
RECT PrimaryScreenArea(QRect (QScreen::*which)() const)
{
    EnsurePlatform();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect geometry = screen ? (screen->*which)() : QRect(0, 0, 1024, 768);
    return RECT{geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height()};
}

RECT ScreenRect()
{
    return PrimaryScreenArea(&QScreen::geometry);
}

// The screen less the panels the window manager keeps free.
RECT WorkArea()
{
    return PrimaryScreenArea(&QScreen::availableGeometry);
}

// Every screen together: what a window can be seen on.
RECT DesktopArea()
{
    return PrimaryScreenArea(&QScreen::virtualGeometry);
}

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Union(const RECT& a, const RECT& b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? RECT{} : r;
}

bool Contains(const RECT& outer, const RECT& inner)
{
    return !IsEmpty(outer) && inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The rectangle around what of `needed` lies outside `held`: the strips a larger or moved
// area uncovers (two strips on adjacent sides make the rectangle around both).
RECT Uncovered(const RECT& held, const RECT& needed)
{
    if (IsEmpty(held))
        return needed;
    RECT uncovered{};
    if (needed.left < held.left)
        uncovered = Union(uncovered, RECT{needed.left, needed.top, held.left, needed.bottom});
    if (needed.right > held.right)
        uncovered = Union(uncovered, RECT{held.right, needed.top, needed.right, needed.bottom});
    if (needed.top < held.top)
        uncovered = Union(uncovered, RECT{needed.left, needed.top, needed.right, held.top});
    if (needed.bottom > held.bottom)
        uncovered = Union(uncovered, RECT{needed.left, held.bottom, needed.right, needed.bottom});
    return uncovered;
}

QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT FromQRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

WindowRecord* LiveRecord(HWND window)
{
    if (!window || IsDesktop(window))
        return nullptr;
    return LiveWindows().count(window) ? window : nullptr;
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

QWidget* CursorWidget()
{
    return g_cursorWidget.data();
}

QWidget* TopWidget(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? record->top.data() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Frame model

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
        return 16;
    case SM_CYCAPTION:
        return 19;
    case SM_CYMENU:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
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

namespace {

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

// Puts the widgets where the record says, without waiting for them to report back.
void ApplyGeometry(WindowRecord* record)
{
    if (!record->widget)
        return;
    RECT client = ClientArea(record);
    QRect clientRect = ToQRect(client);
    if (IsTopLevel(record)) {
        if (record->top != record->widget) {
            int bar = record->menuBar ? record->menuBar->sizeHint().height() : 0;
            record->top->setGeometry(clientRect.adjusted(0, -bar, 0, 0));
            LayOutShell(record);
        } else {
            record->top->setGeometry(clientRect);
        }
    } else {
        record->widget->setGeometry(clientRect);
    }
}

void NotifySize(WindowRecord* record);
void NotifyMove(WindowRecord* record);

// Once the window manager has framed a top-level window, its rectangle is the frame it really
// draws, so that a window placed inside the work area is wholly on the screen. The client
// keeps its size and the frame its place: only the client moves, by what the model was off.
// A window with a menu bar keeps the model, whose margin holds the bar.
void TakeRealFrame(WindowRecord* record)
{
    if (!IsTopLevel(record) || record->hasMenu || !record->top || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow* handle = record->top->windowHandle();
    if (!handle)
        return;
    const QMargins margins = handle->frameMargins();
    const RECT frame{margins.left(), margins.top(), margins.right(), margins.bottom()};
    if (record->realFrame && frame.left == record->frame.left && frame.top == record->frame.top
        && frame.right == record->frame.right && frame.bottom == record->frame.bottom)
        return;
    const RECT client = ClientArea(record);
    const RECT r = record->rect;
    record->frame = frame;
    record->realFrame = true;
    record->rect = RECT{r.left, r.top, r.left + frame.left + frame.right + (client.right - client.left),
        r.top + frame.top + frame.bottom + (client.bottom - client.top)};
    if (!record->geometryPending)
        ApplyGeometry(record);
}

void OnExposed(WindowRecord* record, bool shown);
void RevealMoved(WindowRecord* record);

}  // namespace

// The menu bar across the top of the shell, the client area below it.
void LayOutShell(WindowRecord* record)
{
    if (!record->top || record->top == record->widget || !record->widget)
        return;
    int bar = record->menuBar ? record->menuBar->sizeHint().height() : 0;
    int width = record->top->width();
    if (record->menuBar)
        record->menuBar->setGeometry(0, 0, width, bar);
    record->widget->setGeometry(0, bar, width, std::max(record->top->height() - bar, 0));
}

void SetWindowMenuBar(HWND window, QWidget* menuBar)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->top || record->top == record->widget)
        return;
    menuBar->setParent(record->top);
    record->menuBar = menuBar;
    menuBar->show();
    ApplyGeometry(record);
}

// ---------------------------------------------------------------------------------------
// The widget

namespace {

UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

void PaintFromEvent(WindowRecord* record, QWidget* widget, const QRect& area, QImage* target);

class LayerWidget : public QWidget {
public:
    LayerWidget(WindowRecord* record, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), m_record(record)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }

    void Detach() { m_record = nullptr; }
    WindowRecord* Record() const { return m_record; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_record)
            return;
        // Qt paints a window into its backing store, or into another device when it renders
        // the widget elsewhere (a grab); an image met at no offset can take pixels directly.
        QPoint offset;
        auto* target = dynamic_cast<QImage*>(redirected(&offset));
        PaintFromEvent(m_record, this, event->rect(), offset.isNull() ? target : nullptr);
    }

    void mousePressEvent(QMouseEvent* event) override { Mouse(event, false); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Mouse(event, true); }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            g_leftButtonDown = false;
        HWND window = m_record;
        if (!window)
            return;
        if (window->tracking) {
            window->tracking = false;
            releaseMouse();
            return;
        }
        if (event->button() == Qt::LeftButton)
            SendMessage(window, WM_LBUTTONUP, MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        HWND window = m_record;
        if (!window)
            return;
        if (window->tracking) {
            QPoint global = event->globalPosition().toPoint();
            RECT r = window->rect;
            int x = global.x() - window->trackOffset.x;
            int y = global.y() - window->trackOffset.y;
            MoveWindow(window, x, y, r.right - r.left, r.bottom - r.top, FALSE);
            return;
        }
        QPoint global = event->globalPosition().toPoint();
        LRESULT hit = SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
        if (!LiveRecord(window))
            return;
        g_cursorWidget = this;
        SendMessage(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(static_cast<int>(hit), WM_MOUSEMOVE));
        if (LiveRecord(window) && hit == HTCLIENT)
            SendMessage(window, WM_MOUSEMOVE, MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        HWND window = m_record;
        if (!window)
            return;
        LPARAM keyFlags = 1 | (event->isAutoRepeat() ? (LPARAM{1} << 30) : 0);
        if (UINT virtualKey = VirtualKeyFromQtKey(event->key())) {
            SendMessage(window, WM_KEYDOWN, virtualKey, keyFlags);
            if (!LiveRecord(window))
                return;
        }
        // Only typed characters become WM_CHAR; arrows and function keys carry no text.
        const QString text = event->text();
        for (QChar ch : text) {
            if (ch.unicode() == 0 || !LiveRecord(window))
                continue;
            LPARAM flags = 1 | (event->isAutoRepeat() ? (LPARAM{1} << 30) : 0);
            SendMessage(window, WM_CHAR, ch.unicode(), flags);
        }
    }

    void keyReleaseEvent(QKeyEvent* event) override
    {
        HWND window = m_record;
        if (!window)
            return;
        if (UINT virtualKey = VirtualKeyFromQtKey(event->key()))
            SendMessage(window, WM_KEYUP, virtualKey, 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (m_record && !m_record->destroying)
            NotifySize(m_record);
    }

    void focusInEvent(QFocusEvent*) override
    {
        if (m_record)
            SendMessage(m_record, WM_SETFOCUS, 0, 0);
    }

    void focusOutEvent(QFocusEvent*) override
    {
        if (m_record)
            SendMessage(m_record, WM_KILLFOCUS, 0, 0);
    }

private:
    static LPARAM ClientPoint(QMouseEvent* event)
    {
        QPoint p = event->position().toPoint();
        return MAKELPARAM(p.x(), p.y());
    }

    void Mouse(QMouseEvent* event, bool doubleClick)
    {
        HWND window = m_record;
        if (!window)
            return;
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        g_leftButtonDown = true;
        QPoint global = event->globalPosition().toPoint();
        g_lastPressGlobal = global;
        LRESULT hit = SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
        if (!LiveRecord(window))
            return;
        if (hit == HTTRANSPARENT) {
            event->ignore();
            return;
        }
        if (hit == HTCAPTION) {
            SendMessage(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(global.x(), global.y()));
            return;
        }
        UINT message = (doubleClick && (window->windowClass->style & CS_DBLCLKS)) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        SendMessage(window, message, MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event));
    }

    WindowRecord* m_record;
};

// Watches the top-level widget for what the window manager does to it.
class TopLevelWatcher : public QObject {
public:
    // Owned by the widget it watches, so it goes with it.
    TopLevelWatcher(WindowRecord* record, QObject* watched) : QObject(watched), m_record(record) {}
    void Detach() { m_record = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        HWND window = m_record;
        if (!window || !LiveRecord(window) || window->destroying)
            return false;
        if (watched->isWindowType()) {
            // The native window: only whether it is on the screen matters here.
            if (event->type() == QEvent::Expose)
                OnExposed(window, !static_cast<QExposeEvent*>(event)->region().isEmpty());
            return false;
        }
        switch (event->type()) {
        case QEvent::Close:
            // The close box asks; the window procedure decides (the default destroys).
            event->ignore();
            SendMessage(window, WM_CLOSE, 0, 0);
            return true;
        case QEvent::Move:
            NotifyMove(window);
            break;
        case QEvent::Resize:
            LayOutShell(window);
            break;
        case QEvent::WindowStateChange:
            if (window->top) {
                Qt::WindowStates state = window->top->windowState();
                window->iconic = state.testFlag(Qt::WindowMinimized);
                window->zoomed = state.testFlag(Qt::WindowMaximized);
            }
            break;
        case QEvent::WindowActivate: {
            auto& order = TopLevelOrder();
            auto at = std::find(order.begin(), order.end(), window);
            if (at != order.end())
                std::rotate(order.begin(), at, at + 1);
            SendMessage(window, WM_ACTIVATE, 1, 0);  // WA_ACTIVE
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    WindowRecord* m_record;
};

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
        if (record && (posted->serial == 0 || record->serial == posted->serial))
            SendMessage(posted->window, posted->message, posted->wParam, posted->lParam);
        return true;
    }
};

// Made by the platform's start on the user-interface thread, where its events are delivered.
std::atomic<MessagePump*> g_pump{nullptr};

MessagePump* Pump()
{
    EnsurePlatform();
    return g_pump.load();
}

}  // namespace

void StartMessagePump()
{
    if (!g_pump.load())
        g_pump.store(new MessagePump);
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
    std::uint64_t serial = 0;
    if (IsUiThread()) {
        WindowRecord* record = LiveRecord(window);
        if (window && !record)
            return FALSE;
        serial = record ? record->serial : 0;
    }
    MessagePump* pump = g_pump.load();
    if (!pump)
        return FALSE;
    QEvent* posted = new PostedMessage(window, serial, message, wParam, lParam);
    TESSELLA_HAND_OVER(posted);
    QCoreApplication::postEvent(pump, posted);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

namespace {

void EraseWithClassBrush(WindowRecord* record, HDC dc)
{
    if (!record->windowClass || !record->windowClass->hasBackground || !dc || !dc->bits)
        return;
    COLORREF c = record->windowClass->background;
    std::uint32_t pixel = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    RECT area = Intersect(dc->clip, RECT{0, 0, dc->width, dc->height});
    for (int y = area.top; y < area.bottom; ++y)
        std::fill(dc->bits + static_cast<std::size_t>(y) * dc->rowPixels + area.left, dc->bits + static_cast<std::size_t>(y) * dc->rowPixels + area.right, pixel);
}

void StartMoveByMouse(WindowRecord* record)
{
    HWND top = record;
    while (top && !IsTopLevel(top))
        top = top->parent;
    if (!top || !top->top || !g_leftButtonDown)
        return;
    QWindow* handle = top->top->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // No window manager to ask: follow the mouse ourselves until the button comes up.
    QPoint global = g_lastPressGlobal;
    top->tracking = true;
    top->trackOffset = POINT{global.x() - top->rect.left, global.y() - top->rect.top};
    if (record->widget)
        record->widget->grabMouse();
    if (record != top) {
        record->tracking = true;
        record->trackOffset = top->trackOffset;
    }
}

}  // namespace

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
        HICON previous = wParam == ICON_BIG ? record->iconBig : record->iconSmall;
        (wParam == ICON_BIG ? record->iconBig : record->iconSmall) = reinterpret_cast<HICON>(lParam);
        if (IsTopLevel(record) && record->top) {
            // One title-bar icon holding both sizes; the window system picks the one it shows.
            QIcon icon;
            for (HICON each : {record->iconBig, record->iconSmall}) {
                for (const QSize& size : IconToQIcon(each).availableSizes())
                    icon.addPixmap(IconToQIcon(each).pixmap(size));
            }
            record->top->setWindowIcon(icon);
        }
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

    QWidget* parentWidget = topLevel ? nullptr : parent->widget.data();
    Qt::WindowFlags flags = topLevel ? Qt::Window : Qt::Widget;
    if (topLevel) {
        flags |= Qt::CustomizeWindowHint;
        if ((style & WS_CAPTION) == WS_CAPTION)
            flags |= Qt::WindowTitleHint;
        if (style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    auto* widget = new LayerWidget(record, parentWidget, hasMenu ? Qt::Widget : flags);
    record->widget = widget;
    if (hasMenu) {
        // The frame's menu bar sits above the client area in a top-level widget of its own.
        auto* shell = new QWidget(nullptr, flags);
        widget->setParent(shell);
        record->top = shell;
    } else {
        record->top = widget;
    }
    if (topLevel) {
        record->top->setWindowTitle(QString::fromUtf8(record->text.c_str()));
        record->top->installEventFilter(new TopLevelWatcher(record, record->top));
        record->top->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    LiveWindows().insert(record);
    if (topLevel)
        TopLevelOrder().insert(TopLevelOrder().begin(), record);
    else
        parent->children.insert(parent->children.begin(), record);
    ApplyGeometry(record);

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
    LiveWindows().erase(window);

    if (record->widget)
        static_cast<LayerWidget*>(record->widget.data())->Detach();
    if (record->top) {
        for (QObject* filter : record->top->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
            if (auto* watcher = dynamic_cast<TopLevelWatcher*>(filter))
                watcher->Detach();
        }
        if (record->tracking)
            record->widget->releaseMouse();
        // Deleted once the event in progress, which may be this window's own, is done.
        record->top->deleteLater();
    }
    if (record->temporaryObject && record->deleteTemporary)
        record->deleteTemporary(record->temporaryObject);
    record->tag = 0;
    delete record;
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Geometry and state

namespace {

void NotifySize(WindowRecord* record)
{
    if (!record->widget || record->destroying)
        return;
    // Qt reports the top-level's real size; the record follows it.
    QSize size = record->widget->size();
    if (record->iconic)
        return;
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
    QPoint client = record->widget->mapToGlobal(QPoint(0, 0));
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

void SetRect(WindowRecord* record, const RECT& rect, bool repaint)
{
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

void MoveToFront(HWND window)
{
    if (IsTopLevel(window)) {
        auto& order = TopLevelOrder();
        auto at = std::find(order.begin(), order.end(), window);
        if (at != order.end())
            std::rotate(order.begin(), at, at + 1);
    } else if (WindowRecord* parent = LiveRecord(window->parent)) {
        auto& order = parent->children;
        auto at = std::find(order.begin(), order.end(), window);
        if (at != order.end())
            std::rotate(order.begin(), at, at + 1);
    }
}

}  // namespace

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

BOOL ShowWindow(HWND window, int command)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->top)
        return FALSE;
    BOOL wasVisible = record->visible ? TRUE : FALSE;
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
    if (IsTopLevel(record) && !record->watchingExposure) {
        // The native window exists once the widget has been shown.
        if (QWindow* handle = record->top->windowHandle()) {
            for (QObject* child : record->top->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
                if (auto* watcher = dynamic_cast<TopLevelWatcher*>(child)) {
                    handle->installEventFilter(watcher);
                    record->watchingExposure = true;
                }
            }
        }
    }
    if (record->visible && !wasVisible)
        NotifySize(record);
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
    MoveToFront(window);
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

HWND GetFocus()
{
    for (QWidget* focus = QApplication::focusWidget(); focus; focus = focus->parentWidget()) {
        if (auto* layer = dynamic_cast<LayerWidget*>(focus))
            return LiveRecord(layer->Record());
    }
    return nullptr;
}

HWND WindowFromWidget(QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (auto* layer = dynamic_cast<LayerWidget*>(widget))
            return LiveRecord(layer->Record());
    }
    return nullptr;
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
    record->text = text ? text : "";
    if (IsTopLevel(record) && record->top)
        record->top->setWindowTitle(QString::fromUtf8(record->text.data(), static_cast<qsizetype>(record->text.size())));
    else if (record->widget)
        record->widget->update();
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

// ---------------------------------------------------------------------------------------
// Painting

namespace {

RECT ClientBounds(WindowRecord* record)
{
    RECT client{};
    GetClientRect(record, &client);
    return client;
}

// Windows never paints what is off the screen. A top-level window without children can do
// the same here: no control reads its pixels from behind.
bool ClipsSurfaceToScreen(const WindowRecord* record)
{
    return IsTopLevel(const_cast<HWND>(record)) && record->children.empty();
}

// The part of the client area that the window's surface must hold, in client coordinates:
// all of it, or for a window clipped to the screen what of it lies on the desktop (nothing
// before it is first shown).
RECT SurfaceArea(WindowRecord* record)
{
    const RECT client = ClientBounds(record);
    if (!ClipsSurfaceToScreen(record))
        return RECT{0, 0, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1)};
    if (!record->shownOnScreen || record->measuring)
        return RECT{};
    const RECT onScreen = ClientArea(record);
    const RECT visible = Intersect(onScreen, DesktopArea());
    if (IsEmpty(visible))
        return RECT{};
    return RECT{visible.left - onScreen.left, visible.top - onScreen.top, visible.right - onScreen.left, visible.bottom - onScreen.top};
}

RECT SurfaceRect(const WindowRecord* record)
{
    const POINT o = record->surfaceOrigin;
    return RECT{o.x, o.y, o.x + record->surface.width(), o.y + record->surface.height()};
}

}  // namespace

// A large surface's mapping; every image over it holds a reference.
struct SurfaceMemory {
    SurfaceMemory(void* memory, SIZE_T length) : memory(memory), length(length) {}
    SurfaceMemory(const SurfaceMemory&) = delete;
    SurfaceMemory& operator=(const SurfaceMemory&) = delete;
    ~SurfaceMemory() { UnmapLargeMemory(memory, length); }
    void* memory;
    SIZE_T length;
};

namespace {

void ReleaseSurfaceReference(void* info)
{
    delete static_cast<std::shared_ptr<SurfaceMemory>*>(info);
}

QImage ImageOver(const std::shared_ptr<SurfaceMemory>& owner, int width, int height)
{
    return QImage(static_cast<uchar*>(owner->memory), width, height, width * 4, QImage::Format_RGB32,
        ReleaseSurfaceReference, new std::shared_ptr<SurfaceMemory>(owner));
}

// The mapping of the surface a window gave back last, for the next window that paints: a
// folder of pictures opening then has the kernel zero one surface's pages, not one per window.
std::shared_ptr<SurfaceMemory> g_spareSurface;

std::shared_ptr<SurfaceMemory> TakeSpareSurface(SIZE_T bytes)
{
    if (!g_spareSurface || g_spareSurface->length < bytes)
        return nullptr;
    return std::move(g_spareSurface);
}

void KeepSpareSurface(std::shared_ptr<SurfaceMemory> memory)
{
    if (memory && memory.use_count() == 1 && (!g_spareSurface || memory->length > g_spareSurface->length))
        g_spareSurface = std::move(memory);
}

// Moves the kept corner of a surface to a new row length within the same memory. Rows go
// top-down when they shrink and bottom-up when they grow, so none is overwritten unread.
void MoveRowsInPlace(uchar* base, qsizetype oldStride, qsizetype newStride, int rows, qsizetype rowBytes)
{
    if (newStride == oldStride)
        return;
    if (newStride < oldStride) {
        for (int y = 0; y < rows; ++y)
            std::memmove(base + y * newStride, base + y * oldStride, rowBytes);
    } else {
        for (int y = rows - 1; y >= 0; --y)
            std::memmove(base + y * newStride, base + y * oldStride, rowBytes);
    }
}

// A window's surface for its surface area (the client area, or what of it can be on the
// screen). Memory that holds the new size is reused; beyond it a new mapping is made (huge
// pages) and the pages a smaller surface no longer uses are given back. A window whose class
// asks for no redraw on resize keeps its pixels where the old and new client areas overlap,
// and only the uncovered strips become invalid, as on Windows (growing both ways invalidates
// the rectangle around both strips, which is the whole window); any other window, and one
// whose surface starts elsewhere in its client area, is painted whole, erased first. Returns
// whether pixels were kept.
bool EnsureSurface(WindowRecord* record)
{
    const RECT area = SurfaceArea(record);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const bool sameOrigin = record->surfaceOrigin.x == area.left && record->surfaceOrigin.y == area.top;
    if (IsEmpty(area)) {
        // Nothing of the window can be seen: nothing is kept for it.
        record->surface = QImage();
        KeepSpareSurface(std::move(record->surfaceMemory));
        record->surfaceOrigin = POINT{};
        record->heldArea = RECT{};
        return false;
    }
    const QImage old = record->surface;
    if (old.width() == width && old.height() == height && sameOrigin)
        return false;
    const bool keep = !old.isNull() && !RedrawsWhenResized(record) && sameOrigin;
    const int keptRows = keep ? std::min(old.height(), height) : 0;
    const qsizetype keptBytes = keep ? static_cast<qsizetype>(std::min(old.width(), width)) * 4 : 0;
    const SIZE_T bytes = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height) * 4;

    QImage surface;
    std::shared_ptr<SurfaceMemory> memory = record->surfaceMemory;
    if (!memory && bytes >= kGlobalLargeBlockBytes)
        memory = TakeSpareSurface(bytes);
    if (memory && bytes <= memory->length) {
        MoveRowsInPlace(static_cast<uchar*>(memory->memory), old.bytesPerLine(), static_cast<qsizetype>(width) * 4, keptRows, keptBytes);
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        const SIZE_T used = (bytes + page - 1) / page * page;
        if (used < memory->length)
            madvise(static_cast<char*>(memory->memory) + used, memory->length - used, MADV_DONTNEED);
        surface = ImageOver(memory, width, height);
    } else {
        memory.reset();
        if (bytes >= kGlobalLargeBlockBytes) {
            SIZE_T length = 0;
            if (void* mapped = MapLargeMemory(bytes, &length)) {
                memory = std::make_shared<SurfaceMemory>(mapped, length);
                surface = ImageOver(memory, width, height);
            }
        }
        if (surface.isNull())
            surface = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < keptRows; ++y)
            std::memcpy(surface.scanLine(y), old.constScanLine(y), keptBytes);
    }
    record->surface = std::move(surface);
    record->surfaceMemory = std::move(memory);
    record->surfaceOrigin = POINT{area.left, area.top};
    record->heldArea = area;
    record->largestSurface = std::max(record->largestSurface, static_cast<long long>(width) * height);

    if (!keep) {
        record->invalid = area;
        record->eraseNeeded = true;
        return false;
    }
    // The origin is unchanged, so the kept pixels are the area's top-left corner.
    const RECT uncovered = Uncovered(RECT{area.left, area.top, area.left + old.width(), area.top + old.height()}, area);
    if (!IsEmpty(uncovered))
        record->eraseNeeded = true;
    record->invalid = Union(Intersect(record->invalid, area), uncovered);
    return true;
}

// Once a large top-level window has painted, what it shows is all in Qt's backing store,
// which keeps it for the screen; the window's own surface then only doubles that memory and
// is given back, at once unless a delay is set for tests that read pixels back. The next
// paint starts from a new surface and paints the window whole, as Windows repaints a window
// whose pixels it did not keep. Windows with children keep theirs: a control may draw the
// parent's pixels behind it.
std::atomic<int> g_surfaceIdleMs{0};

constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later

bool SurfaceBusy(const WindowRecord* record)
{
    return record->painting || record->inBeginPaint || !IsEmpty(record->invalid) || !IsEmpty(record->pendingFlush);
}

void DropSurface(WindowRecord* record)
{
    record->surfaceReleasePending = false;
    if (record->children.empty()) {
        record->surface = QImage();
        KeepSpareSurface(std::move(record->surfaceMemory));
        record->surfaceOrigin = POINT{};
    }
}

void TryReleaseSurface(HWND window, std::uint64_t serial)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || record->serial != serial)
        return;
    const auto wanted = std::chrono::milliseconds(g_surfaceIdleMs.load());
    const auto idle = std::chrono::steady_clock::now() - record->lastPainted;
    if (idle < wanted || SurfaceBusy(record)) {
        const auto wait = std::max(std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(wanted - idle));
        QTimer::singleShot(wait, Pump(), [window, serial] { TryReleaseSurface(window, serial); });
        return;
    }
    DropSurface(record);
}

void ReleaseSurfaceWhenIdle(WindowRecord* record)
{
    record->lastPainted = std::chrono::steady_clock::now();
    if (record->surfaceReleasePending || !record->surfaceMemory || !IsTopLevel(record) || !record->children.empty())
        return;
    if (g_surfaceIdleMs.load() == 0 && !SurfaceBusy(record)) {
        DropSurface(record);
        return;
    }
    record->surfaceReleasePending = true;
    HWND window = record;
    const std::uint64_t serial = record->serial;
    QTimer::singleShot(g_surfaceIdleMs.load(), Pump(), [window, serial] { TryReleaseSurface(window, serial); });
}

// Sends WM_PAINT and validates the window; false when the paint destroyed it. A paint that
// marks itself as painting holds back the geometry changes it makes until it is over (Qt
// cannot resize a widget from inside its own paint, nor repaint it there).
bool SendPaint(WindowRecord* record, bool painting)
{
    HWND window = record;
    record->painting = painting;
    SendMessage(window, WM_PAINT, 0, 0);
    if (!LiveRecord(window))
        return false;
    record->painting = false;
    record->invalid = RECT{};
    record->eraseNeeded = false;
    return true;
}

// A window's backing store in Qt is fresh memory when the window is new or has a new size;
// the copy of the surface into it would then take one page fault per page. The kernel backs
// the rows about to be written in one call instead, which a virtual machine, where a fault is
// dear, does several times faster. Where it cannot, the copy faults the pages in as before.
void PopulateForWriting(const uchar* begin, const uchar* end)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(end) - first, kPopulateWrite);
}

// Copies the surface's pixels into the image a top-level window paints into (its backing
// store), a large area in two halves on two threads: the time goes to the first touch of
// each page of a fresh store, which a virtual machine makes dear and which two cores do side
// by side. False when the image is not one the surface's pixels fit as they are.
bool CopyToBackStore(QImage* image, const QImage& surface, const QRect& shown, const QPoint& surfaceOrigin)
{
    if (!image || image->isNull() || image->devicePixelRatio() != 1.0 || surface.devicePixelRatio() != 1.0)
        return false;
    // An opaque surface's pixels are the same words in either format.
    const bool sameWords = image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!sameWords || surface.format() != QImage::Format_RGB32 || !image->rect().contains(shown))
        return false;
    const QRect from = shown.translated(-surfaceOrigin);
    if (!surface.rect().contains(from))
        return false;
    // Both threads work from plain pointers: the images' accessors are not for two threads.
    uchar* const to = image->bits() + static_cast<qsizetype>(shown.top()) * image->bytesPerLine() + static_cast<qsizetype>(shown.left()) * 4;
    const uchar* const source = surface.constBits() + static_cast<qsizetype>(from.top()) * surface.bytesPerLine() + static_cast<qsizetype>(from.left()) * 4;
    const qsizetype toStride = image->bytesPerLine();
    const qsizetype sourceStride = surface.bytesPerLine();
    const std::size_t rowBytes = static_cast<std::size_t>(shown.width()) * 4;
    auto copyRows = [=](int first, int end) {
        if (first >= end)
            return;
        PopulateForWriting(to + first * toStride, to + (end - 1) * toStride + rowBytes);
        for (int y = first; y < end; ++y)
            std::memcpy(to + y * toStride, source + y * sourceStride, rowBytes);
    };
    const int rows = shown.height();
    constexpr qsizetype kWorthASecondThread = 1 << 20;
    if (static_cast<qsizetype>(rowBytes) * rows >= kWorthASecondThread) {
        std::thread lower;
        try {
            lower = std::thread(copyRows, rows / 2, rows);
        } catch (const std::system_error&) {
            copyRows(0, rows);
            return true;
        }
        copyRows(0, rows / 2);
        lower.join();
    } else {
        copyRows(0, rows);
    }
    return true;
}

void PaintFromEvent(WindowRecord* record, QWidget* widget, const QRect& area, QImage* target)
{
    RECT exposed = FromQRect(area);
    bool flushOnly = IsEmpty(record->invalid) && Contains(record->pendingFlush, exposed);
    record->pendingFlush = RECT{};
    if (!flushOnly && !record->painting) {
        // Qt asks for areas Windows would have invalidated itself (a window shown or grown),
        // except after a resize that kept the window's pixels.
        if (!EnsureSurface(record)) {
            if (!Contains(record->invalid, exposed))
                record->eraseNeeded = true;
            record->invalid = Union(record->invalid, exposed);
        }
        if (!IsEmpty(record->invalid) && !SendPaint(record, true))
            return;
    }
    if (record->surface.isNull())
        return;
    // A window that took a new size while it painted is painted again at that size as soon
    // as the paint is over; the old size's pixels would only be copied to be thrown away.
    const RECT client = ClientBounds(record);
    if (record->geometryPending && (client.right != widget->width() || client.bottom != widget->height()))
        return;
    // What lies beyond the surface is off the screen.
    const QRect held(QPoint(record->surfaceOrigin.x, record->surfaceOrigin.y), record->surface.size());
    const QRect shown = area & held;
    if (!shown.isEmpty()) {
        if (!ClipsSurfaceToScreen(record) || !CopyToBackStore(target, record->surface, shown, held.topLeft())) {
            QPainter painter(widget);
            painter.drawImage(shown, record->surface, shown.translated(-held.topLeft()));
        }
    }
    ReleaseSurfaceWhenIdle(record);
}

// Sends WM_PAINT for the window's invalid area outside a Qt paint event.
void PaintNow(WindowRecord* record)
{
    EnsureSurface(record);
    SendPaint(record, true);
}

// A window clipped to the screen that moves so that more of it can be seen than its last
// paint held is painted again, as Windows paints what a move uncovers.
void RevealMoved(WindowRecord* record)
{
    if (!ClipsSurfaceToScreen(record) || !record->shownOnScreen || record->measuring || record->iconic)
        return;
    const RECT needed = SurfaceArea(record);
    if (IsEmpty(needed) || Contains(record->heldArea, needed))
        return;
    const RECT uncovered = Uncovered(record->heldArea, needed);
    InvalidateRect(record, &uncovered, TRUE);
}

void OnExposed(WindowRecord* record, bool shown)
{
    TakeRealFrame(record);
    if (!shown || record->shownOnScreen || record->painting)
        return;
    if (ClipsSurfaceToScreen(record)) {
        // Before anything is shown: a window that sizes itself as it paints takes its size
        // now, so that neither its surface nor Qt's backing store is ever made at the size
        // it was created with. Nothing is drawn; the paint that follows draws it all.
        record->measuring = true;
        record->invalid = ClientBounds(record);
        EnsureSurface(record);
        if (!SendPaint(record, false))
            return;
        record->measuring = false;
    }
    record->shownOnScreen = true;
}

}  // namespace

int SetSurfaceReleaseDelayForTesting(int milliseconds)
{
    return g_surfaceIdleMs.exchange(milliseconds);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RECT client = ClientBounds(record);
    RECT area = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(area))
        return TRUE;
    record->invalid = Union(record->invalid, area);
    if (erase)
        record->eraseNeeded = true;
    if (record->widget)
        record->widget->update(ToQRect(area));
    // Without WS_CLIPCHILDREN the children share the parent's invalid area.
    if (!(record->style & WS_CLIPCHILDREN)) {
        for (HWND child : record->children) {
            RECT childArea = Intersect(area, child->rect);
            if (!IsEmpty(childArea)) {
                RECT local{childArea.left - child->rect.left, childArea.top - child->rect.top, childArea.right - child->rect.left, childArea.bottom - child->rect.top};
                InvalidateRect(child, &local, erase);
            }
        }
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND window, void* region, BOOL erase)
{
    (void)region;  // only the whole window is ever invalidated this way
    return InvalidateRect(window, nullptr, erase);
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (!rect || Contains(*rect, record->invalid)) {
        record->invalid = RECT{};
        record->eraseNeeded = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (rect)
        *rect = record->invalid;
    return IsEmpty(record->invalid) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (IsEmpty(record->invalid) || record->painting || !record->widget || !record->widget->isVisible())
        return TRUE;
    record->widget->repaint(ToQRect(record->invalid));
    if (LiveRecord(window) && !IsEmpty(record->invalid) && !record->painting) {
        // Qt declined to paint (no display surface yet): run the paint all the same, so
        // that the window procedure sees WM_PAINT now, as UpdateWindow promises.
        PaintNow(record);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !paint)
        return nullptr;
    EnsureSurface(record);
    DeviceContext& dc = record->dc;
    dc = DeviceContext{};
    if (!record->surface.isNull()) {
        dc.bits = reinterpret_cast<std::uint32_t*>(record->surface.bits());
        dc.width = record->surface.width();
        dc.height = record->surface.height();
        dc.rowPixels = static_cast<int>(record->surface.bytesPerLine() / 4);
    }
    // Client coordinates for the window procedure; the surface may start further in.
    const POINT o = record->surfaceOrigin;
    dc.origin = POINT{-o.x, -o.y};
    RECT area = Intersect(record->invalid, SurfaceRect(record));
    dc.clip = IsEmpty(area) ? RECT{} : RECT{area.left - o.x, area.top - o.y, area.right - o.x, area.bottom - o.y};
    paint->hdc = &dc;
    paint->rcPaint = area;
    paint->fErase = TRUE;
    if (record->eraseNeeded) {
        record->eraseNeeded = false;
        if (SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0))
            paint->fErase = FALSE;
    } else {
        paint->fErase = FALSE;
    }
    record->invalid = RECT{};
    record->inBeginPaint = true;
    return &dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !paint)
        return FALSE;
    record->inBeginPaint = false;
    if (!record->painting && record->widget) {
        // Painted outside a paint event (a message sent by hand): show it all the same.
        record->pendingFlush = Union(record->pendingFlush, paint->rcPaint);
        record->widget->update(ToQRect(paint->rcPaint));
    }
    return TRUE;
}
