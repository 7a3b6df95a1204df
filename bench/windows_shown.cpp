// When a program's windows are all on the screen, as the X server sees it: starts a program
// and reports the milliseconds from its start until a given number of its top-level windows
// (by _NET_WM_PID) have been mapped. Every top-level window is watched from the moment it is
// created, so nothing is polled: the watcher asks about each new window once (to listen for
// its map, and whether it was mapped already) and about each mapped one once (its process); a
// watcher that asked the server about the windows over and over would load the very server
// and cores whose work is being timed. (Their first paints cannot be watched this way: a
// window covered by those opened after it draws no pixel the server could report.)
//
//   windows_shown COUNT PROGRAM [ARGUMENTS...]
//
// Prints "pid N" as soon as the program is started, then "shown MS" once COUNT of its windows
// are mapped, on standard output, and goes on running, asking nothing more (not even about
// windows created later), until the program ends or this watcher is ended. Exits 1 if the
// program ends, or three minutes pass, before that.
#include "bench/xwatch.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

long WindowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmPid)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: windows_shown COUNT PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::atoi(argv[1]));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "windows_shown: no X server\n");
        return 2;
    }
    const xcb_atom_t netWmPid = xwatch::Atom(connection, "_NET_WM_PID");

    // New top-level windows are announced to whoever listens on the root.
    xwatch::ListenForNewWindows(connection);

    const xwatch::Clock::time_point start = xwatch::Clock::now();
    const pid_t child = xwatch::StartAndAnnounce(argv + 2);
    if (child < 0)
        return 2;

    std::set<xcb_window_t> shown;
    bool reported = false;
    bool ended = false;
    // Once the figure is out, the watcher only waits for the program's end.
    const auto reportBy = start + std::chrono::minutes(3);
    while (xcb_generic_event_t* event = xwatch::NextEvent(connection, child, reported ? xwatch::Clock::time_point::max() : reportBy, &ended)) {
        const uint8_t type = event->response_type & 0x7F;
        xcb_window_t mapped = XCB_NONE;
        if (type == XCB_CREATE_NOTIFY && !reported) {
            // A window is created unmapped; its own map is reported to whoever listens on it.
            // One mapped before the watcher listened is found by asking once.
            const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
            const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &structure);
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
            if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                mapped = window;
            std::free(attributes);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->event == map->window)
                mapped = map->window;
        }
        if (mapped != XCB_NONE && !reported && WindowPid(connection, mapped, netWmPid) == child) {
            shown.insert(mapped);
            if (shown.size() >= wanted) {
                const double milliseconds = std::chrono::duration<double, std::milli>(xwatch::Clock::now() - start).count();
                std::printf("shown %.1f\n", milliseconds);
                std::fflush(stdout);
                reported = true;
            }
        }
        std::free(event);
    }
    xwatch::Finish(connection, child, ended);
    if (!reported) {
        std::fprintf(stderr, "windows_shown: %s before %zu windows were shown (%zu were)\n",
            ended ? "the program ended" : "three minutes passed", wanted, shown.size());
        return 1;
    }
    return 0;
}
