// The list box "listbox": a single-selection list of strings with a vertical scroll bar,
// painted through Qt's style engine like the other controls.
//
// Index:
//   shared       - sorted insertion, item drawing, the scroll bar (also the combo box's)
//   geometry     - frame, item area, scroll bar, whole rows
//   input        - clicks and drags on items and on the scroll bar, keys, the wheel
//   procedure    - the LB_ messages
#include "platform/controls/list_internal.h"

#include "platform/base/rect_internal.h"
#include "platform/controls/control_internal.h"
#include "platform/gdi/paint_internal.h"
#include "platform/window/accessibility.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Shared

namespace {

// Byte order with ASCII capitals folded to small letters, so "Beta" and "beta" compare equal. The
// result is negative, zero or positive like strcmp's.
int CompareText(const std::string& a, const char* b)
{
    // Read as unsigned, so bytes from 0x80 up sort after the ASCII letters instead of turning
    // negative.
    const auto* left = reinterpret_cast<const unsigned char*>(a.c_str());
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    for (;; ++left, ++right) {
        int l = *left >= 'A' && *left <= 'Z' ? *left + 32 : *left;
        int r = *right >= 'A' && *right <= 'Z' ? *right + 32 : *right;
        // Equal bytes end the loop only at the terminator. A shorter string stops at its own
        // terminator against a nonzero byte, so "ab" sorts before "abc" and neither pointer runs
        // past its end.
        if (l != r || !l)
            return l - r;
    }
}

// Draws the background only for a selected item. Otherwise the list's own fill shows through and
// the text takes the context's colour, which is how a colour set by the parent reaches the items.
void DrawItemText(HDC dc, const RECT& rect, const ListItem& item, bool selected)
{
    SurfacePainter painter(dc);
    if (!painter.isActive())
        return;
    const QPalette palette = ControlPalette();
    if (selected)
        painter->fillRect(ToQRect(rect), palette.color(QPalette::Active, QPalette::Highlight));
    painter->setPen(selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : QColorFromColorRef(dc->textColor));
    // The text starts two pixels in from the left and stays on one line. The caller's clip cuts
    // what is too long.
    painter->drawText(ToQRect(rect).adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        TextFromBytes(item.text.c_str(), static_cast<int>(item.text.size())));
}

void DrawFocus(HDC dc, const RECT& rect)
{
    SurfacePainter painter(dc);
    if (!painter.isActive())
        return;
    QStyleOptionFocusRect focus;
    focus.rect = ToQRect(rect);
    // Some Qt styles leave the focus frame out unless this state says that the focus is shown for
    // the keyboard.
    focus.state = QStyle::State_KeyboardFocusChange;
    focus.palette = ControlPalette();
    ControlStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter.painter(), nullptr);
}

}  // namespace

namespace {

// Counts the comparisons of all sorted insertions, so that their cost can be measured. Relaxed
// order is enough because no other data depends on the counter.
std::atomic<long long> g_sortComparisons{0};

}  // namespace

std::size_t SortedPosition(const std::vector<ListItem>& items, const char* text)
{
    // upper_bound finds the first item that sorts after the text, so an equal string goes behind
    // those already there. Adding "BETA" to "Alpha", "beta", "Beta", "gamma" gives position 3. The
    // items must already be in CompareText's order.
    auto at = std::upper_bound(items.begin(), items.end(), text, [](const char* wanted, const ListItem& item) {
        g_sortComparisons.fetch_add(1, std::memory_order_relaxed);
        return CompareText(item.text, wanted) > 0;
    });
    return static_cast<std::size_t>(at - items.begin());
}

// The count covers the whole process and is not reset here, so a measurement takes the difference
// of two readings.
long long SortedListComparisonsForTesting()
{
    return g_sortComparisons.load(std::memory_order_relaxed);
}

bool ValidIndex(const std::vector<ListItem>& items, WPARAM index)
{
    // The index is unsigned, so a -1 sent as WPARAM becomes a huge number and fails this one test.
    // In an empty list no index is valid.
    return static_cast<std::size_t>(index) < items.size();
}

std::size_t AddPosition(const std::vector<ListItem>& items, bool sorted, LPARAM text)
{
    // A null text is placed as an empty string, in step with Insert, which stores it as one.
    return sorted ? SortedPosition(items, text ? reinterpret_cast<const char*>(text) : "") : items.size();
}

bool InsertPosition(const std::vector<ListItem>& items, WPARAM index, std::size_t* position)
{
    // Made signed so that a -1 sent as WPARAM is negative again. With three items, -1 and 3 both
    // give position 3, and 4 is refused with the output left untouched.
    const auto at = static_cast<std::intptr_t>(index);
    if (at > static_cast<std::intptr_t>(items.size()))
        return false;
    *position = at < 0 ? items.size() : static_cast<std::size_t>(at);
    return true;
}

