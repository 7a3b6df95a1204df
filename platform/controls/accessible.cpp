// The controls as a screen reader meets them, as Windows' accessibility reports its standard
// controls: what each class is (role), what it is called (name), how it is (states), what it
// holds (value, items) and what can be done with it (actions). Like Windows' own, these
// interfaces learn everything from the controls' messages, and act as the user would: a press
// is a click (BM_CLICK, posted, so that the screen reader's request returns at once), a chosen
// item or a moved thumb tells the parent as the mouse would.
//
// A control without text of its own (edit, list box, combo box, trackbar) is named by its
// label: the nearest static text before it in the dialog's order, passing over controls that
// are named by labels too and over statics that show data rather than name something
// (SS_NOPREFIX: a folder, a file's size). The label says in turn whom it labels.
//
// Index:
//   names and labels
//   button     - push and default push buttons, check boxes, radio buttons, group boxes
//   static     - text and icons
//   edit       - text, with the text interface screen readers read edits through
//   trackbar   - a slider with a value to read and set
//   list box   - a list of items
//   combo box  - the current item as value, and its list
//   the makers the control classes register with
#include "platform/controls/control_internal.h"

#include "platform/controls/commctrl.h"
#include "platform/controls/listbox.h"
#include "platform/qt/convert_internal.h"
#include "platform/window/accessible_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------
// Names and labels

QString TextOf(HWND window)
{
    // A window that is already gone has no live record and reads as empty text, so callers need no
    // check of their own.
    WindowRecord* record = LiveRecord(window);
    return record ? TextFromBytes(record->text.data(), static_cast<int>(record->text.size())) : QString();
}

// A control's text as it reads: the mnemonic's "&" gone, "&&" a single "&".
QString WithoutMnemonic(const QString& text)
{
    // Example: "&Open" becomes "Open" and "Cut && &Paste" becomes "Cut & Paste". A lone "&" at the
    // very end is dropped as well.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // The look ahead comes first, so that the pair is used up in one step: the increment
            // below skips the second "&", which would otherwise be taken as the start of another
            // mnemonic.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// The comparison is exact, so callers give the class name as it was registered. A window without a
// live record or a class matches no name.
bool IsClass(HWND window, const char* name)
{
    WindowRecord* record = LiveRecord(window);
    return record && record->windowClass && record->windowClass->name == name;
}

DWORD StyleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowStyle(window));
}

// The classes whose own text is not their name. Two things rest on this set: text() names such a
// control by its label, and LabelOf() walks past such a control while it looks for another one's
// label. A class added here changes both.
bool TakesLabel(HWND window)
{
    return IsClass(window, "edit") || IsClass(window, "listbox") || IsClass(window, "combobox") || IsClass(window, TRACKBAR_CLASS);
}

// In Windows' numbering the left, centred and right text kinds are 0, 1 and 2 and the icon is 3,
// so one comparison picks out the text. The mask is needed because SS_NOPREFIX and other flags
// share the same style word.
bool IsTextStatic(HWND window)
{
    return IsClass(window, "static") && (StyleOf(window) & SS_TYPEMASK) <= SS_RIGHT;
}

bool ShowsData(HWND window)
{
    return IsTextStatic(window) && (StyleOf(window) & SS_NOPREFIX);
}

// Walks back from the control through its parent's children. With the children "Name:", an edit, a
// data static and a list box, the search from the list box passes the data static and the edit and
// ends at "Name:", which thus labels the edit too. Null means that the control has no label or is
// of a kind that takes none.
HWND LabelOf(HWND control)
{
    WindowRecord* parent = LiveRecord(GetParent(control));
    if (!parent || !TakesLabel(control))
        return nullptr;
    const std::vector<HWND>& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), control);
    while (at != siblings.begin()) {
        HWND before = *--at;
        if (IsTextStatic(before) && !ShowsData(before))
            return before;
        // Something else in between, such as a button, a group box or an icon, ends the search: a
        // label from beyond it would belong to another part of the dialog.
        if (!TakesLabel(before) && !ShowsData(before))
            return nullptr;
    }
    return nullptr;
}

// Asks LabelOf() about each sibling instead of searching forward by rules of its own, so that the
// two directions of the relation cannot disagree. One label may have several controls.
std::vector<HWND> LabelledBy(HWND label)
{
    std::vector<HWND> controls;
    if (WindowRecord* parent = LiveRecord(GetParent(label))) {
        for (HWND sibling : parent->children) {
            if (LabelOf(sibling) == label)
                controls.push_back(sibling);
        }
    }
    return controls;
}

