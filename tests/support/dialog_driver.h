// Driving a dialog's controls as a person does: clicks through the window system's mouse
// events, items of list and combo boxes read back as text.
#pragma once

#include "platform/qt/app.h"
#include "platform/controls/listbox.h"
#include "platform/testing/testing.h"

#include <string>
#include <vector>

namespace fixture {

// The items of a list box, or of a combo box's list.
inline std::vector<std::string> Items(HWND control, bool combo = false)
{
    std::vector<std::string> items;
    const LRESULT count = SendMessage(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::string text(static_cast<std::size_t>(SendMessage(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0)) + 1, '\0');
        text.resize(static_cast<std::size_t>(SendMessage(control, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
        items.push_back(text);
    }
    return items;
}

// A left click (or a double click) at client (x, y), and the messages it causes.
inline void Click(HWND window, int x, int y, bool twice = false)
{
    SimulateMouse(window, MouseAction::Press, x, y);
    SimulateMouse(window, MouseAction::Release, x, y);
    if (twice) {
        SimulateMouse(window, MouseAction::DoubleClick, x, y);
        SimulateMouse(window, MouseAction::Release, x, y);
    }
    PumpMessages();
}

inline void ClickButton(HWND dialog, int id)
{
    Click(GetDlgItem(dialog, id), 4, 4);
}

// Clicks the item of a list that has this text, scrolled into view; false when it has none.
inline bool ClickItem(HWND dialog, int list, const std::string& text, bool twice = false)
{
    HWND control = GetDlgItem(dialog, list);
    const std::vector<std::string> items = Items(control);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] != text)
            continue;
        SendMessage(control, LB_SETTOPINDEX, i, 0);
        RECT r{};
        SendMessage(control, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        Click(control, (r.left + r.right) / 2, (r.top + r.bottom) / 2, twice);
        return true;
    }
    return false;
}

}  // namespace fixture