// The message carries no buffer size, so the caller must provide the length from ItemTextLength
// plus one byte for the terminator.
LRESULT CopyItemText(const std::vector<ListItem>& items, WPARAM index, LPARAM buffer)
{
    if (!ValidIndex(items, index) || !buffer)
        return LB_ERR;
    const std::string& text = items[index].text;
    std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    // The length returned leaves out the terminator that was copied.
    return static_cast<LRESULT>(text.size());
}

LRESULT ItemTextLength(const std::vector<ListItem>& items, WPARAM index)
{
    return ValidIndex(items, index) ? static_cast<LRESULT>(items[index].text.size()) : LB_ERR;
}

LRESULT ItemData(const std::vector<ListItem>& items, WPARAM index)
{
    // Stored data equal to LB_ERR looks the same as a bad index, so callers that store such values
    // must check the index themselves.
    return ValidIndex(items, index) ? items[index].data : LB_ERR;
}

LRESULT SetItemData(std::vector<ListItem>& items, WPARAM index, LPARAM data)
{
    if (!ValidIndex(items, index))
        return LB_ERR;
    items[index].data = data;
    return LB_OKAY;
}

int KeyedItem(UINT key, int current, bool none, int count, int rows)
{
    int index = current;
    switch (key) {
    case VK_UP:
        index = none ? current : current - 1;
        break;
    case VK_DOWN:
        index = none ? current : current + 1;
        break;
    case VK_PRIOR:
        // A page is one row less than the list shows, so one row stays in view as context. With
        // five rows, Page Down from item 4 goes to item 8.
        index = current - (rows - 1);
        break;
    case VK_NEXT:
        index = current + (rows - 1);
        break;
    case VK_HOME:
        index = 0;
        break;
    case VK_END:
        index = count - 1;
        break;
    default:
        return -1;
    }
    // Keeps a step past either end on the first or last item, so Up on item 0 stays at 0 and
    // cannot be mistaken for the -1 of an unhandled key. The clamp needs a count of at least one.
    return std::clamp(index, 0, count - 1);
}

int DefaultItemHeight(HFONT font)
{
    // Never less than one, because LayoutOf divides by the item height.
    return std::max(QFontMetrics(QFontFromHandle(font ? font : DefaultGuiFont())).height(), 1);
}

// Offers the item to the parent first if the list is owner-drawn, then falls back to the plain
// text. The clip and colours are put back at the end, so what a parent sets for one item does not
// carry over to the next.
void DrawListItem(HWND owner, UINT type, bool ownerDraw, HDC dc, const RECT& rect, const ListItem* item, int index, UINT state)
{
    const RECT savedClip = dc->clip;
    const COLORREF savedText = dc->textColor;
    const COLORREF savedBack = dc->backColor;
    // The clip is kept in device coordinates and the rectangle in the context's own, so the origin
    // is added. With an origin of y = 20, a row at 16 to 32 is clipped to 36 to 52.
    dc->clip = Intersect(savedClip, RECT{rect.left + dc->origin.x, rect.top + dc->origin.y, rect.right + dc->origin.x,
                                        rect.bottom + dc->origin.y});
    bool drawn = false;
    if (ownerDraw) {
        // This lives on the stack and is valid only during the SendMessage below, so the parent
        // must not keep the pointer.
        DRAWITEMSTRUCT draw{};
        draw.CtlType = type;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID(owner));
        draw.itemID = static_cast<UINT>(index);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = state;
        draw.hwndItem = owner;
        draw.hDC = dc;
        draw.rcItem = rect;
        draw.itemData = item ? static_cast<DWORD_PTR>(item->data) : 0;
        if (HWND parent = GetParent(owner))
            drawn = SendMessage(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw)) != 0;
    }
    if (!drawn && item) {
        DrawItemText(dc, rect, *item, (state & ODS_SELECTED) != 0);
        if (state & ODS_FOCUS)
            DrawFocus(dc, rect);
    }
    dc->clip = savedClip;
    dc->textColor = savedText;
    dc->backColor = savedBack;
}

