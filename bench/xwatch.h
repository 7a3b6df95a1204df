// What the benchmarks' X watchers share: starting the program they time, and waiting for the
// X server's next event while noticing the program's end.
#pragma once

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xwatch {

using Clock = std::chrono::steady_clock;

// Starts argv[0] with its output sent nowhere (only the watcher's figures go to standard
// output), in a session of its own so that it can be ended with all it started.
inline pid_t StartProgram(char** argv)
{
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    return child;
}

// The server's next event (the caller frees it), or null once the program has ended (*ended
// set), the connection has failed, or the deadline has passed.
inline xcb_generic_event_t* NextEvent(xcb_connection_t* connection, pid_t child, Clock::time_point deadline, bool* ended)
{
    pollfd connectionFd{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            return event;
        *ended = waitpid(child, nullptr, WNOHANG) == child;
        if (*ended || xcb_connection_has_error(connection))
            return nullptr;
        poll(&connectionFd, 1, 100);
    }
    return nullptr;
}

// Asks the server to tell this connection of every new top-level window.
inline void ListenForNewWindows(xcb_connection_t* connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

// StartProgram, then "pid N" on standard output; -1 when it could not be started.
inline pid_t StartAndAnnounce(char** argv)
{
    const pid_t child = StartProgram(argv);
    if (child < 0) {
        std::perror("fork");
        return child;
    }
    std::printf("pid %d\n", static_cast<int>(child));
    std::fflush(stdout);
    return child;
}

// Ends the program and all it started, unless it has ended by itself, then the connection.
inline void Finish(xcb_connection_t* connection, pid_t child, bool ended)
{
    if (!ended) {
        kill(-child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    xcb_disconnect(connection);
}

// A text property of a window (its title, with _NET_WM_NAME and UTF8_STRING); empty if none.
inline std::string Title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    std::string title;
    if (reply) {
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return title;
}

inline xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace xwatch
