// The combo box "combobox", drop-down list kind: a selection field with a button, and a list
// that drops down below it in a popup window of the window system.
//
// As on Windows, the template's height is the height with the list dropped: the window itself
// takes the height of its selection field once it knows its font, and the list drops down into
// the rest (at least one row, and no more rows than there are items). The arrow keys, Home,
// End and the page keys change the selection while the list is up, F4 and Alt+Down drop it.
#include "platform/controls/list_internal.h"

#include "platform/controls/control_internal.h"
#include "platform/gdi/paint_internal.h"
#include "platform/window/accessibility.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

// Function keys have consecutive codes, so three past VK_F1 (0x70) gives 0x73, the code of F4.
constexpr UINT kF4 = VK_F1 + 3;

class ComboPopup;

// The state of one combo box, kept in g_combos under its window. Sending a notification can run
// the parent's code, so code that goes on after one looks the state up again instead of trusting
// an old reference.
struct ComboState {
    HFONT font = nullptr;
    std::vector<ListItem> items;
    // Either -1 for no selection or a valid index into items. Paint indexes items with it
    // unchecked, so whatever changes items must keep it in step.
    int selection = -1;
    int itemHeight = 0;     // 0: the font's
    int droppedHeight = 0;  // the template's height: field and list together
    // Set only while the list is down. hideEvent clears it, and the QPointer also turns null by
    // itself if the popup is deleted.
    QPointer<ComboPopup> popup;
};

ControlStates<ComboState> g_combos;

int ItemHeight(const ComboState& state)
{
    return state.itemHeight > 0 ? state.itemHeight : DefaultItemHeight(state.font);
}

// The 8 extra pixels are the room around the item: an item height of 16 gives a field of 24.
int FieldHeight(const ComboState& state)
{
    return ItemHeight(state) + 8;
}

// SendMessage returns only after the parent has handled the notification. The parent may change
// the items or destroy this window meanwhile, so callers send it last or look the state up again.
void Notify(HWND window, UINT code)
{
    if (HWND parent = GetParent(window))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), static_cast<int>(code)), reinterpret_cast<LPARAM>(window));
}

bool OwnerDrawn(HWND window)
{
    return (GetWindowStyle(window) & CBS_OWNERDRAWFIXED) != 0;
}

// The window keeps the height of its selection field; the rest of the template's is the list's.
void FitToField(HWND window, const ComboState& state)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return;
    const int height = FieldHeight(state);
    // Only the height changes; position and width are passed back as they were. A window that
    // already fits is not moved.
    if (record->rect.bottom - record->rect.top != height)
        MoveWindow(window, record->rect.left, record->rect.top, record->rect.right - record->rect.left, height, TRUE);
}

// The index is stored unchecked, so callers pass -1 or a valid one. The user's choices ask for
// CBN_SELCHANGE, while CB_SETCURSEL does not. The notification goes out last because state may be
// gone once the parent has handled it.
void SetSelection(HWND window, ComboState& state, int index, bool notify)
{
    // Taking the item that is already selected causes no repaint, no accessibility event and no
    // CBN_SELCHANGE.
    if (index == state.selection)
        return;
    state.selection = index;
    InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    if (notify)
        Notify(window, CBN_SELCHANGE);
}

// The dropped list: a popup that draws the combo box's items as the list box draws its own.
class ComboPopup : public QWidget {
public:
    ComboPopup(HWND combo, int rows) : QWidget(nullptr, Qt::Popup), m_combo(combo), m_rows(rows)
    {
        // Closing also deletes the popup, so nobody has to free it after close().
        setAttribute(Qt::WA_DeleteOnClose);
        // Without tracking, move events would come only while a button is held, and the hot item
        // could not follow the pointer.
        setMouseTracking(true);
        ComboState& state = g_combos[combo];
        m_hot = state.selection;
        // The selection starts in the top row unless it is too near the end. With 20 items, 8 rows
        // and item 15 selected, MaxTop() is 12, so the list starts at 12 and the selection is in
        // the fourth row. No selection, -1, starts at 0.
        m_top = std::clamp(m_hot, 0, MaxTop());
    }

