// Inside the layer's Qt part: the X connection Qt holds, and atoms on it. Platform code only.
#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Qt's connection to the X server; null off X11.
inline xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// An atom asked for, and its answer waited for (XCB_ATOM_NONE when the server gives none):
// several asked for before the first answer is waited for cost one round trip.
inline xcb_intern_atom_cookie_t AskForAtom(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

inline xcb_atom_t AtomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    return AtomOf(connection, AskForAtom(connection, name));
}