// Null when the window is gone or has no widget yet; relations() then leaves that partner out.
QAccessibleInterface* InterfaceOf(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record && record->widget ? QAccessible::queryAccessibleInterface(record->widget.data()) : nullptr;
}

// Converts only the top left corner and adds the size to it, since moving from client to screen
// does not change the size. With the client area at (300, 200), the item (2, 16, 102, 32) becomes
// (302, 216, 402, 232) before it is turned into logical pixels.
QRect ScreenRect(HWND window, const RECT& client)
{
    POINT origin{client.left, client.top};
    ClientToScreen(window, &origin);
    // Qt's accessibility speaks logical pixels.
    return ToLogicalGeometry(RECT{origin.x, origin.y, origin.x + client.right - client.left, origin.y + client.bottom - client.top});
}

// Serves list boxes and combo boxes alike: their length and text messages differ in number but
// take the same arguments, the index and then the buffer.
QString ItemText(HWND control, UINT getLength, UINT getText, int index)
{
    const LRESULT length = SendMessage(control, getLength, static_cast<WPARAM>(index), 0);
    // The control answers a bad index with a negative number (LB_ERR, CB_ERR). It must be caught
    // before the cast below, which would make a huge size of it.
    if (length < 0)
        return QString();
    // The length leaves out the closing zero that the control writes as well, hence one byte more.
    std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(control, getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(bytes.data()));
    return TextFromBytes(bytes.c_str(), static_cast<int>(std::strlen(bytes.c_str())));
}

// The one spelling of the action's name: ItemActions() offers it and DoItemAction() compares with
// it, so both must take it from here.
const QString& SelectAction()
{
    static const QString select = QStringLiteral("Select");
    return select;
}

// What every control shares: no children of its own and no role from WM_GETACCINFO, a name
// from its text or from its label, and the label relation both ways.
class ControlAccessible : public WindowAccessible {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role) : WindowAccessible(widget, role), m_role(role) {}

    // The fixed role from the constructor. Buttons and statics override this, because their role
    // follows from the window's style.
    QAccessible::Role role() const override { return m_role; }

    QString text(QAccessible::Text t) const override
    {
        HWND window = Window();
        if (!window)
            return QString();
        switch (t) {
        case QAccessible::Name:
            // The control's own text is not used here even when no label is found: for an edit it
            // is the content, which is reported as the value. Without a label the name stays
            // empty.
            if (TakesLabel(window)) {
                HWND label = LabelOf(window);
                return label ? WithoutMnemonic(TextOf(label)) : QString();
            }
            return OwnName(window);
        case QAccessible::Value:
            return Value(window);
        default:
            return QString();
        }
    }

    // The match is a set of flags, so one call may ask for both directions and get both in one
    // list. A control of a kind that takes no label adds nothing to the first part, and a window
    // that labels nothing adds nothing to the second.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related;
        HWND window = Window();
        if (!window)
            return related;
        if (match & QAccessible::Label) {
            if (QAccessibleInterface* label = InterfaceOf(LabelOf(window)))
                related.append({label, QAccessible::Label});
        }
        if (match & QAccessible::Labelled) {
            for (HWND control : LabelledBy(window)) {
                if (QAccessibleInterface* labelled = InterfaceOf(control))
                    related.append({labelled, QAccessible::Labelled});
            }
        }
        return related;
    }

    // List boxes override this to offer their items; the other controls have none.
    int ItemCount() const override { return 0; }

protected:
    QList<QWidget*> ChildWidgets() const override { return {}; }
    // Used for controls that do not take a label. Statics override it, since in some of them "&"
    // is an ordinary character.
    virtual QString OwnName(HWND window) const { return WithoutMnemonic(TextOf(window)); }
    virtual QString Value(HWND) const { return QString(); }

private:
    QAccessible::Role m_role;
};

// ---------------------------------------------------------------------------------------
// Button

QAccessible::Role ButtonRole(DWORD type)
{
    // Both the plain and the automatic forms map to one role. Types not named here, the default
    // push button among them, read as a button.
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:     return QAccessible::CheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:  return QAccessible::RadioButton;
    case BS_GROUPBOX:         return QAccessible::Grouping;
    default:                  return QAccessible::Button;
    }
}