    // Moves the hot item, as the keys and the wheel do while the list is up.
    void Key(UINT key)
    {
        ComboState* state = g_combos.find(m_combo);
        if (!state || state->items.empty())
            return;
        // With no hot item the search starts from 0, and the third argument says that nothing was
        // hot. A negative result leaves the list unchanged.
        const int index = KeyedItem(key, m_hot < 0 ? 0 : m_hot, m_hot < 0, static_cast<int>(state->items.size()), m_rows);
        if (index < 0)
            return;
        m_hot = index;
        // Scrolls just far enough to show the hot item. With 8 rows from top 3, moving to item 11
        // sets the top to 4, so that items 4 to 11 show.
        if (m_hot < m_top)
            m_top = m_hot;
        else if (m_hot >= m_top + m_rows)
            m_top = m_hot - m_rows + 1;
        update();
    }

    // Takes the hot item as the selection and closes.
    void Choose()
    {
        // Both values are copied first because close() runs hideEvent, which clears m_combo and
        // sends CBN_CLOSEUP. The parent's code may run there, so the state is looked up
        // afterwards; the parent gets CBN_CLOSEUP before CBN_SELCHANGE.
        const int chosen = m_hot;
        HWND combo = m_combo;
        close();
        if (ComboState* state = g_combos.find(combo); state && chosen >= 0)
            SetSelection(combo, *state, chosen, true);
    }

protected:
    // The items are drawn through a DeviceContext laid over the pixels of an image, so the same
    // item drawing, owner-drawn items included, serves here as in a window. The finished image is
    // then copied to the widget.
    void paintEvent(QPaintEvent*) override
    {
        ComboState* state = g_combos.find(m_combo);
        if (!state)
            return;
        QImage image(size(), QImage::Format_RGB32);
        image.fill(ControlPalette().color(QPalette::Active, QPalette::Base));
        DeviceContext dc;
        dc.bits = reinterpret_cast<std::uint32_t*>(image.bits());
        dc.width = image.width();
        dc.height = image.height();
        // RGB32 has four bytes to a pixel, so a quarter of the line's bytes is its length in
        // pixels.
        dc.rowPixels = static_cast<int>(image.bytesPerLine() / 4);
        dc.clip = RECT{0, 0, dc.width, dc.height};
        dc.font = state->font ? state->font : DefaultGuiFont();
        dc.textColor = WindowTextColor();
        const Geometry geometry = Layout();
        // The hot item is passed here, not the selection, so the list follows the pointer and the
        // keys before anything is chosen.
        DrawListItems(m_combo, ODT_COMBOBOX, OwnerDrawn(m_combo), &dc, geometry.items, ItemHeight(*state), state->items, m_top, m_hot, -1);
        QPainter painter(&image);
        if (geometry.scrollBar.right > geometry.scrollBar.left)
            ScrollBar().Draw(painter);
        painter.setPen(ControlPalette().color(QPalette::Shadow));
        // A one-pixel pen draws the right and bottom edges at x plus width and y plus height,
        // hence the -1. The frame fills the one-pixel border that Layout() leaves free.
        painter.drawRect(0, 0, width() - 1, height() - 1);
        painter.end();
        QPainter(this).drawImage(0, 0, image);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        // While the thumb is dragged only the top row moves; the hot item stays as it was, even if
        // the pointer crosses the items.
        if (m_dragging) {
            m_top = std::clamp(ScrollBar().Drag(p.y(), m_grab), 0, MaxTop());
            update();
            return;
        }
        const int index = ItemAt(p);
        // Off the items the last hot item stays hot, so leaving the list with the pointer does not
        // lose it.
        if (index >= 0 && index != m_hot) {
            m_hot = index;
            update();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        // A popup also receives presses made outside it, and these close the list without
        // choosing.
        if (!rect().contains(p)) {
            // A click on the combo box itself only closes the list; it must not drop it again.
            QWidget* field = WindowWidget(m_combo);
            if (field && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(event->globalPosition().toPoint()))
                setAttribute(Qt::WA_NoMouseReplay);
            close();
            return;
        }
        const Geometry geometry = Layout();
        // With no scroll bar its rectangle is all zero, so right is 0. A press on the items does
        // nothing here; the choice is made on release.
        if (!geometry.scrollBar.right || p.x() < geometry.scrollBar.left)
            return;
        const ListScrollBar bar = ScrollBar();
        switch (bar.HitTest(p.x(), p.y())) {
        case QStyle::SC_ScrollBarSubLine:
            m_top -= 1;
            break;
        case QStyle::SC_ScrollBarAddLine:
            m_top += 1;
            break;
        case QStyle::SC_ScrollBarSubPage:
            m_top -= m_rows;
            break;
        case QStyle::SC_ScrollBarAddPage:
            m_top += m_rows;
            break;
        case QStyle::SC_ScrollBarSlider:
            m_dragging = true;
            // Remembers where on the thumb the press fell, so that the thumb does not jump to the
            // pointer. A press at 50 on a thumb starting at 42 keeps a distance of 8.
            m_grab = p.y() - bar.ThumbTop();
            break;
        default:
            break;
        }
        // The steps above may overshoot either end; this one clamp brings them all back into
        // range.
        m_top = std::clamp(m_top, 0, MaxTop());
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release that ends a drag must not choose an item, even when the pointer has strayed
        // over one.
        if (m_dragging) {
            m_dragging = false;
            return;
        }
        // A release on the frame or the scroll bar gives -1 and leaves the list up.
        if (ItemAt(event->position().toPoint()) >= 0)
            Choose();
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // Fine-grained wheels send less than the 120 units of a notch, so the rest is carried
        // over. Three events of 50 add up to 150: one notch, with 30 kept. A notch scrolls three
        // rows, and the hot item stays.
        m_wheelRest += event->angleDelta().y();
        const int notches = m_wheelRest / 120;
        m_wheelRest -= notches * 120;
        m_top = std::clamp(m_top - 3 * notches, 0, MaxTop());
        update();
    }

    // Keys that Qt delivers to the popup itself are turned into the virtual keys that Key() takes.
    // F4 and Alt with Up or Down take the hot item, as Enter does; Escape closes and keeps the old
    // selection.
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Choose();
            return;
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_F4:
            Choose();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (event->modifiers() & Qt::AltModifier) {
                Choose();
                return;
            }
            Key(event->key() == Qt::Key_Up ? VK_UP : VK_DOWN);
            return;
        case Qt::Key_PageUp:
            Key(VK_PRIOR);
            return;
        case Qt::Key_PageDown:
            Key(VK_NEXT);
            return;
        case Qt::Key_Home:
            Key(VK_HOME);
            return;
        case Qt::Key_End:
            Key(VK_END);
            return;
        default:
            return;
        }
    }

    // Every way of closing a shown list ends here, so this is the one place that reports it. After
    // Detach() m_combo is null and nothing is reported.
    void hideEvent(QHideEvent*) override
    {
        HWND combo = m_combo;
        // Cleared before the notification, so that a further hide event does not report the
        // closing twice.
        m_combo = nullptr;
        ComboState* state = combo ? g_combos.find(combo) : nullptr;
        if (!state || !LiveRecord(combo))
            return;
        // Cleared before CBN_CLOSEUP, so that a parent asking for the dropped state from its
        // handler already finds the list closed.
        state->popup = nullptr;
        InvalidateRect(combo, nullptr, FALSE);
        NotifyWinEvent(EVENT_OBJECT_STATECHANGE, combo, OBJID_CLIENT, CHILDID_SELF);
        Notify(combo, CBN_CLOSEUP);
    }

