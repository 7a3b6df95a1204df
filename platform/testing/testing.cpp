/*
 * Test helpers that read what a window has painted or what Qt holds for it, and deliver input by
 * sending Qt events to its widgets. A handle is turned into its record, widget or top-level widget
 * on each call, and a failed lookup gives zero, false or no action. Input goes through
 * QApplication::sendEvent, so the handlers have already run when a helper returns and its effects
 * can be checked at once. Callers pass device pixels; conversions to Qt's logical units happen
 * here.
 */
#include "platform/testing/testing.h"

#include "platform/qt/convert_internal.h"
#include "platform/window/keys_internal.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QWindow>

std::uint32_t WindowPixel(HWND window, int x, int y)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return 0;
    // The surface may start away from the client area's corner. With an origin of (100, 0), client
    // x 130 reads column 30, while x 90 becomes -10 and gives 0.
    x -= record->surfaceOrigin.x;
    y -= record->surfaceOrigin.y;
    if (x < 0 || y < 0 || x >= record->surface.width() || y >= record->surface.height())
        return 0;
    // Indexes whole 32-bit pixels, so the surface has to keep a four-byte format.
    return reinterpret_cast<const std::uint32_t*>(record->surface.constScanLine(y))[x];
}

std::uint32_t WindowShownPixel(HWND window, int x, int y)
{
    // A window with a menu bar has its client area below the bar, in the store of the window
    // that holds both.
    QWidget* widget = WindowWidget(window);
    QWidget* top = TopWidget(window);
    // mapTo below needs `top` to be an ancestor of the widget, hence the check that both belong to
    // the same window.
    QBackingStore* store = top && widget && widget->window() == top ? top->backingStore() : nullptr;
    const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (!image || x < 0 || y < 0)
        return 0;
    // The point is already in device pixels but mapTo answers in logical ones, so only the offset
    // is scaled. At ratio 2, with the client area 30 below the top, y 5 reads row 65.
    const QPoint at = QPoint(x, y) + widget->mapTo(top, QPoint(0, 0)) * image->devicePixelRatio();
    if (at.x() >= image->width() || at.y() >= image->height())
        return 0;
    return image->pixel(at);
}

void WindowSurfaceSize(HWND window, int* width, int* height)
{
    WindowRecord* record = LiveRecord(window);
    *width = record ? record->surface.width() : 0;
    *height = record ? record->surface.height() : 0;
}

long long WindowLargestSurfaceForTesting(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? record->largestSurface : 0;
}

