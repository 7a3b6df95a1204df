// Inside the layer: what the list box and the combo box's drop-down share. Platform code only.
#pragma once

#include "platform/controls/listbox.h"

#include <QPainter>
#include <QRect>
#include <QStyleOptionSlider>

#include <string>
#include <vector>

struct ListItem {
    std::string text;  // bytes, as given
    LPARAM data = 0;
};

// Where a new string goes in a sorted list: after every item that does not sort after it,
// found by binary search.
std::size_t SortedPosition(const std::vector<ListItem>& items, const char* text);

// The messages both lists answer alike over their items; LB_ERR and CB_ERR are the same.
static_assert(LB_ERR == CB_ERR && LB_OKAY == CB_OKAY);
bool ValidIndex(const std::vector<ListItem>& items, WPARAM index);
// Where LB_ADDSTRING (CB_ADDSTRING) puts a string: at the end, or in a sorted list its place.
std::size_t AddPosition(const std::vector<ListItem>& items, bool sorted, LPARAM text);
// Where LB_INSERTSTRING puts one: an index of -1 is the end; false for an index past it.
bool InsertPosition(const std::vector<ListItem>& items, WPARAM index, std::size_t* position);
// LB_INSERTSTRING (CB_INSERTSTRING) through the list's own insertion at a position.
template <typename State>
LRESULT InsertAt(HWND window, State& state, WPARAM index, LPARAM text, LRESULT (*insert)(HWND, State&, std::size_t, LPARAM))
{
    std::size_t position = 0;
    return InsertPosition(state.items, index, &position) ? insert(window, state, position, text) : LB_ERR;
}
// LB_GETTEXT, LB_GETTEXTLEN, LB_GETITEMDATA and LB_SETITEMDATA (and their CB_ kin).
LRESULT CopyItemText(const std::vector<ListItem>& items, WPARAM index, LPARAM buffer);
LRESULT ItemTextLength(const std::vector<ListItem>& items, WPARAM index);
LRESULT ItemData(const std::vector<ListItem>& items, WPARAM index);
LRESULT SetItemData(std::vector<ListItem>& items, WPARAM index, LPARAM data);

// The item a navigation key (arrows, page keys, Home, End) moves to from `current` in a list of
// `count` items (at least one) showing `rows`; with no item chosen yet (`none`) the arrows
// choose `current` itself. -1 for any other key.
int KeyedItem(UINT key, int current, bool none, int count, int rows);

// The height of one item in the font, when nobody set one.
int DefaultItemHeight(HFONT font);

// Draws the items [first, ...) of a list into `area` of the context, one per `itemHeight`, as
// far as the area goes. Owner-drawn lists ask `owner`'s parent with WM_DRAWITEM (`type`
// ODT_LISTBOX or ODT_COMBOBOX, the item rectangle, ODS_SELECTED and ODS_FOCUS); the text is
// drawn for an item the parent leaves unanswered and for lists that are not owner-drawn.
// The context's colours are the list's (its colour request has been made).
void DrawListItems(HWND owner, UINT type, bool ownerDraw, HDC dc, const RECT& area, int itemHeight,
    const std::vector<ListItem>& items, int first, int selection, int focusItem);
// One item, the same way: for the combo box's selection field (with ODS_COMBOBOXEDIT).
void DrawListItem(HWND owner, UINT type, bool ownerDraw, HDC dc, const RECT& rect, const ListItem* item, int index,
    UINT state);

// The vertical scroll bar of a list at `rect`, showing `rows` whole rows from `top` of
// `count`. The style lays a scroll bar out from its own origin, so the option's rectangle
// starts at (0, 0) and everything here moves it to where the bar is.
class ListScrollBar {
public:
    ListScrollBar(const RECT& rect, int top, int count, int rows, bool enabled);
    bool Enabled() const { return (m_option.state & QStyle::State_Enabled) != 0; }
    void Draw(QPainter& painter) const;
    QStyle::SubControl HitTest(int x, int y) const;
    // Where the thumb starts, in the list's coordinates.
    int ThumbTop() const;
    // The top row a drag of the thumb to `y` asks for; `grab` is where the thumb was held,
    // measured from its top.
    int Drag(int y, int grab) const;

private:
    RECT m_rect;
    QStyleOptionSlider m_option;
};
