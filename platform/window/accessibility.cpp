// Accessibility of windows: the interface Qt's accessibility asks of each window's widget, the
// items a window draws itself, and the events windows raise (NotifyWinEvent).
//
// Index:
//   items          - ItemOwner, ItemAccessible
//   windows        - WindowAccessible
//   events         - NotifyWinEvent, the items counted again after a paint
//   installation   - the factory that gives a window's widget its class's interface
#include "platform/window/accessible_internal.h"

#include "platform/qt/convert_internal.h"

#include <QMetaObject>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Null outside tests. While it is set, AccessibilityListening() answers true, so events are built
// and sent with no screen reader present.
AccessibleEventWatcher g_watcher = nullptr;

// The windows whose interfaces exist, so that a paint can find them. Never destroyed:
// interfaces go when Qt's cache of them does, which may be after static destruction began.
std::unordered_map<HWND, WindowAccessible*>& Interfaces()
{
    static auto* windows = new std::unordered_map<HWND, WindowAccessible*>;
    return *windows;
}

// A role without a case here falls back to what the caller passes: role() passes Client, so an
// ACCINFO role of 0 reads as a client area.
QAccessible::Role RoleOf(DWORD role, QAccessible::Role otherwise)
{
    switch (role) {
    case ROLE_SYSTEM_WINDOW:  return QAccessible::Window;
    case ROLE_SYSTEM_CLIENT:  return QAccessible::Client;
    case ROLE_SYSTEM_LIST:    return QAccessible::List;
    case ROLE_SYSTEM_GRAPHIC: return QAccessible::Graphic;
    default:                  return otherwise;
    }
}

}  // namespace

bool AccessibilityListening()
{
    return g_watcher || QAccessible::isActive();
}

void WatchAccessibleEventsForTesting(AccessibleEventWatcher watcher)
{
    g_watcher = watcher;
}

void SendAccessibleEvent(QAccessibleEvent* event)
{
    // The watcher gets the event before Qt does. Events built in this code live on the sender's
    // stack, so a watcher must copy what it needs and not keep the pointer.
    if (g_watcher)
        g_watcher(event);
    QAccessible::updateAccessibility(event);
}

void SendAccessibleEvent(QAccessibleInterface* iface, QAccessible::Event type, int child)
{
    // Item() and QAccessible::accessibleInterface() can both give null, and their results are
    // passed straight in here.
    if (!iface)
        return;
    QAccessibleEvent event(iface, type);
    // Without a child index the event concerns the interface itself.
    if (child >= 0)
        event.setChild(child);
    SendAccessibleEvent(&event);
}

// ---------------------------------------------------------------------------------------
// Items

ItemOwner::~ItemOwner() = default;

QAccessible::State ItemOwner::ItemState(int) const
{
    return QAccessible::State();
}

QStringList ItemOwner::ItemActions(int) const
{
    return {};
}

void ItemOwner::DoItemAction(int, const QString&) {}

// m_items caches Qt's ids by item index, with 0 for an item nobody has asked for yet. Asking for
// item 4 first grows the list to five slots and leaves slots 0 to 3 at 0. Qt's cache owns the
// interface once it is registered; only its id is kept here.
QAccessibleInterface* ItemOwner::Item(int index, QAccessibleInterface* parent) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    if (static_cast<std::size_t>(index) >= m_items.size())
        m_items.resize(static_cast<std::size_t>(index) + 1, 0);
    QAccessible::Id& id = m_items[static_cast<std::size_t>(index)];
    // An id can outlive its interface in Qt's cache; the item then gets a new interface and a new
    // id.
    if (!id || !QAccessible::accessibleInterface(id))
        id = QAccessible::registerAccessibleInterface(new ItemAccessible(this, parent, index));
    return QAccessible::accessibleInterface(id);
}

int ItemOwner::IndexOfItem(const QAccessibleInterface* item) const
{
    const auto* mine = dynamic_cast<const ItemAccessible*>(item);
    // The owner is compared because an item of another list may carry the same index. A null or
    // foreign interface fails the cast and gives -1.
    return mine && mine->Owner() == this ? mine->Index() : -1;
}