// The role is worked out from the window's style on every call, so state and actions follow if the
// style changes; the role handed to the base is no more than a starting value.
class ButtonAccessible : public ControlAccessible {
public:
    explicit ButtonAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::Button) {}

    QAccessible::Role role() const override { return ButtonRole(Type()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        HWND window = Window();
        if (!window)
            return state;
        const QAccessible::Role role = ButtonRole(Type());
        if (role == QAccessible::Grouping) {
            // A group box is a frame around other controls: it takes no focus and has neither a
            // check nor a pressed state, so the messages below are not sent to it.
            state.focusable = false;
            return state;
        }
        if (role == QAccessible::CheckBox || role == QAccessible::RadioButton) {
            state.checkable = true;
            // Compared with BST_CHECKED and not with zero, so that an answer other than checked or
            // unchecked does not count as checked.
            state.checked = SendMessage(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
        // The answer to BM_GETSTATE is a set of bits that holds the check state and the focus too,
        // hence the mask.
        state.pressed = (SendMessage(window, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        state.defaultButton = Type() == BS_DEFPUSHBUTTON;
        return state;
    }

    QStringList actionNames() const override
    {
        const QAccessible::Role role = ButtonRole(Type());
        if (role == QAccessible::Grouping || !Window())
            return {};
        // A push button is pressed, while a check box or radio button is toggled. Both names end
        // in the same click in doAction(); the screen reader just hears the fitting word.
        QStringList names{role == QAccessible::Button ? pressAction() : toggleAction()};
        return names + ControlAccessible::actionNames();
    }

    void doAction(const QString& action) override
    {
        HWND window = Window();
        // The last test keeps to what was offered: "toggle" sent to a push button, or a press sent
        // to a group box, goes on to the base class instead of clicking.
        if (window && (action == pressAction() || action == toggleAction()) && actionNames().contains(action)) {
            PostMessage(window, BM_CLICK, 0, 0);
            return;
        }
        ControlAccessible::doAction(action);
    }

private:
    // The kind of button is a number in the low bits, not a flag, so the other style bits must be
    // masked off before it is compared.
    DWORD Type() const { return StyleOf(Window()) & BS_TYPEMASK; }
};

// ---------------------------------------------------------------------------------------
// Static

class StaticAccessible : public ControlAccessible {
public:
    explicit StaticAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        // Other kinds than the icon count as text, although OwnName() gives a name only to those
        // up to SS_RIGHT.
        return (StyleOf(Window()) & SS_TYPEMASK) == SS_ICON ? QAccessible::Graphic : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        state.focusable = false;
        state.readOnly = true;
        return state;
    }

    // Leaves out the base class's actions too: a static cannot be operated.
    QStringList actionNames() const override { return {}; }

protected:
    QString OwnName(HWND window) const override
    {
        const DWORD style = StyleOf(window);
        if ((style & SS_TYPEMASK) > SS_RIGHT)
            return QString();  // an icon's text is its resource's number
        // With SS_NOPREFIX the control draws "&" as it is, so a folder "R&D" must be read as "R&D"
        // and not as "RD".
        return (style & SS_NOPREFIX) ? TextOf(window) : WithoutMnemonic(TextOf(window));
    }
};

// ---------------------------------------------------------------------------------------
// Edit

class EditAccessible : public ControlAccessible, public QAccessibleTextInterface {
public:
    explicit EditAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::EditableText) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        // Read from the style on every call, since an edit can be made read-only and writable
        // again while it is shown.
        const bool readOnly = (StyleOf(Window()) & ES_READONLY) != 0;
        state.readOnly = readOnly;
        state.editable = !readOnly;
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        // Other interfaces are the base class's business.
        return ControlAccessible::interface_cast(type);
    }

    // The edit's text is its value: a new one is a new value to the screen reader, and what
    // changed in it is told as text that went and text that came, where the old and the new
    // part.
    void Notify(DWORD event, LONG idChild) override
    {
        // Handles the change of the window's text, which for most controls is a change of name. An
        // edit is named by its label, so here it is turned into text events and a value change.
        if (event != EVENT_OBJECT_NAMECHANGE) {
            ControlAccessible::Notify(event, idChild);
            return;
        }
        const QString now = TextOf(Window());
        // Finds the common start, then the common end, and takes what lies between as the change.
        // From "cat" to "cart" the start is 2 and the end 1, so nothing went and "r" came at 2.
        // From "one two" to "one six", "two" went and "six" came, both at 4.
        const qsizetype shorter = std::min(now.size(), m_text.size());
        qsizetype start = 0;
        while (start < shorter && now[start] == m_text[start])
            ++start;
        qsizetype end = 0;
        // The end may not reach back into the common start, or characters would be counted twice.
        // From "aaa" to "aa" the start is 2 and the limit 2 - 2 leaves the end at 0, so one "a" is
        // reported as gone at 2.
        while (end < shorter - start && now[now.size() - 1 - end] == m_text[m_text.size() - 1 - end])
            ++end;
        const QString removed = m_text.mid(start, m_text.size() - start - end);
        const QString inserted = now.mid(start, now.size() - start - end);
        // Set before the events go out, so that a change that arrives while they are handled is
        // compared with this text and not with the old one.
        m_text = now;
        // The removal goes first: the insertion's offset counts in the text as it stands once the
        // old part is gone.
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent removal(static_cast<QAccessibleInterface*>(this), static_cast<int>(start), removed);
            SendAccessibleEvent(&removal);
        }
        if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent insertion(static_cast<QAccessibleInterface*>(this), static_cast<int>(start), inserted);
            SendAccessibleEvent(&insertion);
        }
        ControlAccessible::Notify(EVENT_OBJECT_VALUECHANGE, idChild);
    }

    // The text interface, over the edit's text and its selection (EM_GETSEL, EM_SETSEL); the
    // caret is read as the selection's end.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        // An edit has at most one selection, number 0. For another number, or when nothing is
        // selected, both offsets come back as 0.
        Selection(startOffset, endOffset);
        if (selectionIndex != 0 || *startOffset == *endOffset)
            *startOffset = *endOffset = 0;
    }
    int selectionCount() const override
    {
        int start = 0;
        int end = 0;
        Selection(&start, &end);
        return start == end ? 0 : 1;
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    // A start of -1 tells the edit to drop its selection.
    void removeSelection(int) override { SendMessage(Window(), EM_SETSEL, static_cast<WPARAM>(-1), 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        SendMessage(Window(), EM_SETSEL, static_cast<WPARAM>(startOffset), endOffset);
    }
    int cursorPosition() const override
    {
        int start = 0;
        int end = 0;
        Selection(&start, &end);
        return end;
    }
    // An empty selection at that place moves the caret there, which fits cursorPosition() reading
    // the selection's end.
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    QString text(int startOffset, int endOffset) const override
    {
        // An end before the start gives empty text. Without the lower bound the negative length
        // would mean "up to the end" to mid().
        return Read().mid(startOffset, std::max(endOffset - startOffset, 0));
    }
    int characterCount() const override { return static_cast<int>(Read().size()); }
    // Places on the screen are not offered: the rectangle is empty here, and offsetAtPoint()
    // answers -1 for no character.
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // The whole text is one run without attributes. The end is at least the offset asked for, so
    // that the run still covers an offset past the text.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = std::max(characterCount(), offset);
        return QString();
    }

    using ControlAccessible::text;

protected:
    QString Value(HWND) const override { return Read(); }

private:
    // The text, which from now on the screen reader knows.
    QString Read() const
    {
        // Every read renews the copy that Notify() compares with, hence the mutable member. A
        // change the screen reader has already fetched is therefore not told again as removed and
        // inserted text; just the value change follows.
        m_text = TextOf(Window());
        return m_text;
    }

    void Selection(int* start, int* end) const
    {
        // The edit writes both offsets through these pointers, which must point to DWORDs. The
        // zeros stand if it writes nothing.
        DWORD first = 0;
        DWORD last = 0;
        SendMessage(Window(), EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
        *start = static_cast<int>(first);
        *end = static_cast<int>(last);
    }

    mutable QString m_text;  // as the screen reader last read it or was told of it
};

// ---------------------------------------------------------------------------------------
// Trackbar

class TrackbarAccessible : public ControlAccessible, public QAccessibleValueInterface {
public:
    explicit TrackbarAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is a second base at its own place inside the
        // object, and a plain "this" turned into void* would point to the wrong part. The edit's
        // text interface needs the same.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    QVariant currentValue() const override { return Ask(TBM_GETPOS); }
    // As a drag of the thumb to there: the parent hears of it as of the user's.
    void setCurrentValue(const QVariant& value) override
    {
        // A disabled trackbar stays where it is, as it would under the mouse.
        if (HWND window = Window(); window && IsWindowEnabled(window))
            MoveTrackbarThumb(window, value.toInt());
    }
    QVariant maximumValue() const override { return Ask(TBM_GETRANGEMAX); }
    QVariant minimumValue() const override { return Ask(TBM_GETRANGEMIN); }
    QVariant minimumStepSize() const override { return Ask(TBM_GETLINESIZE); }

protected:
    QString Value(HWND) const override { return QString::number(Ask(TBM_GETPOS)); }

private:
    // Asks the control afresh each time; nothing is cached, so the answers cannot lag behind the
    // thumb. These messages take no arguments.
    int Ask(UINT message) const { return static_cast<int>(SendMessage(Window(), message, 0, 0)); }
};

// ---------------------------------------------------------------------------------------
// List box

class ListBoxAccessible : public ControlAccessible {
public:
    explicit ListBoxAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::List) {}

    // The control answers an error with -1, which must not get out as a count.
    int ItemCount() const override { return std::max(static_cast<int>(SendMessage(Window(), LB_GETCOUNT, 0, 0)), 0); }
    QString ItemName(int index) const override { return ItemText(Window(), LB_GETTEXTLEN, LB_GETTEXT, index); }

    QAccessible::State ItemState(int index) const override
    {
        QAccessible::State state;
        HWND window = Window();
        state.selectable = true;
        state.focusable = true;
        // With nothing chosen the answer is -1, which equals no item's index.
        state.selected = SendMessage(window, LB_GETCURSEL, 0, 0) == index;
        // The list box holds the keyboard focus as a window; within it, the chosen item is the one
        // reported as focused.
        state.focused = state.selected && GetFocus() == window;
        state.disabled = !IsWindowEnabled(window);
        return state;
    }

    QRect ItemRect(int index) const override
    {
        RECT item{};
        HWND window = Window();
        // On LB_ERR the rectangle holds nothing of use, so the item is reported without a place.
        // Otherwise it is in client coordinates and still has to be moved to the screen.
        if (SendMessage(window, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) == LB_ERR)
            return QRect();
        return ScreenRect(window, item);
    }

    QStringList ItemActions(int) const override { return {SelectAction()}; }
    void DoItemAction(int index, const QString& action) override
    {
        if (action == SelectAction() && IsWindowEnabled(Window()))
            ChooseListItem(Window(), index);
    }

    QAccessibleInterface* focusChild() const override
    {
        HWND window = Window();
        if (!window || GetFocus() != window)
            return nullptr;
        // The screen reader should announce the chosen item and not just the list. When child()
        // has nothing for the current selection, the list box itself is the answer.
        QAccessibleInterface* selected = child(static_cast<int>(SendMessage(window, LB_GETCURSEL, 0, 0)));
        return selected ? selected : const_cast<ListBoxAccessible*>(this);
    }
};

