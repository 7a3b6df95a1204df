// The widget that shows a window: the Qt events of its widget turned into window messages,
// the widgets placed where the window's record says, and the mouse cursor over it.
//
// Index:
//   geometry                - the widgets put where the record says, the real frame, the menu bar
//   the widget              - mouse, keys, focus and size as messages
//   the top-level watcher   - close box, moves, minimising, activation, exposure
//   creation, release       - the widgets a window record owns
//   moving by the caption, focus, icons and cursors
#include "platform/window/window_internal.h"

#include "platform/base/rect_internal.h"
#include "platform/qt/app.h"
#include "platform/qt/convert_internal.h"
#include "platform/window/accessible_internal.h"
#include "platform/window/icon_internal.h"
#include "platform/window/keys_internal.h"
#include "platform/system/startupphases.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {

bool g_leftButtonDown = false;
QPointer<QWidget> g_cursorWidget;  // the widget under the mouse, whose cursor SetCursor sets
POINT g_lastPressGlobal{};  // where the left button last went down, in screen pixels

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry

// Puts the widgets where the record says, without waiting for them to report back.
void ApplyGeometry(WindowRecord* record)
{
    if (!record->widget)
        return;
    RECT client = ClientArea(record);
    QRect clientRect = ToLogicalGeometry(client);
    clientRect.setSize(QSize(LogicalSizeOf(record, client.right - client.left), LogicalSizeOf(record, client.bottom - client.top)));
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

namespace {

// The frame the window manager last drew around a top-level window of each frame style: it
// draws windows of one style alike, so a new window can be placed in its frame before it is
// mapped, instead of moving once the manager has framed it.
constexpr DWORD kFrameStyleBits = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU;
std::unordered_map<DWORD, RECT> g_framesSeen;
// When a window of each style was mapped before any frame of that style was known. A window
// manager frames a new window within milliseconds; one that has not within this long may
// never, and windows then go as made.
std::unordered_map<DWORD, std::chrono::steady_clock::time_point> g_framesAwaited;
constexpr auto kFrameAwaitedAtMost = std::chrono::milliseconds(500);

// The client keeps its size and the frame its place: only the client moves.
void PutInFrame(WindowRecord* record, const RECT& frame)
{
    const RECT client = ClientArea(record);
    const RECT r = record->rect;
    record->frame = frame;
    record->realFrame = true;
    record->rect = RECT{r.left, r.top, r.left + frame.left + frame.right + (client.right - client.left),
        r.top + frame.top + frame.bottom + (client.bottom - client.top)};
    if (!record->geometryPending)
        ApplyGeometry(record);
    // A window that sizes itself as it paints fits itself in what its frame leaves of the
    // work area: one already painted in another frame paints again.
    if (record->shownOnScreen && SizesItselfAsItPaints(record))
        InvalidateRect(record, nullptr, FALSE);
}

}  // namespace

bool IsFramedByWindowManager(const WindowRecord* record)
{
    return IsTopLevel(const_cast<HWND>(record)) && !record->hasMenu && record->top
        && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Once the window manager has framed a top-level window, its rectangle is the frame it really
// draws, so that a window placed inside the work area is wholly on the screen. The client
// keeps its size and the frame its place: only the client moves, by what the model was off.
// A window with a menu bar keeps the model, whose margin holds the bar.
void TakeRealFrame(WindowRecord* record)
{
    if (!IsFramedByWindowManager(record))
        return;
    QWindow* handle = record->top->windowHandle();
    if (!handle)
        return;
    // The frame the manager says it draws; without its word, what Qt measures around the
    // window, unless that is nothing: a compositor that draws frames itself has not framed it
    // yet, and a window put in no frame would be placed and fitted as if it had none.
    RECT frame{};
    int left = 0, top = 0, right = 0, bottom = 0;
    if (WindowManagerFrame(handle, &left, &top, &right, &bottom)) {
        frame = RECT{left, top, right, bottom};
    } else {
        const QMargins margins = handle->frameMargins();
        frame = RECT{ToDevice(margins.left()), ToDevice(margins.top()), ToDevice(margins.right()), ToDevice(margins.bottom())};
        if (!frame.left && !frame.top && !frame.right && !frame.bottom)
            return;
    }
    if (frame.left || frame.top || frame.right || frame.bottom) {
        g_framesSeen[record->style & kFrameStyleBits] = frame;
        g_framesAwaited.erase(record->style & kFrameStyleBits);
    }
    if (record->realFrame && SameRect(frame, record->frame))
        return;
    PutInFrame(record, frame);
}

bool FrameSeenBefore(const WindowRecord* record)
{
    return g_framesSeen.count(record->style & kFrameStyleBits) != 0;
}

bool FrameAwaited(const WindowRecord* record)
{
    const auto awaited = g_framesAwaited.find(record->style & kFrameStyleBits);
    return awaited != g_framesAwaited.end() && std::chrono::steady_clock::now() - awaited->second < kFrameAwaitedAtMost;
}

void MarkFrameAwaited(const WindowRecord* record)
{
    if (!FrameSeenBefore(record) && !FrameAwaited(record))
        g_framesAwaited[record->style & kFrameStyleBits] = std::chrono::steady_clock::now();
}

void TakeFrameSeenBefore(WindowRecord* record)
{
    if (record->realFrame || !IsFramedByWindowManager(record))
        return;
    const auto seen = g_framesSeen.find(record->style & kFrameStyleBits);
    if (seen != g_framesSeen.end())
        PutInFrame(record, seen->second);
}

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

// The first window painted, and the pixels sent once the loop next waits: Qt flushes what a
// round of the loop painted before it blocks.
void NoteFirstPaint()
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    NoteStartupPhase("first paint");
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        auto* once = new QObject(dispatcher);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, once, [once] {
            static bool sent = false;
            if (!sent)
                NoteStartupPhase("first paint sent");
            sent = true;
            once->deleteLater();
        });
    }
}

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
        if (StartupPhasesNoted())
            NoteFirstPaint();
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
            const POINT global = ToDevicePoint(event->globalPosition());
            RECT r = window->rect;
            int x = global.x - window->trackOffset.x;
            int y = global.y - window->trackOffset.y;
            MoveWindow(window, x, y, r.right - r.left, r.bottom - r.top, FALSE);
            return;
        }
        const POINT global = ToDevicePoint(event->globalPosition());
        LRESULT hit = SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(global.x, global.y));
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
        const POINT p = ToDevicePoint(event->position());
        return MAKELPARAM(p.x, p.y);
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
        const POINT global = ToDevicePoint(event->globalPosition());
        g_lastPressGlobal = global;
        LRESULT hit = SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(global.x, global.y));
        if (!LiveRecord(window))
            return;
        if (hit == HTTRANSPARENT) {
            event->ignore();
            return;
        }
        if (hit == HTCAPTION) {
            SendMessage(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(global.x, global.y));
            return;
        }
        UINT message = (doubleClick && (window->windowClass->style & CS_DBLCLKS)) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        SendMessage(window, message, MouseFlags(event->buttons(), event->modifiers()), ClientPoint(event));
    }

    WindowRecord* m_record;
};