void ItemOwner::DropItemsFrom(int count)
{
    // A negative count becomes 0 first; cast directly, it would turn into a huge size and nothing
    // would be dropped.
    const std::size_t keep = static_cast<std::size_t>(std::max(count, 0));
    // Dropped from the last, so that each item told of is still in the list before it.
    while (m_items.size() > keep) {
        const QAccessible::Id id = m_items.back();
        m_items.pop_back();
        if (!id)
            continue;
        // The event points at the interface, so it has to go out before the interface is deleted.
        if (AccessibilityListening())
            SendAccessibleEvent(QAccessible::accessibleInterface(id), QAccessible::ObjectDestroyed);
        QAccessible::deleteAccessibleInterface(id);
    }
}

// Raises no events, unlike DropItemsFrom(). Items hold bare pointers to their owner and parent, so
// a deriving class has to call this before it is gone; the destructor of ItemOwner does not.
void ItemOwner::DropItems()
{
    for (QAccessible::Id id : m_items) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
    m_items.clear();
}

QString ItemAccessible::text(QAccessible::Text t) const
{
    // An item may still be held after the count has shrunk below its index; isValid() keeps the
    // owner from being asked for a name it no longer has.
    return t == QAccessible::Name && isValid() ? m_owner->ItemName(m_index) : QString();
}

void* ItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast comes before the conversion to void* because the action interface is a second base
    // at another address, and Qt casts the pointer back to exactly that type.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

void ItemAccessible::doAction(const QString& action)
{
    // Only actions the owner lists for this item reach it. The const_cast is needed because Item()
    // is const and hands the item a const owner.
    if (isValid() && m_owner->ItemActions(m_index).contains(action))
        const_cast<ItemOwner*>(m_owner)->DoItemAction(m_index, action);
}

// ---------------------------------------------------------------------------------------
// Windows

WindowAccessible::WindowAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role)
{
    // Only the client widget's interface is listed. The frame shares the same window handle and
    // would otherwise take its place in the map; its m_listed stays null.
    if (HWND window = Window(); window && !IsShell()) {
        m_listed = window;
        Interfaces()[window] = this;
    }
}

WindowAccessible::~WindowAccessible()
{
    // The items name this object as both owner and parent, so they go first.
    DropItems();
    // The window's handle may be another window's by now, with an interface of its own.
    auto listed = Interfaces().find(m_listed);
    if (listed != Interfaces().end() && listed->second == this)
        Interfaces().erase(listed);
}

HWND WindowAccessible::Window() const
{
    return WindowOfWidget(widget());
}

bool WindowAccessible::IsShell() const
{
    HWND window = Window();
    return window && widget() != window->widget;
}

bool WindowAccessible::isValid() const
{
    // The widget can still exist when its window is gone, so both are checked.
    return QAccessibleWidget::isValid() && Window() != nullptr;
}

// SendMessage runs the window's procedure before it returns, and nothing is cached: role(), the
// description and ItemCount() each ask afresh. The defaults are filled in beforehand, so a window
// that does not answer keeps them.
ACCINFO WindowAccessible::Info() const
{
    ACCINFO info;
    HWND window = Window();
    if (!window)
        return info;
    info.role = IsTopLevel(window) && widget() == window->top ? ROLE_SYSTEM_WINDOW : ROLE_SYSTEM_CLIENT;
    SendMessage(window, WM_GETACCINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

QString WindowAccessible::text(QAccessible::Text t) const
{
    HWND window = Window();
    if (!window)
        return QString();
    switch (t) {
    case QAccessible::Name:
        // A frame around a client area carries the window's name; the client area inside it
        // would only say it again.
        if (widget() != window->top && window->top && window->top != window->widget)
            return QString();
        return TextFromBytes(window->text.data(), static_cast<int>(window->text.size()));
    case QAccessible::Description: {
        const CString description = Info().description;
        return TextFromBytes(description, description.GetLength());
    }
    default:
        // Anything else, the value included, is empty unless a deriving class supplies it.
        return QString();
    }
}

QAccessible::Role WindowAccessible::role() const
{
    // The window's answer decides, not the role given to the constructor.
    const ACCINFO info = Info();
    return RoleOf(info.role, QAccessible::Client);
}

QAccessible::State WindowAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    HWND window = Window();
    // Adds to Qt's state and never clears a flag that Qt has set.
    if (window && !IsWindowEnabled(window))
        state.disabled = true;
    return state;
}

// Child windows come first, in the window's own order, then the remaining widgets in Qt's order.
// Child indexes and ChildOfItem() build on this list, so an override must keep its order steady
// between calls.
QList<QWidget*> WindowAccessible::ChildWidgets() const
{
    QList<QWidget*> widgets;
    HWND window = Window();
    if (!window)
        return widgets;
    const bool shell = IsShell();
    if (!shell) {
        for (HWND child : window->children) {
            if (LiveRecord(child) && child->widget && child->widget->parentWidget() == widget())
                widgets.append(child->widget);
        }
    }
    for (QObject* object : widget()->children()) {
        if (!object->isWidgetType())
            continue;
        auto* child = static_cast<QWidget*>(object);
        // Skips widgets with a top-level place of their own, those already listed, and those of
        // windows the loop above left out. A frame keeps the latter, since its client area is
        // itself the widget of a window.
        if (child->isWindow() || widgets.contains(child) || (!shell && WindowOfWidget(child)))
            continue;
        widgets.append(child);
    }
    return widgets;
}

int WindowAccessible::childCount() const
{
    // Asking for the count is what turns m_knownItems from -1 into a real number, and from then on
    // paints lead to a recount.
    m_knownItems = ItemCount();
    return static_cast<int>(ChildWidgets().size()) + m_knownItems;
}

QAccessibleInterface* WindowAccessible::child(int index) const
{
    const QList<QWidget*> widgets = ChildWidgets();
    if (index < 0)
        return nullptr;
    if (index < widgets.size())
        return QAccessible::queryAccessibleInterface(widgets[index]);
    // With two child widgets and three items, index 1 is a widget, index 2 is item 0, and index 5
    // asks for item 3, which gives null.
    return Item(index - static_cast<int>(widgets.size()), const_cast<WindowAccessible*>(this));
}

int WindowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    const QList<QWidget*> widgets = ChildWidgets();
    // Items have no object, so they fall through to IndexOfItem(); a widget that is not a child
    // gives -1 here.
    if (QObject* object = child->object(); object && object->isWidgetType())
        return static_cast<int>(widgets.indexOf(static_cast<QWidget*>(object)));
    const int item = IndexOfItem(child);
    return item < 0 ? -1 : static_cast<int>(widgets.size()) + item;
}