// ---------------------------------------------------------------------------------------
// Combo box

class ComboListAccessible;

// Has a single child, the list, which is made when first asked for and then known by its id in
// Qt's registry. The list points back to this object, so it must not outlive it; the destructor
// sees to that.
class ComboBoxAccessible : public ControlAccessible {
public:
    explicit ComboBoxAccessible(QWidget* widget) : ControlAccessible(widget, QAccessible::ComboBox) {}
    ~ComboBoxAccessible() override;

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        const bool dropped = SendMessage(Window(), CB_GETDROPPEDSTATE, 0, 0) != FALSE;
        state.expandable = true;
        state.expanded = dropped;
        state.collapsed = !dropped;
        state.hasPopup = true;
        return state;
    }

    int childCount() const override { return Window() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override;
    // Comparing with List() may create the list; a pointer to anything else gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override { return child && child == List() ? 0 : -1; }

    QStringList actionNames() const override
    {
        return Window() ? QStringList{showMenuAction()} + ControlAccessible::actionNames() : QStringList();
    }
    // Drops the list, or takes it up again, as F4 does.
    void doAction(const QString& action) override
    {
        HWND window = Window();
        if (window && action == showMenuAction()) {
            // Posted like a button's click, so that the request returns before the list opens. A
            // disabled combo box does nothing, but the action still counts as handled and does not
            // go on to the base class.
            if (IsWindowEnabled(window))
                PostMessage(window, CB_SHOWDROPDOWN, SendMessage(window, CB_GETDROPPEDSTATE, 0, 0) ? FALSE : TRUE, 0);
            return;
        }
        ControlAccessible::doAction(action);
    }

protected:
    QString Value(HWND window) const override
    {
        const int current = static_cast<int>(SendMessage(window, CB_GETCURSEL, 0, 0));
        // No current item (CB_ERR, below zero) means an empty value; the index must not be passed
        // on.
        return current < 0 ? QString() : ItemText(window, CB_GETLBTEXTLEN, CB_GETLBTEXT, current);
    }

private:
    QAccessibleInterface* List() const;
    // Zero until List() has made the list. An id is kept instead of a pointer because Qt can tell
    // whether an id still stands for something.
    mutable QAccessible::Id m_list = 0;
};