void DrawListItems(HWND owner, UINT type, bool ownerDraw, HDC dc, const RECT& area, int itemHeight,
    const std::vector<ListItem>& items, int first, int selection, int focusItem)
{
    const int count = static_cast<int>(items.size());
    // Goes on while a row starts inside the area, so the last one may be cut off. An area 50 high
    // with rows of 16 draws four rows, at 0, 16, 32 and 48, although only three fit whole.
    for (int index = std::max(first, 0), y = area.top; index < count && y < area.bottom; ++index, y += itemHeight) {
        UINT state = (index == selection ? ODS_SELECTED : 0) | (index == focusItem ? ODS_FOCUS : 0);
        DrawListItem(owner, type, ownerDraw, dc, RECT{area.left, y, area.right, y + itemHeight}, &items[static_cast<std::size_t>(index)],
            index, state);
    }
}

ListScrollBar::ListScrollBar(const RECT& rect, int top, int count, int rows, bool enabled) : m_rect(rect)
{
    m_option.rect = QRect(0, 0, rect.right - rect.left, rect.bottom - rect.top);
    m_option.orientation = Qt::Vertical;
    m_option.minimum = 0;
    // The highest top row is the one that puts the last item on the last row. Twenty items with
    // six rows give 14, which shows items 14 to 19. A list that fits gives 0.
    m_option.maximum = std::max(count - rows, 0);
    m_option.pageStep = std::max(rows, 1);
    m_option.singleStep = 1;
    // Position and value are set together, so the thumb is laid out where the list really is.
    m_option.sliderPosition = m_option.sliderValue = std::clamp(top, 0, m_option.maximum);
    m_option.subControls = QStyle::SC_All;
    m_option.palette = ControlPalette();
    m_option.state = QStyle::State_None;
    // With nothing to scroll the bar is disabled even in an enabled list. This is the state shown
    // under LBS_DISABLENOSCROLL.
    if (enabled && m_option.maximum > 0)
        m_option.state |= QStyle::State_Enabled;
}

void ListScrollBar::Draw(QPainter& painter) const
{
    painter.save();
    painter.translate(m_rect.left, m_rect.top);
    ControlStyle()->drawComplexControl(QStyle::CC_ScrollBar, &m_option, &painter, nullptr);
    painter.restore();
}

QStyle::SubControl ListScrollBar::HitTest(int x, int y) const
{
    // The point is moved to the option's origin, so x and y are in the list's client coordinates,
    // like those of the mouse messages.
    return ControlStyle()->hitTestComplexControl(QStyle::CC_ScrollBar, &m_option, QPoint(x - m_rect.left, y - m_rect.top), nullptr);
}

int ListScrollBar::ThumbTop() const
{
    return m_rect.top + ControlStyle()->subControlRect(QStyle::CC_ScrollBar, &m_option, QStyle::SC_ScrollBarSlider, nullptr).top();
}

// Turns the wanted thumb position into a share of the free groove. With the bar at 2, the groove
// from 17, 60 free pixels and a maximum of 14, a drag to y = 64 held 15 down the thumb gives 64 -
// 2 - 15 - 17 = 30, half way, so row 7.
int ListScrollBar::Drag(int y, int grab) const
{
    QStyle* style = ControlStyle();
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &m_option, QStyle::SC_ScrollBarGroove, nullptr);
    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &m_option, QStyle::SC_ScrollBarSlider, nullptr);
    const int span = groove.height() - slider.height();
    // A thumb that fills the groove has nowhere to go. Keeping the current row also avoids scaling
    // by an empty span.
    if (span <= 0)
        return m_option.sliderPosition;
    const int at = std::clamp(y - m_rect.top - grab - groove.top(), 0, span);
    return QStyle::sliderValueFromPosition(m_option.minimum, m_option.maximum, at, span);
}

// ---------------------------------------------------------------------------------------
// Geometry

