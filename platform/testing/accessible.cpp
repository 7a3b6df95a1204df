// For tests: the layer's accessibility read as a screen reader reads it, through Qt's
// accessible interfaces, and the events it raises.
#include "platform/testing/testing.h"

#include "platform/window/accessible_internal.h"

#include <QAccessible>
#include <QMetaEnum>

#include <algorithm>
#include <utility>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The names come out in this table's order, whatever order the states were set in, and a state the
// table lacks is left out without notice. Comparing with 0 turns each bit-field into a bool.
std::vector<std::string> StateNames(QAccessible::State state)
{
    const std::pair<bool, const char*> named[] = {
        {state.disabled != 0, "disabled"},
        {state.selected != 0, "selected"},
        {state.focusable != 0, "focusable"},
        {state.focused != 0, "focused"},
        {state.pressed != 0, "pressed"},
        {state.checkable != 0, "checkable"},
        {state.checked != 0, "checked"},
        {state.readOnly != 0, "readOnly"},
        {state.defaultButton != 0, "defaultButton"},
        {state.expandable != 0, "expandable"},
        {state.expanded != 0, "expanded"},
        {state.collapsed != 0, "collapsed"},
        {state.invisible != 0, "invisible"},
        {state.selectable != 0, "selectable"},
        {state.hasPopup != 0, "hasPopup"},
        {state.modal != 0, "modal"},
        {state.editable != 0, "editable"},
    };
    std::vector<std::string> names;
    for (const auto& [on, name] : named) {
        if (on)
            names.push_back(name);
    }
    return names;
}

std::string RoleName(QAccessible::Role role)
{
    // valueToKey returns null for a value the enum does not name; the number then stands in, so
    // the result is never empty.
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? key : std::to_string(static_cast<int>(role));
}

QAccessibleInterface* InterfaceOf(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !record->widget)
        return nullptr;
    // A top-level window is read through its outer widget while that exists, otherwise through the
    // record's own widget. Qt keeps ownership of the interface returned, so callers must not
    // delete it.
    QWidget* widget = IsTopLevel(record) && record->top ? record->top.data() : record->widget.data();
    return QAccessible::queryAccessibleInterface(widget);
}

// Copies a whole subtree depth first into plain strings, so the result stays readable after the
// widgets are gone. A null or invalid interface gives an empty node.
AccessibleNode Describe(QAccessibleInterface* iface)
{
    AccessibleNode node;
    if (!iface || !iface->isValid())
        return node;
    node.role = RoleName(iface->role());
    node.name = Utf8(iface->text(QAccessible::Name));
    node.description = Utf8(iface->text(QAccessible::Description));
    node.value = Utf8(iface->text(QAccessible::Value));
    // Without a value interface hasRange stays false, and the zeros in minimum and maximum mean
    // nothing.
    if (QAccessibleValueInterface* value = iface->valueInterface()) {
        node.hasRange = true;
        node.minimum = value->minimumValue().toDouble();
        node.maximum = value->maximumValue().toDouble();
    }
    node.states = StateNames(iface->state());
    if (QAccessibleActionInterface* actions = iface->actionInterface()) {
        for (const QString& action : actions->actionNames())
            node.actions.push_back(Utf8(action));
    }
    // The flag describes the related object, not this one: Labelled means that iface labels it,
    // Label that it labels iface. With several labels the last one read gives labelledBy.
    for (const auto& [related, relation] : iface->relations(QAccessible::Label | QAccessible::Labelled)) {
        if (relation & QAccessible::Labelled)
            node.labelFor.push_back(RoleName(related->role()));
        else if (relation & QAccessible::Label)
            node.labelledBy = Utf8(related->text(QAccessible::Name));
    }
    // A null child still adds an empty node, so positions here match the child indexes Walk takes:
    // path {1, 0} leads to children[1].children[0].
    for (int i = 0; i < iface->childCount(); ++i)
        node.children.push_back(Describe(iface->child(i)));
    return node;
}

// An empty path gives the window's own interface. Once a step finds no child, the remaining steps
// keep the null instead of calling through it.
QAccessibleInterface* Walk(HWND window, const std::vector<int>& path)
{
    QAccessibleInterface* iface = InterfaceOf(window);
    for (int index : path)
        iface = iface ? iface->child(index) : nullptr;
    return iface;
}

// The one list shared by Record, which appends, and the functions that clear or copy it; it is
// made on first use.
std::vector<std::string>& Recorded()
{
    static std::vector<std::string> events;
    return events;
}

// Runs once per watched event and turns it into text at once, since the event and its interface
// need not outlive the call. Role and name are left out when there is no valid interface.
void Record(QAccessibleEvent* event)
{
    const char* type = QMetaEnum::fromType<QAccessible::Event>().valueToKey(event->type());
    QAccessibleInterface* iface = event->accessibleInterface();
    std::string line = type ? type : std::to_string(static_cast<int>(event->type()));
    if (iface && iface->isValid())
        line += " " + RoleName(iface->role()) + " " + Utf8(iface->text(QAccessible::Name));
    // The event type alone decides the cast, so each branch must stay paired with the class Qt
    // uses for that type.
    if (event->type() == QAccessible::ValueChanged)
        line += " " + Utf8(static_cast<QAccessibleValueChangeEvent*>(event)->value().toString());
    else if (event->type() == QAccessible::TextInserted)
        line += " +" + Utf8(static_cast<QAccessibleTextInsertEvent*>(event)->textInserted());
    else if (event->type() == QAccessible::TextRemoved)
        line += " -" + Utf8(static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved());
    Recorded().push_back(line);
}

}  // namespace

bool AccessibleNode::Has(const std::string& state) const
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

AccessibleNode DescribeAccessible(HWND window)
{
    return Describe(InterfaceOf(window));
}

bool DoAccessibleAction(HWND window, const std::vector<int>& path, const std::string& action)
{
    QAccessibleInterface* iface = Walk(window, path);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    const QString name = QString::fromStdString(action);
    // doAction reports nothing back, so the name is looked up first to tell an unknown action from
    // one passed on. True means the request was made, not that it changed anything.
    if (!actions || !actions->actionNames().contains(name))
        return false;
    actions->doAction(name);
    return true;
}

bool SetAccessibleValue(HWND window, double value)
{
    QAccessibleInterface* iface = InterfaceOf(window);
    QAccessibleValueInterface* values = iface ? iface->valueInterface() : nullptr;
    if (!values)
        return false;
    values->setCurrentValue(value);
    return true;
}

void RecordAccessibleEvents()
{
    // Cleared before the watcher is installed, so events of an earlier recording do not mix with
    // the new ones.
    Recorded().clear();
    WatchAccessibleEventsForTesting(Record);
}

std::vector<std::string> RecordedAccessibleEvents()
{
    return Recorded();
}

void StopRecordingAccessibleEvents()
{
    // The list is left as it is, so what was recorded can still be read after stopping.
    WatchAccessibleEventsForTesting(nullptr);
}
