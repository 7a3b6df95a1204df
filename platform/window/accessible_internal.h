// Inside the layer: the accessible interfaces of windows and of the items they show, which the
// control classes and the dialog manager extend. Platform code only.
//
// An interface reads everything from its window when asked, so it holds nothing that can go
// stale; once the window is gone it answers as an invalid interface with nothing in it.
#pragma once

#include "platform/window/accessibility.h"
#include "platform/window/window_internal.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <vector>

// What shows items by index: a window that draws them, a list box, a combo box's list.
class ItemOwner {
public:
    virtual ~ItemOwner();
    virtual int ItemCount() const = 0;
    virtual QString ItemName(int index) const = 0;
    virtual QAccessible::State ItemState(int index) const;
    // In screen coordinates.
    virtual QRect ItemRect(int index) const = 0;
    virtual QStringList ItemActions(int index) const;
    virtual void DoItemAction(int index, const QString& action);

    // The interface of an item, made at its first need and kept while the item is there, so
    // that a screen reader knows it by the same identity; null past the last item.
    QAccessibleInterface* Item(int index, QAccessibleInterface* parent) const;
    // The item's index, -1 when the interface is none of these items.
    int IndexOfItem(const QAccessibleInterface* item) const;
    // The items from `count` on are gone: the screen reader is told, their interfaces dropped.
    void DropItemsFrom(int count);

protected:
    // Drops every item; for the destructors of the classes that derive from this.
    void DropItems();

private:
    mutable std::vector<QAccessible::Id> m_items;
};

// One item of an ItemOwner, known by its index.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(const ItemOwner* owner, QAccessibleInterface* parent, int index)
        : m_owner(owner), m_parent(parent), m_index(index) {}

    bool isValid() const override { return m_index < m_owner->ItemCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return m_parent; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_owner->ItemRect(m_index); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override { return m_owner->ItemState(m_index); }
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override { return m_owner->ItemActions(m_index); }
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const ItemOwner* Owner() const { return m_owner; }
    int Index() const { return m_index; }

private:
    const ItemOwner* m_owner;
    QAccessibleInterface* m_parent;
    int m_index;
};

// The interface of a window of the layer: named by its text, its role and description what
// the window answers to WM_GETACCINFO, its children its child windows in their order (and the
// widgets of Qt's own it holds), then the items it draws.
class WindowAccessible : public QAccessibleWidget, public ItemOwner {
public:
    explicit WindowAccessible(QWidget* widget, QAccessible::Role role = QAccessible::Client);
    ~WindowAccessible() override;

    // The window, null once it is gone.
    HWND Window() const;

    bool isValid() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    void doAction(const QString& action) override;

    int ItemCount() const override;
    QString ItemName(int index) const override;
    QRect ItemRect(int) const override { return rect(); }
    QStringList ItemActions(int index) const override;
    void DoItemAction(int index, const QString& action) override;

    // Turns an event of the window (NotifyWinEvent) into Qt's; a class with values or items
    // of its own says what they are.
    virtual void Notify(DWORD event, LONG idChild);
    // After a paint: tells the screen reader when the number of items it knows has changed.
    void CheckItems();
    bool ToldItems() const { return m_knownItems >= 0; }

protected:
    // The widgets of the children: the child windows in the window's order, then Qt's own.
    virtual QList<QWidget*> ChildWidgets() const;
    // The child index of item `index`.
    int ChildOfItem(int index) const;
    // The window's answer to WM_GETACCINFO, or the defaults when it has none.
    ACCINFO Info() const;
    // Whether this is the frame around a window's client area (the shell that holds a menu bar).
    bool IsShell() const;

private:
    HWND m_listed = nullptr;        // where the paints find this interface
    mutable int m_knownItems = -1;  // the item count last told, -1 before anyone asked
};

// Every event the layer raises goes this way: to a test that watches, and to Qt.
void SendAccessibleEvent(QAccessibleEvent* event);
// An event of the interface, or of its child at that index.
void SendAccessibleEvent(QAccessibleInterface* iface, QAccessible::Event type, int child = -1);

// The window a widget shows: a window's own widget, or the frame around one that has a menu.
HWND WindowOfWidget(QWidget* widget);
// Installs the layer's interfaces with Qt, once.
void EnsureAccessibility();
// Called after each paint of a window.
void AccessibleWindowPainted(HWND window);
// Whether events are worth making: a screen reader listens, or a test watches them.
bool AccessibilityListening();
// A test's watcher of the layer's events, null for none. Qt itself hands on events only while
// a screen reader listens, which never happens on the offscreen platform.
using AccessibleEventWatcher = void (*)(QAccessibleEvent* event);
void WatchAccessibleEventsForTesting(AccessibleEventWatcher watcher);