// The combo box's list, whether dropped or not: its items as a list box's.
class ComboListAccessible : public QAccessibleInterface, public ItemOwner {
public:
    explicit ComboListAccessible(ComboBoxAccessible* combo) : m_combo(combo) {}
    ~ComboListAccessible() override { DropItems(); }

    // The list has no window of its own to ask, so its validity, place and messages all go through
    // the combo box.
    bool isValid() const override { return m_combo->isValid(); }
    // No QObject stands behind the list, so Qt cannot find it through one; that is why the combo
    // box registers it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_combo->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return m_combo; }
    QAccessibleInterface* child(int index) const override { return Item(index, const_cast<ComboListAccessible*>(this)); }
    int childCount() const override { return ItemCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return IndexOfItem(child); }
    // The list goes by the combo box's name, which is the label's text.
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_combo->text(t) : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_combo->rect(); }
    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A closed list is marked invisible but keeps its items, so they can still be read and
        // chosen without dropping it.
        state.invisible = SendMessage(m_combo->Window(), CB_GETDROPPEDSTATE, 0, 0) == FALSE;
        return state;
    }

    int ItemCount() const override { return std::max(static_cast<int>(SendMessage(m_combo->Window(), CB_GETCOUNT, 0, 0)), 0); }
    QString ItemName(int index) const override { return ItemText(m_combo->Window(), CB_GETLBTEXTLEN, CB_GETLBTEXT, index); }
    QAccessible::State ItemState(int index) const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = SendMessage(m_combo->Window(), CB_GETCURSEL, 0, 0) == index;
        return state;
    }
    // Each item reports the combo box's own rectangle, dropped or not.
    QRect ItemRect(int) const override { return rect(); }
    QStringList ItemActions(int) const override { return {SelectAction()}; }
    void DoItemAction(int index, const QString& action) override
    {
        HWND combo = m_combo->Window();
        if (action == SelectAction() && IsWindowEnabled(combo))
            ChooseComboItem(combo, index);
    }