public:
    // The combo box is going: the list closes without telling it.
    void Detach() { m_combo = nullptr; }

private:
    // The parts of the popup inside its frame, in its own coordinates. The scroll bar's rectangle
    // stays all zero when all items fit, and callers test for that.
    struct Geometry {
        RECT items{};
        RECT scrollBar{};
    };

    int Count() const
    {
        const ComboState* state = g_combos.find(m_combo);
        return state ? static_cast<int>(state->items.size()) : 0;
    }

    // The highest top row that still fills the list: 20 items in 8 rows give 12, and a list that
    // fits gives 0.
    int MaxTop() const { return std::max(Count() - m_rows, 0); }

    Geometry Layout() const
    {
        Geometry geometry;
        RECT inner{1, 1, width() - 1, height() - 1};
        if (Count() > m_rows) {
            geometry.scrollBar = RECT{inner.right - GetSystemMetrics(SM_CXVSCROLL), inner.top, inner.right, inner.bottom};
            inner.right = geometry.scrollBar.left;
        }
        geometry.items = inner;
        return geometry;
    }

    // Built afresh on each call from the current top row and count, so it has no state to keep up
    // to date. A bar held across a change of m_top would show the old position.
    ListScrollBar ScrollBar() const { return ListScrollBar(Layout().scrollBar, m_top, Count(), m_rows, true); }

    int ItemAt(const QPoint& p) const
    {
        const ComboState* state = g_combos.find(m_combo);
        const Geometry geometry = Layout();
        if (!state || !ToQRect(geometry.items).contains(p))
            return -1;
        // With a top row of 4, items 16 high and the area starting at 1, a point at y 40 gives 4 +
        // 39 / 16 = 6. Space below the last item gives -1.
        const int index = m_top + (p.y() - geometry.items.top) / ItemHeight(*state);
        return index < Count() ? index : -1;
    }

    // Null once the list is hidden or detached.
    HWND m_combo;
    int m_rows;
    // The item marked in the list, or -1. It becomes the selection only through Choose().
    int m_hot = -1;
    int m_top = 0;
    bool m_dragging = false;
    int m_grab = 0;
    int m_wheelRest = 0;
};

