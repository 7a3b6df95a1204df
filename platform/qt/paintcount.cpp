// Paint counts for tests that watch the program from another process. They cannot know from
// the screen alone whether a paint is still to come; a count that moves only once the pixels
// are with the X server tells them when to look again.
#include "platform/qt/app.h"
#include "platform/qt/x11_internal.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kCountProperty[] = "_TESSELLA_PAINTS";
constexpr char kCountField[] = "tessellaPaints";

class PaintCounter : public QObject {
public:
    explicit PaintCounter(xcb_connection_t* connection) : m_connection(connection)
    {
        m_atom = InternAtom(connection, kCountProperty);
    }

    // A widget's paint, and an expose that Qt answers from its backing store without one,
    // both send the top-level window's pixels.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        QWindow* top = nullptr;
        // The receiver first: a message posted from another thread is not this thread's to
        // read before its receiver takes it.
        if (object->isWidgetType() && event->type() == QEvent::Paint)
            top = static_cast<QWidget*>(object)->window()->windowHandle();
        else if (object->isWindowType() && event->type() == QEvent::Expose)
            top = static_cast<QWindow*>(object);
        if (top && std::find(m_painted.begin(), m_painted.end(), top) == m_painted.end())
            m_painted.emplace_back(top);
        return false;
    }

    // A paint is flushed to the X server in the same round of the loop that painted it, so
    // by the next round its pixels are on the connection; the count goes after them.
    void Publish()
    {
        if (m_painted.empty() || m_atom == XCB_ATOM_NONE) {
            xcb_flush(m_connection);
            return;
        }
        for (const QPointer<QWindow>& top : m_painted) {
            if (!top || !top->handle())
                continue;
            const std::uint32_t count = top->property(kCountField).toUInt() + 1;
            top->setProperty(kCountField, count);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(top->winId()), m_atom,
                XCB_ATOM_CARDINAL, 32, 1, &count);
        }
        m_painted.clear();
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    std::vector<QPointer<QWindow>> m_painted;
};

PaintCounter* g_counter = nullptr;

}  // namespace

void FlushToWindowSystem()
{
    AnswerUnansweredSyncRequests();
    if (g_counter) {
        g_counter->Publish();
        return;
    }
    if (xcb_connection_t* connection = X11Connection())
        xcb_flush(connection);
}

void PublishPaintCounts()
{
    xcb_connection_t* connection = X11Connection();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!connection || !dispatcher)
        return;
    auto* counter = new PaintCounter(connection);
    g_counter = counter;
    counter->setParent(qGuiApp);
    qGuiApp->installEventFilter(counter);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, counter, [counter] { counter->Publish(); });
}
