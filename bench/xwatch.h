// What the benchmarks' X watchers share: starting the program they time, and waiting for the
// X server's next event while noticing the program's end.
#pragma once

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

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

inline xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace xwatch