int WindowAccessible::ChildOfItem(int index) const
{
    return static_cast<int>(ChildWidgets().size()) + index;
}

void WindowAccessible::doAction(const QString& action)
{
    // The layer's own focus change, which tells the window and activates its top-level one.
    if (action == setFocusAction()) {
        if (HWND window = Window())
            SetFocus(window);
        // Returns even when the window is gone, so Qt's own focus handling never runs for this
        // action.
        return;
    }
    QAccessibleWidget::doAction(action);
}

int WindowAccessible::ItemCount() const
{
    // A negative answer would upset the index arithmetic, and as m_knownItems it would read as
    // nobody having asked.
    return std::max(Info().itemCount, 0);
}

QString WindowAccessible::ItemName(int index) const
{
    CString name;
    HWND window = Window();
    if (!window || !SendMessage(window, WM_GETACCITEMNAME, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&name)))
        return QString();
    return TextFromBytes(name, name.GetLength());
}

QStringList WindowAccessible::ItemActions(int) const
{
    return {pressAction()};
}

void WindowAccessible::DoItemAction(int index, const QString& action)
{
    // The index is sent counting from 0, unlike idChild in NotifyWinEvent, which counts items from
    // 1.
    if (action == pressAction())
        PostMessage(Window(), WM_ACCDODEFAULTACTION, static_cast<WPARAM>(index), 0);
}

void WindowAccessible::Notify(DWORD event, LONG idChild)
{
    // With two child widgets, idChild 3 is item 2 and so child 4. CHILDID_SELF gives -1, the
    // window itself.
    const int child = idChild > 0 ? ChildOfItem(idChild - 1) : -1;
    switch (event) {
    case EVENT_OBJECT_FOCUS:
        SendAccessibleEvent(this, QAccessible::Focus, child);
        break;
    case EVENT_OBJECT_SELECTION:
        SendAccessibleEvent(this, QAccessible::SelectionAdd, child);
        break;
    case EVENT_OBJECT_STATECHANGE: {
        // These flags say which states may have changed, not their new values. The incoming event
        // does not tell which one did, so all five are marked.
        QAccessible::State changed;
        changed.checked = true;
        changed.pressed = true;
        changed.defaultButton = true;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent change(static_cast<QAccessibleInterface*>(this), changed);
        SendAccessibleEvent(&change);
        break;
    }
    case EVENT_OBJECT_NAMECHANGE:
        SendAccessibleEvent(this, QAccessible::NameChanged);
        break;
    case EVENT_OBJECT_DESCRIPTIONCHANGE:
        SendAccessibleEvent(this, QAccessible::DescriptionChanged);
        break;
    case EVENT_OBJECT_VALUECHANGE: {
        QAccessibleValueInterface* value = valueInterface();
        QAccessibleValueChangeEvent change(static_cast<QAccessibleInterface*>(this),
            value ? value->currentValue() : QVariant(text(QAccessible::Value)));
        SendAccessibleEvent(&change);
        break;
    }
    case EVENT_OBJECT_REORDER:
        CheckItems();
        break;
    case EVENT_SYSTEM_DIALOGSTART:
        SendAccessibleEvent(this, QAccessible::DialogStart);
        break;
    default:
        break;
    }
}

