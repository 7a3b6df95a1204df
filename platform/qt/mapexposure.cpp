// A top-level window's pixels are sent once as it is mapped, not twice. For a folder of photos
// the second copy of every new window kept the X server busy while the window manager, framing
// the next window, waited on it.
#include "platform/qt/app.h"
#include "platform/qt/mapexposure_internal.h"
#include "platform/qt/x11_internal.h"

#include <QAbstractNativeEventFilter>

bool MapExposures::Answered(const xcb_generic_event_t* event)
{
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_KEYMAP_NOTIFY)  // the one event without a sequence number
        return false;
    // An event with another number was made once the server had carried out more of this
    // program's requests: exposures from then on may come after the map's paint.
    if (event->sequence != m_sequence)
        m_mapped.clear();
    m_sequence = event->sequence;
    switch (kind) {
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Told to the window itself, not to a parent that watches its children.
        if (map->event == map->window)
            m_mapped.insert(map->window);
        return false;
    }
    case XCB_UNMAP_NOTIFY:
        m_mapped.erase(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        return false;
    case XCB_CONFIGURE_NOTIFY:
        // Moved or sized since the map: what its paint covered is not known.
        m_mapped.erase(reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window);
        return false;
    case XCB_EXPOSE:
        return m_mapped.count(reinterpret_cast<const xcb_expose_event_t*>(event)->window) != 0;
    default:
        return false;
    }
}

namespace {

class MapExposureFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        return type == "xcb_generic_event_t" && m_exposures.Answered(static_cast<const xcb_generic_event_t*>(message));
    }

private:
    MapExposures m_exposures;
};

}  // namespace

void AnswerMapExposuresOnce()
{
    static MapExposureFilter* s_filter = nullptr;
    if (s_filter || !X11Connection())
        return;
    s_filter = new MapExposureFilter;
    qGuiApp->installNativeEventFilter(s_filter);
}