namespace {

struct ListBoxState {
    HFONT font = nullptr;
    std::vector<ListItem> items;
    // -1 stands for no selection. The caret keeps its place then, so the keyboard has somewhere to
    // start from.
    int selection = -1;
    int caret = 0;       // the item with the focus rectangle
    int top = 0;         // the first item shown
    int itemHeight = 0;  // 0: the font's
    bool tracking = false;  // the button went down on an item
    // The item the last click chose, while the items stay as they were: that click may have
    // scrolled the list, so the double-click that follows acts on this one, not the one that
    // has moved under the pointer.
    int clicked = -1;
    int notified = -1;      // the selection the parent last heard of during a drag
    bool draggingThumb = false;
    // How far below the thumb's top it was pressed, so that the thumb does not jump to the pointer
    // when a drag starts.
    int thumbGrab = 0;
    int wheelRest = 0;      // eighths of a degree not yet scrolled
};

ControlStates<ListBoxState> g_lists;

// Worked out afresh from the window and its state whenever it is needed and not stored, so a
// change of size, font, style or item count needs no update here.
struct Layout {
    RECT items{};      // where items are drawn
    RECT scrollBar{};  // empty without one
    int itemHeight = 1;
    int rows = 1;      // whole rows that fit, at least one
    int frame = 0;
};

// The frame is drawn inside the client area by Paint, so LayoutOf takes its width off each side. A
// client edge takes precedence over a plain border.
int FrameWidth(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return 0;
    if (record->exStyle & WS_EX_CLIENTEDGE)
        return 2;
    return (record->style & WS_BORDER) ? 1 : 0;
}

Layout LayoutOf(HWND window, const ListBoxState& state)
{
    Layout layout;
    const RECT client = ClientOf(window);
    layout.frame = FrameWidth(window);
    RECT inner{client.left + layout.frame, client.top + layout.frame, client.right - layout.frame, client.bottom - layout.frame};
    layout.itemHeight = state.itemHeight > 0 ? state.itemHeight : DefaultItemHeight(state.font);
    // Partly visible rows do not count. A client height of 100 with a frame of 2 leaves 96, which
    // is six rows of 16. The minimum of one keeps paging and scrolling meaningful in a window
    // lower than a row.
    layout.rows = std::max<int>((inner.bottom - inner.top) / layout.itemHeight, 1);
    const DWORD style = static_cast<DWORD>(GetWindowStyle(window));
    const bool needed = static_cast<int>(state.items.size()) > layout.rows;
    // Without WS_VSCROLL there is no bar, however long the list. With it the bar appears only when
    // items overflow, unless LBS_DISABLENOSCROLL keeps it there.
    if ((style & WS_VSCROLL) && (needed || (style & LBS_DISABLENOSCROLL))) {
        // In a very narrow list the bar takes the whole inner width and no more, so the item area
        // shrinks to nothing but does not turn inside out.
        const int width = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), inner.right - inner.left);
        layout.scrollBar = RECT{inner.right - width, inner.top, inner.right, inner.bottom};
        inner.right -= width;
    }
    layout.items = inner;
    return layout;
}

int MaxTop(const ListBoxState& state, const Layout& layout)
{
    return std::max(static_cast<int>(state.items.size()) - layout.rows, 0);
}

bool Notifies(HWND window)
{
    return (GetWindowStyle(window) & LBS_NOTIFY) != 0;
}

// The parent's handler runs before this returns and may refill or destroy the list. Callers
// therefore finish their changes to the state first and check the window again before going on.
void Notify(HWND window, UINT code)
{
    if (!Notifies(window))
        return;
    // The control's id is the low word and the code the high one, so code 1 from control 100
    // arrives as 0x00010064.
    if (HWND parent = GetParent(window))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), static_cast<int>(code)), reinterpret_cast<LPARAM>(window));
}

void SetTop(HWND window, ListBoxState& state, int top)
{
    // Callers may pass a row outside the range, such as top - 1 at the start of the list. The
    // clamp here is what keeps it valid.
    top = std::clamp(top, 0, MaxTop(state, LayoutOf(window, state)));
    if (top != state.top) {
        state.top = top;
        InvalidateRect(window, nullptr, FALSE);
    }
}

// Scrolls no further than it must. With five rows from item 0, item 7 moves the top to 3 and
// becomes the last whole row.
void ScrollIntoView(HWND window, ListBoxState& state, int index)
{
    const Layout layout = LayoutOf(window, state);
    if (index < state.top)
        SetTop(window, state, index);
    else if (index >= state.top + layout.rows)
        SetTop(window, state, index - layout.rows + 1);
}

// Changes the selection, tells accessibility clients and brings the item into view, but does not
// notify the parent. The input handlers send LBN_SELCHANGE themselves, so a selection set by
// LB_SETCURSEL stays silent.
void Select(HWND window, ListBoxState& state, int index)
{
    if (index != state.selection || index != state.caret) {
        const bool changed = index != state.selection;
        state.selection = index;
        if (index >= 0)
            state.caret = index;
        InvalidateRect(window, nullptr, FALSE);
        if (changed && index >= 0) {
            // Accessible children are numbered from 1, since 0 is CHILDID_SELF, the list itself.
            // Item 0 is therefore child 1.
            NotifyWinEvent(EVENT_OBJECT_SELECTION, window, OBJID_CLIENT, index + 1);
            if (GetFocus() == window)
                NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, index + 1);
        }
    }
    // Done even when the selection did not change, so choosing the selected item again brings it
    // back after it was scrolled away.
    if (index >= 0)
        ScrollIntoView(window, state, index);
}

