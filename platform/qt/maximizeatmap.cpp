// A window that sizes itself as it paints is mapped without the maximize function, which it
// takes back once on the screen.
//
// mutter (GNOME) maximizes a new window that takes most of the work area as it maps it, if the
// window can be maximized. A picture window fitted to the screen is such a window; it then
// sizes itself to its picture as it paints, and mutter, to let it, first restores it to a size
// of its own: the window is seen at three sizes before it keeps the fourth.
#include "platform/qt/app.h"
#include "platform/qt/x11_internal.h"

#include <QVariant>
#include <QWindow>

#include <cstdint>
#include <map>
#include <utility>
#include <cstdlib>
#include <cstring>

namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr int kMotifFields = 5;
constexpr std::uint32_t kMotifFunctionsGiven = 1;
constexpr std::uint32_t kMotifAllFunctions = 1;  // all but those also listed
constexpr std::uint32_t kMotifMaximize = 16;
constexpr char kWithheld[] = "tessella_motif_hints_before_map";

xcb_atom_t MotifHintsAtom(xcb_connection_t* connection)
{
    static const xcb_atom_t atom = InternAtom(connection, "_MOTIF_WM_HINTS");
    return atom;
}

void WriteMotifHints(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom, const std::uint32_t* hints)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom, atom, 32, kMotifFields, hints);
}

}  // namespace

void WithholdMaximizeAtMap(QWindow* window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle() || window->property(kWithheld).isValid())
        return;
    const xcb_atom_t atom = MotifHintsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Qt writes the hints from the window's flags and whether its size is fixed: read once for
    // each, as a folder's windows are many and alike, and each read is a round trip.
    static std::map<std::pair<int, bool>, QByteArray> s_hintsOfFlags;
    const std::pair<int, bool> flags(static_cast<int>(window->flags()), window->minimumSize() == window->maximumSize());
    auto known = s_hintsOfFlags.find(flags);
    if (known == s_hintsOfFlags.end()) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, atom, atom, 0, kMotifFields), nullptr);
        const bool told = reply && reply->format == 32 && xcb_get_property_value_length(reply) == static_cast<int>(kMotifFields * sizeof(std::uint32_t));
        known = s_hintsOfFlags.emplace(flags, told ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), kMotifFields * sizeof(std::uint32_t)) : QByteArray()).first;
        std::free(reply);
    }
    // Without the property, or with it and no functions given, every function is allowed.
    const QByteArray before = known->second;
    std::uint32_t hints[kMotifFields] = {};
    if (!before.isEmpty())
        std::memcpy(hints, before.constData(), sizeof hints);
    if (!(hints[0] & kMotifFunctionsGiven)) {
        hints[0] |= kMotifFunctionsGiven;
        hints[1] = kMotifAllFunctions | kMotifMaximize;
    } else if (hints[1] & kMotifAllFunctions) {
        hints[1] |= kMotifMaximize;
    } else if (hints[1] & kMotifMaximize) {
        hints[1] &= ~kMotifMaximize;
    } else {
        return;  // it cannot be maximized anyway
    }
    WriteMotifHints(connection, id, atom, hints);
    window->setProperty(kWithheld, before);
}

void GiveBackMaximize(QWindow* window)
{
    if (!window || !window->property(kWithheld).isValid())
        return;
    const QByteArray before = window->property(kWithheld).toByteArray();
    window->setProperty(kWithheld, QVariant());
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->handle())
        return;
    const xcb_atom_t atom = MotifHintsAtom(connection);
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (before.size() == static_cast<int>(kMotifFields * sizeof(std::uint32_t))) {
        std::uint32_t hints[kMotifFields];
        std::memcpy(hints, before.constData(), sizeof hints);
        WriteMotifHints(connection, id, atom, hints);
    } else {
        xcb_delete_property(connection, id, atom);
    }
}
