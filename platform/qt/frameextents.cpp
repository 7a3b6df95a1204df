// The frame a window manager says it draws around a window, read from the window itself.
//
// Qt measures the frame from the windows around a window until the manager has said what it
// draws. A compositor that draws frames itself (KWin and mutter, with X programs on their
// XWayland) puts none there, so until then Qt's measure is nothing at all, not a frame.
#include "platform/qt/app.h"
#include "platform/qt/x11_internal.h"

#include <QWindow>

#include <cstdlib>
#include <cstring>

bool WindowManagerFrame(QWindow* window, int* left, int* top, int* right, int* bottom)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle())
        return false;
    static const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    const bool told = reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16;
    if (told) {
        std::uint32_t values[4];  // left, right, top, bottom
        std::memcpy(values, xcb_get_property_value(reply), sizeof values);
        *left = static_cast<int>(values[0]);
        *right = static_cast<int>(values[1]);
        *top = static_cast<int>(values[2]);
        *bottom = static_cast<int>(values[3]);
    }
    std::free(reply);
    return told;
}
