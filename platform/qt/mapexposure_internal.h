// Inside the layer's Qt part: which of the server's exposures a window's map has already
// answered. Platform code and its tests only.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <set>

// Qt answers a window's MapNotify with an expose of the whole window, and then the server's
// Expose events for the same map with another; on X each sends all of the window's pixels. An
// event carries the number of the last request of this program's that the server had carried
// out when it made the event: an Expose with the number of the window's MapNotify was made
// before anything sent in answer to the MapNotify was carried out, so the whole-window paint
// that answers the map reaches the server after it, and covers it.
class MapExposures {
public:
    // Follows every event in the order they come; true for an Expose the map answers.
    bool Answered(const xcb_generic_event_t* event);

private:
    std::uint16_t m_sequence = 0;
    std::set<xcb_window_t> m_mapped;  // mapped, and neither unmapped nor moved or sized, with the number the events now coming carry
};