private:
    ComboBoxAccessible* m_combo;
};

ComboBoxAccessible::~ComboBoxAccessible()
{
    if (m_list)
        QAccessible::deleteAccessibleInterface(m_list);
}

QAccessibleInterface* ComboBoxAccessible::List() const
{
    // Makes the list on the first call, and again if Qt no longer knows the id. Registering hands
    // the object to Qt, which gives it back by id and deletes it through the id. This stands below
    // ComboListAccessible because it needs the full class.
    if (!m_list || !QAccessible::accessibleInterface(m_list))
        m_list = QAccessible::registerAccessibleInterface(new ComboListAccessible(const_cast<ComboBoxAccessible*>(this)));
    return QAccessible::accessibleInterface(m_list);
}

QAccessibleInterface* ComboBoxAccessible::child(int index) const
{
    return index == 0 && Window() ? List() : nullptr;
}

// ---------------------------------------------------------------------------------------
// The makers

template <typename Interface>
QAccessibleInterface* Make(QWidget* widget)
{
    // One such function is made for each class in the table below, as a table of makers cannot
    // hold constructors.
    return new Interface(widget);
}

}  // namespace

// Null for a class without an interface here. The comparison is case-sensitive, so the name must
// be spelled as in the table.
AccessibleMaker ControlAccessibleMaker(const char* className)
{
    // A new kind of control needs its line here, and a place in TakesLabel() if its text is not
    // its name.
    const struct {
        const char* name;
        AccessibleMaker make;
    } makers[] = {
        {"button", Make<ButtonAccessible>},
        {"static", Make<StaticAccessible>},
        {"edit", Make<EditAccessible>},
        {TRACKBAR_CLASS, Make<TrackbarAccessible>},
        {"listbox", Make<ListBoxAccessible>},
        {"combobox", Make<ComboBoxAccessible>},
    };
    for (const auto& each : makers) {
        if (std::strcmp(each.name, className) == 0)
            return each.make;
    }
    return nullptr;
}