void WindowAccessible::CheckItems()
{
    if (m_knownItems < 0)
        return;
    // Copied because a receiver of the events below may call childCount(), which writes
    // m_knownItems.
    const int before = m_knownItems;
    const int now = ItemCount();
    if (now == before)
        return;
    m_knownItems = now;
    // Going from 5 items to 3 drops items 4 and 3, and the loop does nothing; from 3 to 5 nothing
    // is dropped and items 3 and 4 are announced. A change that leaves the count alone raises no
    // event.
    DropItemsFrom(now);
    for (int index = before; index < now; ++index)
        SendAccessibleEvent(Item(index, this), QAccessible::ObjectCreated);
}

// ---------------------------------------------------------------------------------------
// Events

namespace {

void Tell(DWORD event, HWND window, LONG idChild)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->widget || !AccessibilityListening())
        return;
    // A frame with a menu bar is named as a whole; all else happens in its client area.
    const bool aboutFrame = event == EVENT_OBJECT_NAMECHANGE || event == EVENT_SYSTEM_DIALOGSTART;
    QWidget* widget = aboutFrame && record->top ? record->top.data() : record->widget.data();
    // The query makes the interface if there is none yet. One that is not a WindowAccessible gets
    // no event.
    if (auto* iface = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(widget)))
        iface->Notify(event, idChild);
}

}  // namespace

void NotifyWinEvent(DWORD event, HWND window, LONG, LONG idChild)
{
    if (!LiveRecord(window) || !AccessibilityListening())
        return;
    // The focus on an item is told after Qt has told of the focus on the window that holds
    // it, which Qt does once the focus change that raised this event is over.
    if (event == EVENT_OBJECT_FOCUS && idChild != CHILDID_SELF) {
        // By the time the queued call runs, the handle may be dead or name a new window; the
        // serial tells them apart, and is read only once LiveRecord() has answered.
        const std::uint64_t serial = window->serial;
        QMetaObject::invokeMethod(PumpObject(), [window, serial, idChild] {
            if (LiveRecord(window) && window->serial == serial)
                Tell(EVENT_OBJECT_FOCUS, window, idChild);
        }, Qt::QueuedConnection);
        return;
    }
    Tell(event, window, idChild);
}

// The items of a window that draws them change with what it paints; they are counted again
// once the paint and whatever caused it are over.
void AccessibleWindowPainted(HWND window)
{
    static std::unordered_set<HWND> pending;
    auto found = Interfaces().find(window);
    // The insert stands last, so a window becomes pending only when a recount is really queued.
    // Further paints before it runs add nothing.
    if (found == Interfaces().end() || !found->second->ToldItems() || !pending.insert(window).second)
        return;
    const std::uint64_t serial = window->serial;
    QMetaObject::invokeMethod(PumpObject(), [window, serial] {
        // Erased before any check can fail; a handle left in the set would never be counted again.
        pending.erase(window);
        auto found = Interfaces().find(window);
        if (found != Interfaces().end() && LiveRecord(window) && window->serial == serial && AccessibilityListening())
            found->second->CheckItems();
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// Installation

namespace {

QAccessibleInterface* MakeWindowInterface(const QString&, QObject* object)
{
    // Null leaves the object to Qt's other factories.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    HWND window = WindowOfWidget(widget);
    if (!window)
        return nullptr;
    // The frame is handled before the window class is asked, so a class's own interface is made
    // only for the client widget.
    if (widget != window->widget)
        return new WindowAccessible(widget, QAccessible::Window);
    if (window->windowClass && window->windowClass->accessible)
        return window->windowClass->accessible(widget);
    return new WindowAccessible(widget);
}

}  // namespace

void EnsureAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Qt asks the factory installed last first, so this one comes ahead of those already there.
    QAccessible::installFactory(MakeWindowInterface);
}