// Paints from back to front: the background, the items, the scroll bar and last the frame. The
// colour request comes first because the items draw with the colours it leaves in the context.
void Paint(HWND window)
{
    ListBoxState& state = g_lists[window];
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const RECT client = ClientOf(window);
    const Layout layout = LayoutOf(window, state);
    // The window may have grown or the items may have become taller or shorter since the top row
    // was set, so it is brought back into range before it is used.
    state.top = std::clamp(state.top, 0, MaxTop(state, layout));
    const bool enabled = IsWindowEnabled(window) != FALSE;
    HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORLISTBOX, state.font);
    if (!brush)
        brush = WindowBrush();
    // Set after the parent has been asked, so a disabled list is grey whatever text colour the
    // parent chose.
    if (!enabled)
        SetTextColor(dc, GrayTextColor());
    FillWithControlBrush(dc, client, brush);
    const bool focused = GetFocus() == window;
    DrawListItems(window, ODT_LISTBOX, (GetWindowStyle(window) & LBS_OWNERDRAWFIXED) != 0, dc, layout.items, layout.itemHeight,
        state.items, state.top, state.selection, focused ? state.caret : -1);
    // An empty list with the focus shows the focus on its first row, as Windows does.
    if (focused && state.items.empty()) {
        const RECT first{layout.items.left, layout.items.top, layout.items.right, layout.items.top + layout.itemHeight};
        DrawListItem(window, ODT_LISTBOX, false, dc, first, nullptr, 0, ODS_FOCUS);
    }
    // Opened only now, because drawing the items opens painters of its own on the same context.
    SurfacePainter painter(dc);
    if (painter.isActive()) {
        if (layout.scrollBar.right > layout.scrollBar.left)
            ListScrollBar(layout.scrollBar, state.top, static_cast<int>(state.items.size()), layout.rows, enabled).Draw(painter.painter());
        if (layout.frame > 0) {
            const QPalette palette = ControlPalette();
            painter->setPen(palette.color(QPalette::Dark));
            // Qt's one-pixel outline reaches one pixel beyond the given width and height, so
            // subtracting one puts it on the last column and row of the client area.
            painter->drawRect(0, 0, client.right - 1, client.bottom - 1);
            if (layout.frame > 1) {
                painter->setPen(palette.color(QPalette::Shadow));
                // The second line runs along the top and left only, which makes the two-pixel edge
                // look sunken.
                painter->drawLine(1, 1, client.right - 2, 1);
                painter->drawLine(1, 1, 1, client.bottom - 2);
            }
        }
    }
    EndPaint(window, &paint);
}

// ---------------------------------------------------------------------------------------
// Input

// The item under a client point of the item area, -1 for none.
int ItemAt(const ListBoxState& state, const Layout& layout, int y)
{
    if (y < layout.items.top)
        return -1;
    // With top row 3, items starting at y = 2 and rows of 16, a click at y = 40 is 38 / 16 = 2
    // rows down, which is item 5. A partly visible last row can be hit too.
    int index = state.top + (y - layout.items.top) / layout.itemHeight;
    return index < static_cast<int>(state.items.size()) ? index : -1;
}