// ---------------------------------------------------------------------------------------
// The top-level watcher

// Qt can take the window manager's size for a native window without resizing its widget:
// when the manager's answers to several requests come at once, Qt reads only the last, and
// tells the widget nothing when that one repeats the size Qt last told, even though the
// widget has asked for another since (KWin, answering a map and a resize together). The
// widget, and so the window, would keep a size the window does not have, the rest of it
// never painted. The resize Qt left out is delivered as Qt delivers one; asking the manager
// for anything would repeat a request it has answered, or undo one still on its way.
void FollowUnreportedSize(WindowRecord* record, QWindow* handle)
{
    QWidget* top = record->top;
    if (!top || record->geometryPending || record->iconic || record->zoomed || !top->isVisible())
        return;
    const QSize size = handle->geometry().size();
    if (size.isEmpty() || size == top->size())
        return;
    QResizeEvent resize(size, top->size());
    QCoreApplication::sendEvent(handle, &resize);
}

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
            // The native window: whether it is on the screen, and the size Qt holds for it.
            const QEvent::Type type = event->type();
            if (type == QEvent::Expose || type == QEvent::Move)
                FollowUnreportedSize(window, static_cast<QWindow*>(watched));
            if (LiveRecord(window) && type == QEvent::Expose)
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
        case QEvent::WinIdChange:
            // Made, not gone: the id changes to none as the native window is destroyed.
            if (window->top && window->top->internalWinId())
                ShareDefaultColormap(window->top->windowHandle());
            break;
        case QEvent::WindowStateChange:
            if (window->top) {
                Qt::WindowStates state = window->top->windowState();
                window->iconic = state.testFlag(Qt::WindowMinimized);
                window->zoomed = state.testFlag(Qt::WindowMaximized);
            }
            break;
        case QEvent::WindowActivate:
            RaiseInZOrder(window);
            SendMessage(window, WM_ACTIVATE, 1, 0);  // WA_ACTIVE
            break;
        default:
            break;
        }
        return false;
    }