// Does nothing, and sends no CBN_DROPDOWN, when the list is already down or there are no items.
void DropDown(HWND window, ComboState& state)
{
    if (state.popup || state.items.empty())
        return;
    QWidget* field = WindowWidget(window);
    if (!field)
        return;
    // The parent may change the items or destroy the window while handling this. So the state is
    // looked up again, the sizes are worked out only afterwards, and the state parameter is not
    // used any more.
    Notify(window, CBN_DROPDOWN);
    ComboState* still = g_combos.find(window);
    if (!still || !LiveRecord(window))
        return;
    const int itemHeight = ItemHeight(*still);
    const int count = static_cast<int>(still->items.size());
    // The 2 is the popup's frame. A dropped height of 120 with a field of 24 leaves 94, which is 5
    // whole rows of 16, and the popup becomes 82 high.
    const int room = std::max(still->droppedHeight - FieldHeight(*still) - 2, itemHeight);
    const int rows = std::clamp(room / itemHeight, 1, count);
    auto* popup = new ComboPopup(window, rows);
    still->popup = popup;
    QPoint below = field->mapToGlobal(QPoint(0, field->height()));
    const int height = rows * itemHeight + 2;
    // Above the field when the screen has no room below it.
    if (QScreen* screen = field->screen(); screen && below.y() + height > screen->geometry().bottom())
        below.setY(field->mapToGlobal(QPoint(0, 0)).y() - height);
    popup->setGeometry(QRect(below, QSize(field->width(), height)));
    if (QWidget* top = field->window(); top && top->windowHandle()) {
        // Asking for the id forces the native window into being; before that windowHandle() may be
        // null, and the transient parent has to be set before the popup is shown.
        popup->winId();
        if (QWindow* handle = popup->windowHandle())
            handle->setTransientParent(top->windowHandle());
    }
    popup->show();
    // The field looks different while the list is down, so Paint has to run again.
    InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
}

// Closing runs the popup's hideEvent, which clears state.popup and sends CBN_CLOSEUP, so neither
// is done here.
void CloseUp(ComboState& state)
{
    if (state.popup)
        state.popup->close();
}

void Paint(HWND window)
{
    ComboState& state = g_combos[window];
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const RECT client = ClientOf(window);
    const bool enabled = IsWindowEnabled(window) != FALSE;
    const bool focused = GetFocus() == window;
    PaintParentBackground(window, dc);
    HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORLISTBOX, state.font);
    (void)brush;  // the field is the style's; only the text colour is taken
    // Comes after the parent was asked for its colours, so that the grey of a disabled field wins
    // over the parent's text colour.
    if (!enabled)
        SetTextColor(dc, GrayTextColor());
    QStyleOptionComboBox option;
    option.rect = ToQRect(client);
    option.palette = ControlPalette();
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    option.state = QStyle::State_None;
    if (enabled)
        option.state |= QStyle::State_Enabled;
    if (focused)
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    if (state.popup)
        option.state |= QStyle::State_On;
    QRect field;
    {
        // The block ends the painter before DrawListItem draws through the same device context.
        SurfacePainter painter(dc);
        if (painter.isActive())
            ControlStyle()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter.painter(), nullptr);
        field = ControlStyle()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, nullptr);
    }
    // QRect's right and bottom are the last pixels inside, RECT's are one past them: a field at 3
    // and 100 wide has right() 102 and needs 103.
    const RECT fieldRect{field.left(), field.top(), field.right() + 1, field.bottom() + 1};
    const ListItem* item = state.selection >= 0 ? &state.items[static_cast<std::size_t>(state.selection)] : nullptr;
    UINT itemState = ODS_COMBOBOXEDIT;
    // While the list is down the highlight belongs to its hot item, so the field shows its own
    // only when focused and closed.
    if (focused && !state.popup)
        itemState |= ODS_SELECTED | ODS_FOCUS;
    DrawListItem(window, ODT_COMBOBOX, OwnerDrawn(window), dc, fieldRect, item, state.selection, itemState);
    EndPaint(window, &paint);
}