bool InScrollBar(const Layout& layout, POINT p)
{
    const RECT& r = layout.scrollBar;
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Builds the bar from the same layout and top row as Paint, so the part that is hit is the part
// that was drawn. A press on an arrow or the groove scrolls once, and a press on the thumb starts
// a drag that MouseMove carries on.
void ScrollBarPress(HWND window, ListBoxState& state, const Layout& layout, POINT p)
{
    const ListScrollBar bar(layout.scrollBar, state.top, static_cast<int>(state.items.size()), layout.rows, true);
    if (!bar.Enabled())
        return;
    switch (bar.HitTest(p.x, p.y)) {
    case QStyle::SC_ScrollBarSubLine:
        SetTop(window, state, state.top - 1);
        break;
    case QStyle::SC_ScrollBarAddLine:
        SetTop(window, state, state.top + 1);
        break;
    case QStyle::SC_ScrollBarSubPage:
        SetTop(window, state, state.top - layout.rows);
        break;
    case QStyle::SC_ScrollBarAddPage:
        SetTop(window, state, state.top + layout.rows);
        break;
    case QStyle::SC_ScrollBarSlider:
        state.draggingThumb = true;
        state.thumbGrab = p.y - bar.ThumbTop();
        break;
    default:
        break;
    }
}

void ButtonDown(HWND window, POINT p, bool doubleClick)
{
    SetFocus(window);
    // Looked up after SetFocus, whose focus messages run the parent's handlers and may have
    // destroyed the list.
    ListBoxState* state = g_lists.find(window);
    if (!state || !LiveRecord(window))
        return;
    const Layout layout = LayoutOf(window, *state);
    if (InScrollBar(layout, p)) {
        state->clicked = -1;
        ScrollBarPress(window, *state, layout, p);
        return;
    }
    // Insert and Reset set the remembered item to -1, so it is used only while its index still
    // means the same item.
    const bool sameItem = doubleClick && state->clicked >= 0 && state->clicked < static_cast<int>(state->items.size());
    const int index = sameItem ? state->clicked : ItemAt(*state, layout, p.y);
    state->clicked = doubleClick ? -1 : index;
    if (index < 0)
        return;
    const int before = state->selection;
    Select(window, *state, index);
    // Set before the parent is notified, so that a handler that empties the list can end the
    // tracking through Reset.
    state->tracking = true;
    // The parent is told of this item here, so ButtonUp sends a second LBN_SELCHANGE only if a
    // drag ends on another one.
    state->notified = index;
    // A click tells the parent even when it picks the item already selected, as Windows does.
    if (!doubleClick || before != index)
        Notify(window, LBN_SELCHANGE);
    // The LBN_SELCHANGE handler may have closed the window, so it is checked again before the
    // second notification.
    if (doubleClick && LiveRecord(window))
        Notify(window, LBN_DBLCLK);
}

// Follows a drag that ButtonDown started, of the thumb or over the items. The selection moves
// along without notifying the parent, which hears of the result from ButtonUp.
void MouseMove(HWND window, POINT p)
{
    ListBoxState& state = g_lists[window];
    const Layout layout = LayoutOf(window, state);
    if (state.draggingThumb) {
        const ListScrollBar bar(layout.scrollBar, state.top, static_cast<int>(state.items.size()), layout.rows, true);
        SetTop(window, state, bar.Drag(p.y, state.thumbGrab));
        return;
    }
    // An empty list has no item to choose, and the clamp at the end would get an upper limit of
    // -1.
    if (!state.tracking || state.items.empty())
        return;
    // Dragging past either end scrolls the list along.
    int index = 0;
    if (p.y < layout.items.top)
        index = state.top - 1;
    else if (p.y >= layout.items.top + layout.rows * layout.itemHeight)
        index = state.top + layout.rows;
    else
        index = state.top + (p.y - layout.items.top) / layout.itemHeight;
    // One row past the visible ones is enough to make Select scroll by a row, so the list moves
    // one row with each mouse message while the pointer is outside.
    Select(window, state, std::clamp(index, 0, static_cast<int>(state.items.size()) - 1));
}

void ButtonUp(HWND window)
{
    ListBoxState& state = g_lists[window];
    state.draggingThumb = false;
    if (!state.tracking)
        return;
    state.tracking = false;
    // Only the net change counts: a drag that comes back to the item it started on sends nothing
    // more.
    if (state.selection != state.notified)
        Notify(window, LBN_SELCHANGE);
}

void KeyDown(HWND window, UINT key)
{
    ListBoxState& state = g_lists[window];
    const int count = static_cast<int>(state.items.size());
    if (count == 0)
        return;
    const Layout layout = LayoutOf(window, state);
    // With nothing selected the keys start from the caret, and the first arrow key selects that
    // item instead of moving past it.
    const int current = state.selection >= 0 ? state.selection : state.caret;
    const int index = KeyedItem(key, current, state.selection < 0, count, layout.rows);
    if (index < 0)
        return;
    const int before = state.selection;
    Select(window, state, index);
    // A key that leads nowhere, such as Down on the last item, stays silent, unlike a click on the
    // selected item.
    if (state.selection != before)
        Notify(window, LBN_SELCHANGE);
}

// Typing a character selects the next item that starts with it.
void TypeCharacter(HWND window, UINT ch)
{
    ListBoxState& state = g_lists[window];
    const int count = static_cast<int>(state.items.size());
    // Only printable ASCII is searched for. A space is left out as well.
    if (count == 0 || ch < 0x21 || ch > 0x7E)
        return;
    const int wanted = std::tolower(static_cast<int>(ch));
    for (int step = 1; step <= count; ++step) {
        // Starts after the selection and wraps round, trying the selected item last. With five
        // items and item 2 selected the order is 3, 4, 0, 1, 2, and with no selection it starts at
        // 0. Typing the same letter again thus steps through its matches.
        const int index = ((state.selection < 0 ? -1 : state.selection) + step) % count;
        const std::string& text = state.items[static_cast<std::size_t>(index)].text;
        if (!text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == wanted) {
            const int before = state.selection;
            Select(window, state, index);
            if (state.selection != before)
                Notify(window, LBN_SELCHANGE);
            return;
        }
    }
}

// Qt's wheel events, as the list box scrolls for them: three rows a notch.
class WheelFilter : public QObject {
public:
    explicit WheelFilter(HWND window, QObject* parent) : QObject(parent), m_window(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Other events, and wheel events once the window is gone, pass on to the widget unhandled.
        if (event->type() != QEvent::Wheel || !LiveRecord(m_window))
            return false;
        ListBoxState& state = g_lists[m_window];
        // A notch is 120 eighths of a degree, but fine wheels and touchpads send less at a time.
        // The remainder is kept: two events of 60 make one notch, and 180 scrolls one notch and
        // leaves 60. The division rounds towards zero, so it works alike in both directions.
        state.wheelRest += static_cast<QWheelEvent*>(event)->angleDelta().y();
        const int notches = state.wheelRest / 120;
        state.wheelRest -= notches * 120;
        // Turning the wheel away from the user gives a positive angle and moves towards the start
        // of the list, hence the minus.
        if (notches)
            SetTop(m_window, state, state.top - 3 * notches);
        // The event is used up even when the list is already at its end or less than a notch has
        // gathered.
        return true;
    }

private:
    HWND m_window;
};

// ---------------------------------------------------------------------------------------
// Procedure

LRESULT Insert(HWND window, ListBoxState& state, std::size_t position, LPARAM text)
{
    const char* string = text ? reinterpret_cast<const char*>(text) : "";
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(position), ListItem{string, 0});
    state.clicked = -1;
    // Keeps the same item selected. With item 2 selected, an insertion at 2 or before moves the
    // selection to 3, and one at 3 leaves it alone. No selection, -1, is below any position and
    // stays.
    if (state.selection >= static_cast<int>(position))
        ++state.selection;
    if (state.caret > static_cast<int>(position))
        ++state.caret;
    InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
    return static_cast<LRESULT>(position);
}

