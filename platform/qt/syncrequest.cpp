// Answers the window manager's _NET_WM_SYNC_REQUEST even when nothing is left to paint.
//
// A compositing window manager (metacity, mutter) asks before it configures a window and
// shows none of the window's new pixels until the window's sync counter says a frame for
// the new geometry is drawn. Qt sets the counter only as it flushes a paint that follows the
// request and its ConfigureNotify; when a window has already painted at that geometry (it sized
// itself as it painted, before the window manager's configure came back), no paint follows, the
// counter never moves, and the compositor keeps the window as it was: black when it was new,
// the old size when it was resized. A one-pixel repaint after such a configure makes Qt flush
// and answer.
#include "platform/qt/app.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

class SyncAnswerer : public QAbstractNativeEventFilter {
public:
    explicit SyncAnswerer(xcb_connection_t* connection)
        : m_protocols(InternAtom(connection, "WM_PROTOCOLS")), m_syncRequest(InternAtom(connection, "_NET_WM_SYNC_REQUEST"))
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_syncRequest == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->format == 32 && client->type == m_protocols && client->data.data32[0] == m_syncRequest
                && std::find(m_asked.begin(), m_asked.end(), client->window) == m_asked.end())
                m_asked.push_back(client->window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            auto asked = std::find(m_asked.begin(), m_asked.end(), configure->window);
            if (asked == m_asked.end() || configure->event != configure->window)
                break;
            m_asked.erase(asked);
            // After Qt has taken the configure in, which this filter sees first.
            QPointer<QWidget> widget = QWidget::find(static_cast<WId>(configure->window));
            if (widget)
                QTimer::singleShot(0, widget, [widget] {
                    if (widget)
                        widget->update(0, 0, 1, 1);
                });
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    xcb_atom_t m_protocols;
    xcb_atom_t m_syncRequest;
    std::vector<xcb_window_t> m_asked;  // windows asked for a sync whose configure is still to come
};

}  // namespace

void AnswerSyncRequests()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    static SyncAnswerer* s_answerer = nullptr;
    if (s_answerer)
        return;
    s_answerer = new SyncAnswerer(x11->connection());
    qGuiApp->installNativeEventFilter(s_answerer);
}
