// Top-level windows take the screen's default colormap rather than the one Qt makes for its
// windows' visual, even when that visual is the screen's own.
//
// A window manager installs the colormap of the window it focuses. With a colormap of Qt's,
// every focus change among this program's windows uninstalls and installs it again, and the X
// server walks all its windows for each and tells the manager of every window using it: two
// events for each open window at every focus change, which grows with the square of the
// windows a folder opens. The screen's default colormap is installed already, and stays so.
#include "platform/qt/app.h"
#include "platform/qt/x11_internal.h"

#include <QScreen>
#include <QWindow>

#include <map>
#include <utility>

namespace {

// The screen's default colormap when the visual is its own, else XCB_NONE.
xcb_colormap_t DefaultColormapOfVisual(xcb_connection_t* connection, xcb_visualid_t visual)
{
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem; xcb_screen_next(&screen)) {
        if (screen.data->root_visual == visual)
            return screen.data->default_colormap;
    }
    return XCB_NONE;
}

}  // namespace

void ShareDefaultColormap(QWindow* window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Qt gives windows of one format on one screen one visual: asked once for each, as a
    // folder's windows are many and alike, and each question is a round trip.
    static std::map<std::pair<const QScreen*, int>, xcb_colormap_t> s_colormapOfKind;
    const std::pair<const QScreen*, int> kind(window->screen(), window->format().alphaBufferSize());
    auto known = s_colormapOfKind.find(kind);
    if (known == s_colormapOfKind.end()) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        const xcb_colormap_t colormap = attributes ? DefaultColormapOfVisual(connection, attributes->visual) : xcb_colormap_t{XCB_NONE};
        std::free(attributes);
        known = s_colormapOfKind.emplace(kind, colormap).first;
    }
    if (known->second == XCB_NONE)
        return;
    const std::uint32_t colormap = known->second;
    xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, &colormap);
}