// Empties the list but keeps the font and the item height that were set.
LRESULT Reset(HWND window, ListBoxState& state)
{
    state.items.clear();
    state.selection = -1;
    state.caret = 0;
    state.top = 0;
    // Ends a click in progress, so the button's release does not report a selection in a list that
    // has been emptied or refilled.
    state.tracking = false;
    state.clicked = -1;
    InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
    return 0;
}

LRESULT SetSelection(HWND window, ListBoxState& state, WPARAM index)
{
    if (static_cast<std::intptr_t>(index) == -1) {
        Select(window, state, -1);
        return LB_ERR;  // as Windows answers for "none"
    }
    if (!ValidIndex(state.items, index))
        return LB_ERR;
    Select(window, state, static_cast<int>(index));
    return static_cast<LRESULT>(index);
}

LRESULT SetTopIndex(HWND window, ListBoxState& state, WPARAM index)
{
    // Row 0 is accepted even in an empty list, where no index is valid.
    if (!ValidIndex(state.items, index) && index != 0)
        return LB_ERR;
    // The row asked for may not end up on top: with 20 items and six visible rows, a request for
    // 18 stops at 14.
    SetTop(window, state, static_cast<int>(index));
    return 0;
}

LRESULT ItemRect(HWND window, ListBoxState& state, WPARAM index, LPARAM rect)
{
    if (!ValidIndex(state.items, index) || !rect)
        return LB_ERR;
    const Layout layout = LayoutOf(window, state);
    // Items out of view get a rectangle above or below the visible area. With rows of 16 from y =
    // 2 and item 3 on top, item 1 starts at 2 - 32 = -30.
    const int y = layout.items.top + (static_cast<int>(index) - state.top) * layout.itemHeight;
    *reinterpret_cast<RECT*>(rect) = RECT{layout.items.left, y, layout.items.right, y + layout.itemHeight};
    return 1;
}

LRESULT SetItemHeight(HWND window, ListBoxState& state, LPARAM height)
{
    // Zero is refused, since in the state it means the font's own height. A height once set can
    // therefore be replaced but not taken back.
    if (height < 1 || height > 255)
        return LB_ERR;
    state.itemHeight = static_cast<int>(height);
    InvalidateRect(window, nullptr, FALSE);
    return LB_OKAY;
}

LRESULT WatchWheel(HWND window)
{
    // The wheel reaches the list as a Qt event on its widget, not as a message to the procedure.
    // The widget is the filter's parent and deletes it.
    if (QWidget* widget = WindowWidget(window))
        widget->installEventFilter(new WheelFilter(window, widget));
    return 0;
}

// The screen reader hears of the item that has the focus in the list.
LRESULT GainFocus(HWND window, const ListBoxState& state)
{
    // The focus rectangle is drawn only while the list has the focus, so gaining or losing it
    // needs a repaint.
    InvalidateRect(window, nullptr, FALSE);
    if (state.selection >= 0)
        NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, state.selection + 1);
    Notify(window, LBN_SETFOCUS);
    return 0;
}