private:
    WindowRecord* m_record;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation and release

void MakeWindowWidgets(WindowRecord* record, DWORD style, bool hasMenu)
{
    EnsureAccessibility();
    const bool topLevel = IsTopLevel(record);
    QWidget* parentWidget = topLevel ? nullptr : record->parent->widget.data();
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
}

void WatchExposure(WindowRecord* record)
{
    if (record->watchingExposure || !record->top)
        return;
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

void ReleaseWindowWidgets(WindowRecord* record)
{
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
}

// ---------------------------------------------------------------------------------------
// Moving by the caption, focus, icons and cursors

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
    const POINT global = g_lastPressGlobal;
    top->tracking = true;
    top->trackOffset = POINT{global.x - top->rect.left, global.y - top->rect.top};
    if (record->widget)
        record->widget->grabMouse();
    if (record != top) {
        record->tracking = true;
        record->trackOffset = top->trackOffset;
    }
}

HWND GetFocus()
{
    for (QWidget* focus = QApplication::focusWidget(); focus; focus = focus->parentWidget()) {
        if (auto* layer = dynamic_cast<LayerWidget*>(focus))
            return LiveRecord(layer->Record());
    }
    return nullptr;
}

HWND WindowOfWidget(QWidget* widget)
{
    if (auto* layer = dynamic_cast<LayerWidget*>(widget))
        return LiveRecord(layer->Record());
    // The frame that holds a window's menu bar above its client area.
    if (!widget || !widget->isWindow())
        return nullptr;
    for (QObject* child : widget->children()) {
        if (auto* layer = dynamic_cast<LayerWidget*>(child)) {
            HWND window = LiveRecord(layer->Record());
            if (window && window->top == widget)
                return window;
        }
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

QWidget* CursorWidget()
{
    return g_cursorWidget.data();
}

HCURSOR SetCursor(HCURSOR cursor)
{
    static HCURSOR current = nullptr;
    const HCURSOR previous = current;
    QCursor shape;
    current = CursorOfHandle(cursor, &shape) ? cursor : nullptr;
    if (QWidget* widget = CursorWidget())
        widget->setCursor(current ? shape : QCursor(Qt::BlankCursor));  // SetCursor(NULL) hides the cursor
    return previous;
}

void ShowTitleIcon(WindowRecord* record)
{
    if (!IsTopLevel(record) || !record->top)
        return;
    // One title-bar icon holding both sizes; the window system picks the one it shows.
    QIcon icon;
    for (HICON each : {record->iconBig, record->iconSmall}) {
        const QIcon sizes = IconToQIcon(each);
        for (const QSize& size : sizes.availableSizes())
            icon.addPixmap(sizes.pixmap(size));
    }
    record->top->setWindowIcon(icon);
}