void SimulateMouse(HWND window, MouseAction action, int x, int y)
{
    QWidget* widget = WindowWidget(window);
    if (!widget)
        return;
    // The client point is in device pixels; Qt delivers the logical point at its centre.
    const QPointF local = ToLogicalPoint(POINT{x, y});
    const QPointF global = widget->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    switch (action) {
    case MouseAction::Press:
        type = QEvent::MouseButtonPress;
        button = Qt::LeftButton;
        buttons = Qt::LeftButton;
        break;
    case MouseAction::DoubleClick:
        type = QEvent::MouseButtonDblClick;
        button = Qt::LeftButton;
        buttons = Qt::LeftButton;
        break;
    // `buttons` stays empty because Qt reports the state after the event, when the button is
    // already up.
    case MouseAction::Release:
        type = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        break;
    // A move is a drag: the left button counts as held, while `button` stays NoButton since no
    // button caused the event.
    case MouseAction::Move:
        buttons = Qt::LeftButton;
        break;
    }
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void SimulateTyping(HWND window, const std::string& text)
{
    QWidget* widget = WindowWidget(window);
    if (!widget)
        return;
    // Steps through UTF-16 units, so a character beyond U+FFFF arrives as two key pairs. The key
    // code is 0; only the text tells what was typed.
    for (QChar ch : QString::fromUtf8(text.c_str())) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        // Handling the press may destroy the window, so the handle is looked up again before the
        // widget pointer is reused.
        if (!WindowWidget(window))
            return;
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

void SimulateArrowKey(HWND window)
{
    if (QWidget* widget = WindowWidget(window)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }
}

void SimulateCloseBox(HWND window)
{
    if (QWidget* top = TopWidget(window)) {
        QCloseEvent event;
        QApplication::sendEvent(top, &event);
    }
}

// Adding the distance from client corner to frame corner places the client area. With the frame at
// (10, 10), the client area at (12, 40) and a target of (100, 100), all logical, the frame moves
// to (98, 70).
void SimulateWindowManagerMove(HWND window, int x, int y)
{
    // A top-level widget moves by its frame; the client area is asked for.
    if (QWidget* top = TopWidget(window))
        top->move(top->pos() + QPoint(ToLogicalPosition(x), ToLogicalPosition(y)) - top->geometry().topLeft());
}

void SimulateUnreportedWindowManagerResize(HWND window, int width, int height)
{
    QWidget* top = TopWidget(window);
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (!handle)
        return;
    // Qt's own resize stops at the native window; what the layer sends on its own goes on.
    class KeepsQtsResize : public QObject {
    protected:
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Resize && event->spontaneous(); }
    } keep;
    handle->installEventFilter(&keep);
    handle->resize(ToLogicalWindowSize(width), ToLogicalWindowSize(height));
    // The filter must still be installed here, because the native window's resize can be reported
    // through the event queue.
    QCoreApplication::processEvents();
    handle->removeEventFilter(&keep);
}

bool WindowSystemShows(HWND window)
{
    QWidget* top = TopWidget(window);
    QWindow* handle = top ? top->windowHandle() : nullptr;
    return handle && handle->isVisible();
}

void WindowSystemClientSize(HWND window, int* width, int* height)
{
    QWidget* top = TopWidget(window);
    // QWindow's geometry leaves out the window manager's frame.
    QWindow* handle = top ? top->windowHandle() : nullptr;
    *width = handle ? ToDevice(handle->geometry().width()) : 0;
    *height = handle ? ToDevice(handle->geometry().height()) : 0;
}

void SimulateToolbarHover(HWND toolbar, int index, bool enter)
{
    QWidget* widget = WindowWidget(toolbar);
    auto* bar = widget ? widget->findChild<QToolBar*>() : nullptr;
    if (!bar || index < 0 || index >= bar->actions().size())
        return;
    QWidget* button = bar->widgetForAction(bar->actions().at(index));
    if (!button)
        return;
    if (enter) {
        const QPointF inside(button->width() / 2.0, button->height() / 2.0);
        // Qt wants the same point, the button's centre, relative to the button, its window and the
        // screen.
        QEnterEvent event(inside, button->mapTo(button->window(), inside), button->mapToGlobal(inside));
        QApplication::sendEvent(button, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
}

bool WaitCursorShown()
{
    // This is the top of Qt's override stack; a wait cursor beneath another override does not
    // count.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

void SimulateKey(HWND window, UINT virtualKey, bool shift)
{
    QWidget* widget = WindowWidget(window);
    if (!widget)
        return;
    // Qt reports Shift+Tab as a key of its own, Backtab, rather than as Tab with a modifier.
    const int key = (shift && virtualKey == VK_TAB) ? Qt::Key_Backtab : QtKeyFromVirtualKey(virtualKey);
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    const QString text = QString::fromLatin1(TextOfVirtualKey(virtualKey));
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    if (!WindowWidget(window))
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

bool WindowShowsHandCursor(HWND window)
{
    QWidget* widget = WindowWidget(window);
    // Without WA_SetCursor, cursor() would answer with the parent's cursor, so an inherited hand
    // is not counted.
    return widget && widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

bool WindowShowsTitleIcon(HWND window)
{
    QWidget* top = TopWidget(window);
    // Qt falls back to the application's icon when the window has none of its own, so that one
    // counts too.
    return top && !top->windowIcon().isNull();
}