LRESULT LoseFocus(HWND window, ListBoxState& state)
{
    // A click or thumb drag in progress ends with the focus, so a later release of the button
    // reports nothing.
    state.tracking = false;
    state.draggingThumb = false;
    InvalidateRect(window, nullptr, FALSE);
    Notify(window, LBN_KILLFOCUS);
    return 0;
}

LRESULT Repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

POINT PointOf(LPARAM lParam)
{
    // The coordinates are signed, since a drag can go above or to the left of the list, and
    // MouseMove relies on a negative y to scroll up.
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListBoxState& state = g_lists[window];
    switch (message) {
    case WM_CREATE:        return WatchWheel(window);
    case WM_PAINT:         Paint(window); return 0;
    // Reported as erased because Paint fills the whole client area itself, and erasing it first
    // would only make it flicker.
    case WM_ERASEBKGND:    return 1;
    // Asks the dialog manager to leave the arrow keys and characters to the list, where they move
    // the selection, instead of moving the focus between controls.
    case WM_GETDLGCODE:    return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:       return SetControlFont(window, &state.font, wParam, lParam);
    case WM_GETFONT:       return reinterpret_cast<LRESULT>(state.font);
    case WM_LBUTTONDOWN:   ButtonDown(window, PointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: ButtonDown(window, PointOf(lParam), true); return 0;
    case WM_MOUSEMOVE:     if (wParam & MK_LBUTTON) MouseMove(window, PointOf(lParam)); return 0;
    case WM_LBUTTONUP:     ButtonUp(window); return 0;
    case WM_KEYDOWN:       KeyDown(window, static_cast<UINT>(wParam)); return 0;
    case WM_CHAR:          TypeCharacter(window, static_cast<UINT>(wParam)); return 0;
    case WM_SETFOCUS:      return GainFocus(window, state);
    case WM_KILLFOCUS:     return LoseFocus(window, state);
    case WM_ENABLE:
    case WM_SIZE:          return Repaint(window);
    case LB_ADDSTRING:     return Insert(window, state, AddPosition(state.items, GetWindowStyle(window) & LBS_SORT, lParam), lParam);
    // Uses the position given even in a list with LBS_SORT. The sorted insertion of LB_ADDSTRING
    // relies on the order, so the two should not be mixed in such a list.
    case LB_INSERTSTRING:  return InsertAt(window, state, wParam, lParam, Insert);
    case LB_RESETCONTENT:  return Reset(window, state);
    case LB_SETCURSEL:     return SetSelection(window, state, wParam);
    case LB_GETCURSEL:     return state.selection >= 0 ? state.selection : LB_ERR;
    case LB_GETTEXT:       return CopyItemText(state.items, wParam, lParam);
    case LB_GETTEXTLEN:    return ItemTextLength(state.items, wParam);
    case LB_GETCOUNT:      return static_cast<LRESULT>(state.items.size());
    case LB_GETTOPINDEX:   return state.top;
    case LB_SETTOPINDEX:   return SetTopIndex(window, state, wParam);
    case LB_GETITEMRECT:   return ItemRect(window, state, wParam, lParam);
    case LB_GETITEMDATA:   return ItemData(state.items, wParam);
    case LB_SETITEMDATA:   return SetItemData(state.items, wParam, lParam);
    case LB_SETITEMHEIGHT: return SetItemHeight(window, state, lParam);
    case LB_GETITEMHEIGHT: return state.itemHeight > 0 ? state.itemHeight : DefaultItemHeight(state.font);
    // The last message a window gets, so its state is dropped here. The reference taken at the top
    // must not be used after this.
    case WM_NCDESTROY:     g_lists.erase(window); return DefWindowProc(window, message, wParam, lParam);
    default:               return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterListBoxClass()
{
    // Without CS_DBLCLKS a second quick press would arrive as another WM_LBUTTONDOWN, and
    // LBN_DBLCLK would never be sent.
    RegisterControlClass("listbox", ListBoxProc, CS_DBLCLKS);
}

// As a click on the item: the parent hears of it even when it was already chosen.
void ChooseListItem(HWND list, int index)
{
    ListBoxState* state = g_lists.find(list);
    // An unknown window or an index out of range is ignored, with no notification. The index may
    // come from a caller whose view of the list is out of date.
    if (!state || index < 0 || index >= static_cast<int>(state->items.size()))
        return;
    Select(list, *state, index);
    Notify(list, LBN_SELCHANGE);
}
