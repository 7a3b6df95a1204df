// Time to first paint, as the X server sees it: starts a program and reports the milliseconds
// from its start until the drawing into its window of the given title has reached across the
// whole window: a first small drawing (a corner, a bar) is not the window painted. The window
// is watched with the X Damage extension from the moment it is created, so nothing is polled
// and the window manager's frame does not count. A window created without a background (as Qt
// creates them) is damaged only by the program's own drawing.
//
//   first_paint [--pid] TITLE PROGRAM [ARGUMENTS...]
//
// With --pid it first prints "pid N", the program's process, for a caller that watches it.
// Prints the milliseconds on standard output; exits 1 if the program ends, or a minute passes,
// before such a paint. The program is ended with SIGTERM afterwards; what it prints is dropped.
#include "bench/xwatch.h"

#include <xcb/damage.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const bool tellPid = argc > 1 && std::string(argv[1]) == "--pid";
    if (tellPid) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_paint [--pid] TITLE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "first_paint: no X server\n");
        return 2;
    }
    xcb_damage_query_version_reply_t* version =
        xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr);
    if (!version) {
        std::fprintf(stderr, "first_paint: the X server has no Damage extension\n");
        return 2;
    }
    std::free(version);
    const xcb_atom_t netName = xwatch::Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = xwatch::Atom(connection, "UTF8_STRING");

    // New top-level windows are announced to whoever listens on the root.
    xwatch::ListenForNewWindows(connection);
    const uint8_t damageEvent = xcb_get_extension_data(connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;

    const xwatch::Clock::time_point start = xwatch::Clock::now();
    const pid_t child = tellPid ? xwatch::StartAndAnnounce(argv + 2) : xwatch::StartProgram(argv + 2);
    if (child < 0) {
        std::perror("fork");
        return 2;
    }

    double milliseconds = -1;
    bool ended = false;
    const xwatch::Clock::time_point deadline = start + std::chrono::minutes(1);
    while (milliseconds < 0) {
        xcb_generic_event_t* event = xwatch::NextEvent(connection, child, deadline, &ended);
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // Reported each time the box around all drawing so far grows.
            xcb_damage_create(connection, xcb_generate_id(connection), created->window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
            xcb_flush(connection);
        } else if (type == damageEvent) {
            const xwatch::Clock::time_point at = xwatch::Clock::now();
            const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            const bool whole = damaged->area.x <= 0 && damaged->area.y <= 0
                && damaged->area.x + damaged->area.width >= damaged->geometry.width
                && damaged->area.y + damaged->area.height >= damaged->geometry.height;
            if (whole && (xwatch::Title(connection, damaged->drawable, netName, utf8) == wanted
                || xwatch::Title(connection, damaged->drawable, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == wanted))
                milliseconds = std::chrono::duration<double, std::milli>(at - start).count();
        }
        std::free(event);
    }
    xwatch::Finish(connection, child, ended);
    if (milliseconds < 0) {
        std::fprintf(stderr, "first_paint: %s before a window named \"%s\" painted\n",
            ended ? "the program ended" : "a minute passed", wanted.c_str());
        return 1;
    }
    std::printf("%.1f\n", milliseconds);
    std::fflush(stdout);
    return 0;
}
