// Answers the window manager's _NET_WM_SYNC_REQUEST even when nothing is left to paint.
//
// A compositing window manager (metacity, mutter) asks a window with a sync counter to set
// it once a frame is drawn, and shows none of the window's new pixels until it has. Qt sets
// the counter only as it flushes a paint that follows both the request and a ConfigureNotify.
// A window that has already painted at the geometry the window manager settles on gets no
// ConfigureNotify (nothing changed), or no paint after it: the counter never moves and the
// compositor keeps the window as it was, black when it was new, its old size when it was
// resized. When the loop has nothing left to do, every paint is with the X server, so the
// frame is drawn: a request Qt has not answered by then is answered here.
#include "platform/qt/app.h"
#include "platform/qt/x11_internal.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The atoms the answerer reads, asked for together: one round trip to the server at start-up.
struct SyncAtoms {
    xcb_atom_t protocols;
    xcb_atom_t syncRequest;
    xcb_atom_t counterProperty;
};

SyncAtoms InternSyncAtoms(xcb_connection_t* connection)
{
    const xcb_intern_atom_cookie_t protocols = AskForAtom(connection, "WM_PROTOCOLS");
    const xcb_intern_atom_cookie_t syncRequest = AskForAtom(connection, "_NET_WM_SYNC_REQUEST");
    const xcb_intern_atom_cookie_t counterProperty = AskForAtom(connection, "_NET_WM_SYNC_REQUEST_COUNTER");
    return SyncAtoms{AtomOf(connection, protocols), AtomOf(connection, syncRequest), AtomOf(connection, counterProperty)};
}

std::int64_t ValueOf(xcb_sync_int64_t value)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.hi)) << 32) | value.lo);
}

class SyncAnswerer : public QAbstractNativeEventFilter {
public:
    explicit SyncAnswerer(xcb_connection_t* connection) : SyncAnswerer(connection, InternSyncAtoms(connection)) {}

    SyncAnswerer(xcb_connection_t* connection, const SyncAtoms& atoms)
        : m_connection(connection), m_protocols(atoms.protocols), m_syncRequest(atoms.syncRequest),
          m_counterProperty(atoms.counterProperty)
    {
    }

    // Seen before Qt takes the event in; the answer waits for the loop to run dry.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_syncRequest == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format == 32 && client->type == m_protocols && client->data.data32[0] == m_syncRequest) {
            const std::uint64_t value = (static_cast<std::uint64_t>(client->data.data32[3]) << 32) | client->data.data32[2];
            m_asked[client->window] = static_cast<std::int64_t>(value);
        }
        return false;
    }

    void AnswerWhatQtDidNot()
    {
        if (m_asked.empty())
            return;
        for (const auto& [window, wanted] : m_asked) {
            const xcb_sync_counter_t counter = CounterOf(window);
            if (counter == XCB_NONE)
                continue;
            xcb_sync_query_counter_reply_t* reply =
                xcb_sync_query_counter_reply(m_connection, xcb_sync_query_counter(m_connection, counter), nullptr);
            const bool answered = !reply || ValueOf(reply->counter_value) == wanted;
            std::free(reply);
            if (answered)
                continue;
            const auto value = static_cast<std::uint64_t>(wanted);
            xcb_sync_int64_t set{static_cast<std::int32_t>(value >> 32), static_cast<std::uint32_t>(value)};
            xcb_sync_set_counter(m_connection, counter, set);
        }
        m_asked.clear();
        xcb_flush(m_connection);
    }

private:
    xcb_sync_counter_t CounterOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_counterProperty, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        xcb_sync_counter_t counter = XCB_NONE;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&counter, xcb_get_property_value(reply), sizeof counter);
        std::free(reply);
        return counter;
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_protocols;
    xcb_atom_t m_syncRequest;
    xcb_atom_t m_counterProperty;
    std::map<xcb_window_t, std::int64_t> m_asked;  // the value each window was last asked for
};

SyncAnswerer* s_answerer = nullptr;

}  // namespace

void AnswerUnansweredSyncRequests()
{
    if (s_answerer)
        s_answerer->AnswerWhatQtDidNot();
}

void AnswerSyncRequests()
{
    xcb_connection_t* connection = X11Connection();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (s_answerer || !connection || !dispatcher)
        return;
    s_answerer = new SyncAnswerer(connection);
    qGuiApp->installNativeEventFilter(s_answerer);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, qGuiApp, AnswerUnansweredSyncRequests);
}