// Handles WM_KEYDOWN in three steps: the keys that drop the list or take its hot item, then the
// keys for a list that is down, then the keys that change the selection directly while it is
// closed.
void KeyDown(HWND window, UINT key)
{
    ComboState& state = g_combos[window];
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    if (key == kF4 || (alt && (key == VK_DOWN || key == VK_UP))) {
        if (state.popup)
            state.popup->Choose();
        else
            DropDown(window, state);
        return;
    }
    if (state.popup) {
        if (key == VK_RETURN)
            state.popup->Choose();
        else if (key == VK_ESCAPE)
            CloseUp(state);
        else
            state.popup->Key(key);
        return;
    }
    const int count = static_cast<int>(state.items.size());
    if (count == 0)
        return;
    // With nothing selected any arrow key takes the first item. The page keys go straight to the
    // ends here, since a closed list has no page to move by.
    int index = state.selection;
    switch (key) {
    case VK_UP:
    case VK_LEFT:
        index = index < 0 ? 0 : index - 1;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        index = index < 0 ? 0 : index + 1;
        break;
    case VK_HOME:
    case VK_PRIOR:
        index = 0;
        break;
    case VK_END:
    case VK_NEXT:
        index = count - 1;
        break;
    default:
        return;
    }
    // Up on the first item gives -1, which is clamped to 0; SetSelection then sees no change and
    // the parent is not notified.
    SetSelection(window, state, std::clamp(index, 0, count - 1), true);
}

// The position may be at most the item count, which appends. Null text gives an item without text.
LRESULT Insert(HWND window, ComboState& state, std::size_t position, LPARAM text)
{
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(position),
        ListItem{text ? reinterpret_cast<const char*>(text) : "", 0});
    // Keeps the same item selected: with 2 selected, inserting at 1 moves the selection to 3, and
    // inserting at 3 leaves it. No selection, -1, stays as it is.
    if (state.selection >= static_cast<int>(position))
        ++state.selection;
    InvalidateRect(window, nullptr, FALSE);
    return static_cast<LRESULT>(position);
}

LRESULT Reset(HWND window, ComboState& state)
{
    CloseUp(state);
    state.items.clear();
    // Must go together with the items, because Paint would otherwise index an empty list. It is
    // set directly, so no CBN_SELCHANGE is sent.
    state.selection = -1;
    InvalidateRect(window, nullptr, FALSE);
    return CB_OKAY;
}

LRESULT SetCurrentSelection(HWND window, ComboState& state, WPARAM index)
{
    // A refused index clears the selection and still returns CB_ERR. Neither path notifies the
    // parent, since the change comes from the program.
    if (!ValidIndex(state.items, index)) {
        SetSelection(window, state, -1, false);
        return CB_ERR;
    }
    SetSelection(window, state, static_cast<int>(index), false);
    return static_cast<LRESULT>(index);
}

LRESULT SetItemHeight(HWND window, ComboState& state, LPARAM height)
{
    // Zero must be refused, because a stored 0 means that the font decides the height.
    if (height < 1 || height > 255)
        return CB_ERR;
    state.itemHeight = static_cast<int>(height);
    FitToField(window, state);
    InvalidateRect(window, nullptr, FALSE);
    return CB_OKAY;
}

// The result is TRUE even when DropDown has nothing to drop.
LRESULT ShowDropDown(HWND window, ComboState& state, bool show)
{
    if (show)
        DropDown(window, state);
    else
        CloseUp(state);
    return TRUE;
}

LRESULT Create(HWND window, ComboState& state, const CREATESTRUCT* create)
{
    // Has to be taken before FitToField shrinks the window. A template height of 120 remains here
    // for the list while the window becomes, say, 24 high.
    state.droppedHeight = create->cy;
    FitToField(window, state);
    return 0;
}

