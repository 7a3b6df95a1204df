// Which of the server's Expose events a window's map has answered: only those made before the
// server read anything more from the program, for the window that was mapped, while it stays
// mapped where and as large as it was.
#include "platform/qt/mapexposure_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr xcb_window_t kWindow = 0x400101;
constexpr xcb_window_t kOther = 0x400106;
constexpr xcb_window_t kRoot = 0x50d;

struct Event {
    std::uint8_t kind;
    xcb_window_t window;
    std::uint16_t sequence;
    xcb_window_t told = 0;  // whom a map or an unmap is told to; the window itself when 0
    bool answered = false;  // what the Expose is expected to be
};

struct Case {
    const char* name;
    std::vector<Event> events;
};

const Case kCases[] = {
    {"the map's exposures, in several rectangles, are answered",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_EXPOSE, kWindow, 7, 0, true}, {XCB_EXPOSE, kWindow, 7, 0, true}}},
    {"an exposure made after something this program sent was read is not",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_EXPOSE, kWindow, 8}}},
    {"nor one after an event made once more had been read, even with the map's number again",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_CONFIGURE_NOTIFY, kOther, 9}, {XCB_EXPOSE, kWindow, 7}}},
    {"nor one of a window the map did not map",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_EXPOSE, kOther, 7}}},
    {"nor one of a window unmapped since",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_UNMAP_NOTIFY, kWindow, 7}, {XCB_EXPOSE, kWindow, 7}}},
    {"nor one of a window moved or sized since, by the same request",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_CONFIGURE_NOTIFY, kWindow, 7}, {XCB_EXPOSE, kWindow, 7}}},
    {"nor one after a map told only to the window's parent",
        {{XCB_MAP_NOTIFY, kWindow, 7, kRoot}, {XCB_EXPOSE, kWindow, 7}}},
    {"nor one that no map came before",
        {{XCB_EXPOSE, kWindow, 0}}},
    {"a map told to the parent too, and events without a number between, leave the map's exposures answered",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_MAP_NOTIFY, kWindow, 7, kRoot}, {XCB_KEYMAP_NOTIFY, 0, 0},
            {XCB_EXPOSE, kWindow, 7, 0, true}}},
    {"two windows the same request mapped are each answered",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_MAP_NOTIFY, kOther, 7}, {XCB_EXPOSE, kOther, 7, 0, true},
            {XCB_EXPOSE, kWindow, 7, 0, true}}},
    {"a window mapped again is answered for its new map alone",
        {{XCB_MAP_NOTIFY, kWindow, 7}, {XCB_UNMAP_NOTIFY, kWindow, 20}, {XCB_MAP_NOTIFY, kWindow, 31},
            {XCB_EXPOSE, kWindow, 31, 0, true}, {XCB_EXPOSE, kWindow, 32}}},
};

xcb_generic_event_t Made(const Event& made)
{
    // An event as xcb hands it on; the kinds below lay out what is read of them.
    xcb_generic_event_t event;
    std::memset(&event, 0, sizeof event);
    switch (made.kind) {
    case XCB_MAP_NOTIFY: {
        auto* map = reinterpret_cast<xcb_map_notify_event_t*>(&event);
        map->window = made.window;
        map->event = made.told ? made.told : made.window;
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(&event);
        unmap->window = made.window;
        unmap->event = made.told ? made.told : made.window;
        break;
    }
    case XCB_EXPOSE: {
        auto* expose = reinterpret_cast<xcb_expose_event_t*>(&event);
        expose->window = made.window;
        expose->width = 100;
        expose->height = 80;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(&event);
        configure->window = configure->event = made.window;
        break;
    }
    default:
        break;
    }
    event.response_type = made.kind;
    if (made.kind != XCB_KEYMAP_NOTIFY)
        event.sequence = made.sequence;
    return event;
}

TEST(MapExposuresTest, OnlyTheExposuresOfAWindowsOwnMapAreAnswered)
{
    for (const Case& tried : kCases) {
        SCOPED_TRACE(tried.name);
        MapExposures exposures;
        for (std::size_t i = 0; i < tried.events.size(); ++i) {
            const xcb_generic_event_t event = Made(tried.events[i]);
            EXPECT_EQ(exposures.Answered(&event), tried.events[i].answered) << "event " << i;
        }
    }
}

// The server sets the top bit of an event another client sent; Qt answers such a map as any.
TEST(MapExposuresTest, AMapAnotherClientSentIsAnsweredAsAny)
{
    MapExposures exposures;
    xcb_generic_event_t map = Made({XCB_MAP_NOTIFY, kWindow, 7});
    map.response_type |= 0x80;
    const xcb_generic_event_t expose = Made({XCB_EXPOSE, kWindow, 7});
    EXPECT_FALSE(exposures.Answered(&map));
    EXPECT_TRUE(exposures.Answered(&expose));
}

}  // namespace
