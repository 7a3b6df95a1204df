// When a program's picture windows have reached the screen, as the program itself tells the X
// server: starts a program run with TESSELLA_PUBLISH_PAINTS=1, which counts in each top-level
// window's property _TESSELLA_PAINTS the paints whose pixels the server has (set after them),
// and reports the milliseconds from the start until the first window titled with a path has
// painted, and until COUNT of them have. Every new top-level window is listened to from the
// moment it is created; the server tells of each change of the count, so nothing is polled.
//
//   pictures_painted [--box CAPTION] COUNT PROGRAM [ARGUMENTS...]
//
// Prints "pid N" once the program is started, "first MS" and "last MS" on standard output,
// "box MS" when a top-level window captioned CAPTION (a message box) is first mapped,
// and "opened MS" when a caption that counted the pictures ("Opening 7 of 120") goes back to
// what it was, the end of an open that was stopped as of one that was not; then goes on running
// (asking nothing) until the program ends or this watcher is ended. Exits 1 if the program
// ends, or three minutes pass, before the last.
#include "bench/xwatch.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>


int main(int argc, char** argv)
{
    std::string boxCaption;
    if (argc > 2 && std::string(argv[1]) == "--box") {
        boxCaption = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: pictures_painted [--box CAPTION] COUNT PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::atoi(argv[1]));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "pictures_painted: no X server\n");
        return 2;
    }
    const xcb_atom_t paints = xwatch::Atom(connection, "_TESSELLA_PAINTS");
    const xcb_atom_t netWmName = xwatch::Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = xwatch::Atom(connection, "UTF8_STRING");

    xwatch::ListenForNewWindows(connection);

    const xwatch::Clock::time_point start = xwatch::Clock::now();
    const pid_t child = xwatch::StartAndAnnounce(argv + 2);
    if (child < 0)
        return 2;

    auto report = [&](const char* what) {
        std::printf("%s %.1f\n", what, std::chrono::duration<double, std::milli>(xwatch::Clock::now() - start).count());
        std::fflush(stdout);
    };
    std::set<xcb_window_t> painted;
    std::map<xcb_window_t, bool> counting;  // windows whose caption counts pictures
    bool done = false;
    bool boxShown = false;
    bool ended = false;
    const auto reportBy = start + std::chrono::minutes(3);
    while (xcb_generic_event_t* event = xwatch::NextEvent(connection, child, done ? xwatch::Clock::time_point::max() : reportBy, &ended)) {
        const uint8_t type = event->response_type & 0x7F;
        xcb_window_t paintedNow = XCB_NONE;
        if (type == XCB_CREATE_NOTIFY) {
            // A window's own properties are reported to whoever listens on it, from then on;
            // one that painted before the watcher listened is found by asking once.
            const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
            // Its own map too, which a window manager that frames it reports to the frame only.
            const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &properties);
            if (!xwatch::Title(connection, window, paints, XCB_ATOM_CARDINAL).empty())
                paintedNow = window;
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!boxShown && !boxCaption.empty() && map->window == map->event
                && (xwatch::Title(connection, map->window, netWmName, utf8) == boxCaption
                    || xwatch::Title(connection, map->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == boxCaption)) {
                boxShown = true;
                report("box");
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->atom == netWmName) {
                const bool counts = xwatch::Title(connection, change->window, netWmName, utf8).rfind("Opening ", 0) == 0;
                if (counting[change->window] && !counts)
                    report("opened");
                counting[change->window] = counts;
            }
            if (change->atom == paints && change->state == XCB_PROPERTY_NEW_VALUE)
                paintedNow = change->window;
        }
        // Only a picture window's first paint counts; its title is its picture's path.
        if (paintedNow != XCB_NONE && !done && !painted.count(paintedNow)
            && xwatch::Title(connection, paintedNow, netWmName, utf8).rfind('/', 0) == 0) {
            painted.insert(paintedNow);
            if (painted.size() == 1)
                report("first");
            if (painted.size() >= wanted) {
                report("last");
                done = true;
            }
        }
        std::free(event);
    }
    xwatch::Finish(connection, child, ended);
    if (!done) {
        std::fprintf(stderr, "pictures_painted: %s before %zu pictures were painted (%zu were)\n",
            ended ? "the program ended" : "three minutes passed", wanted, painted.size());
        return 1;
    }
    return 0;
}