LRESULT SetFont(HWND window, ComboState& state, WPARAM font, LPARAM redraw)
{
    // Stored before fitting, because without a height of its own the item takes the font's, and
    // the field follows the item.
    state.font = reinterpret_cast<HFONT>(font);
    FitToField(window, state);
    if (redraw)
        InvalidateRect(window, nullptr, TRUE);
    return 0;
}

// A click on the field drops the list, or takes it up again. Taking the focus may run the
// parent's code, so the state is looked up again afterwards.
LRESULT Click(HWND window)
{
    SetFocus(window);
    ComboState* state = g_combos.find(window);
    if (!state || !LiveRecord(window))
        return 0;
    if (state->popup)
        CloseUp(*state);
    else
        DropDown(window, *state);
    return 0;
}

LRESULT FocusChanged(HWND window, UINT notification)
{
    InvalidateRect(window, nullptr, FALSE);
    Notify(window, notification);
    return 0;
}

// Runs for enabling and disabling alike: a list that is down closes, and the field is repainted in
// its new state.
LRESULT Enable(HWND window, ComboState& state)
{
    CloseUp(state);
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

void Destroy(HWND window, ComboState& state)
{
    if (state.popup) {
        // Detached first, so that a window being destroyed sends no CBN_CLOSEUP. The erase comes
        // last, and state must not be used after it.
        state.popup->Detach();
        delete state.popup.data();
    }
    g_combos.erase(window);
}

LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState& state = g_combos[window];
    switch (message) {
    case WM_CREATE:          return Create(window, state, reinterpret_cast<const CREATESTRUCT*>(lParam));
    case WM_PAINT:           Paint(window); return 0;
    // Reports the background as erased, since Paint draws the parent's background and the field
    // itself.
    case WM_ERASEBKGND:      return 1;
    // While the list is down, Enter and Escape are the list's, not the dialog's.
    case WM_GETDLGCODE:      return DLGC_WANTARROWS | DLGC_WANTCHARS | (state.popup ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT:         return SetFont(window, state, wParam, lParam);
    case WM_GETFONT:         return reinterpret_cast<LRESULT>(state.font);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:   return Click(window);
    case WM_KEYDOWN:         KeyDown(window, static_cast<UINT>(wParam)); return 0;
    case WM_SETFOCUS:        return FocusChanged(window, CBN_SETFOCUS);
    case WM_KILLFOCUS:       return FocusChanged(window, CBN_KILLFOCUS);
    case WM_ENABLE:          return Enable(window, state);
    case CB_ADDSTRING:       return Insert(window, state, AddPosition(state.items, GetWindowStyle(window) & CBS_SORT, lParam), lParam);
    case CB_INSERTSTRING:    return InsertAt(window, state, wParam, lParam, Insert);
    case CB_RESETCONTENT:    return Reset(window, state);
    case CB_GETCOUNT:        return static_cast<LRESULT>(state.items.size());
    case CB_GETCURSEL:       return state.selection >= 0 ? state.selection : CB_ERR;
    case CB_SETCURSEL:       return SetCurrentSelection(window, state, wParam);
    case CB_GETLBTEXT:       return CopyItemText(state.items, wParam, lParam);
    case CB_GETLBTEXTLEN:    return ItemTextLength(state.items, wParam);
    case CB_GETITEMDATA:     return ItemData(state.items, wParam);
    case CB_SETITEMDATA:     return SetItemData(state.items, wParam, lParam);
    case CB_SETITEMHEIGHT:   return SetItemHeight(window, state, lParam);
    case CB_GETITEMHEIGHT:   return ItemHeight(state);
    case CB_SHOWDROPDOWN:    return ShowDropDown(window, state, wParam != 0);
    case CB_GETDROPPEDSTATE: return state.popup && state.popup->isVisible() ? TRUE : FALSE;
    // Destroy ends the state, so only the message's own arguments are used after it.
    case WM_NCDESTROY:       Destroy(window, state); return DefWindowProc(window, message, wParam, lParam);
    default:                 return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterComboBoxClass()
{
    RegisterControlClass("combobox", ComboBoxProc);
}

// Selects as if the user had chosen: unlike CB_SETCURSEL it sends CBN_SELCHANGE, provided the
// selection changes. An unknown window or an index out of range is ignored.
void ChooseComboItem(HWND combo, int index)
{
    ComboState* state = g_combos.find(combo);
    if (state && index >= 0 && index < static_cast<int>(state->items.size()))
        SetSelection(combo, *state, index, true);
}
