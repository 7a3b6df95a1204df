// Virtual-key codes for Qt keys: the keys the viewer's windows and the layer's controls read.
#include "platform/window/keys_internal.h"

#include "platform/window/winuser.h"

#include <QApplication>
#include <QKeyEvent>

#include <array>

namespace {

struct KeyPair {
    int qt;
    UINT virtualKey;
    const char* text;
};

constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK, "\b"},
    {Qt::Key_Tab, VK_TAB, "\t"},
    {Qt::Key_Backtab, VK_TAB, ""},
    {Qt::Key_Return, VK_RETURN, "\r"},
    {Qt::Key_Enter, VK_RETURN, "\r"},
    {Qt::Key_Shift, VK_SHIFT, ""},
    {Qt::Key_Control, VK_CONTROL, ""},
    {Qt::Key_Alt, VK_MENU, ""},
    {Qt::Key_Escape, VK_ESCAPE, "\x1b"},
    {Qt::Key_Space, VK_SPACE, " "},
    {Qt::Key_PageUp, VK_PRIOR, ""},
    {Qt::Key_PageDown, VK_NEXT, ""},
    {Qt::Key_End, VK_END, ""},
    {Qt::Key_Home, VK_HOME, ""},
    {Qt::Key_Left, VK_LEFT, ""},
    {Qt::Key_Up, VK_UP, ""},
    {Qt::Key_Right, VK_RIGHT, ""},
    {Qt::Key_Down, VK_DOWN, ""},
    {Qt::Key_Insert, VK_INSERT, ""},
    {Qt::Key_Delete, VK_DELETE, ""},
};

// Every key the program's windows are told of, seen before any window sees it.
class AsyncKeyWatcher : public QObject {
public:
    short Query(UINT virtualKey)
    {
        if (virtualKey >= m_keys.size())
            return 0;
        Key& key = m_keys[virtualKey];
        const short state = static_cast<short>((key.down ? 0x8000 : 0) | (key.pressed ? 1 : 0));
        key.pressed = false;
        return state;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only widgets' events are looked at: a message posted from another thread is not
        // this thread's to read until its receiver takes it.
        if (!watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        const bool press = event->type() == QEvent::KeyPress;
        if (press || event->type() == QEvent::KeyRelease) {
            const auto* keyEvent = static_cast<QKeyEvent*>(event);
            const UINT virtualKey = VirtualKeyFromQtKey(keyEvent->key());
            // An unhandled key event goes on to the parents: seen again, still one press.
            if (virtualKey != 0 && virtualKey < m_keys.size() && !keyEvent->isAutoRepeat()) {
                Key& key = m_keys[virtualKey];
                key.down = press;
                if (press && !QApplication::activeModalWidget())
                    key.pressed = true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Key {
        bool down = false;
        bool pressed = false;
    };
    std::array<Key, 256> m_keys{};
};

}  // namespace

UINT VirtualKeyFromQtKey(int key)
{
    for (const KeyPair& pair : kKeys) {
        if (pair.qt == key)
            return pair.virtualKey;
    }
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<UINT>(key);  // the same codes: '0'..'9', 'A'..'Z'
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    return 0;
}

int QtKeyFromVirtualKey(UINT virtualKey)
{
    for (const KeyPair& pair : kKeys) {
        if (pair.virtualKey == virtualKey)
            return pair.qt;
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return static_cast<int>(virtualKey);
    if (virtualKey >= VK_F1 && virtualKey <= VK_F1 + 11)
        return Qt::Key_F1 + static_cast<int>(virtualKey - VK_F1);
    return 0;
}

const char* TextOfVirtualKey(UINT virtualKey)
{
    for (const KeyPair& pair : kKeys) {
        if (pair.virtualKey == virtualKey)
            return pair.text;
    }
    return "";
}

short GetKeyState(int virtualKey)
{
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = modifiers.testFlag(Qt::ShiftModifier);
        break;
    case VK_CONTROL:
        down = modifiers.testFlag(Qt::ControlModifier);
        break;
    case VK_MENU:
        down = modifiers.testFlag(Qt::AltModifier);
        break;
    default:
        break;
    }
    return down ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int virtualKey)
{
    // Installed by the first question: a press before anyone asked concerns nobody.
    static AsyncKeyWatcher* s_watcher = nullptr;
    if (!s_watcher) {
        if (!qApp)
            return 0;
        s_watcher = new AsyncKeyWatcher;
        s_watcher->setParent(qApp);
        qApp->installEventFilter(s_watcher);
    }
    return virtualKey < 0 ? 0 : s_watcher->Query(static_cast<UINT>(virtualKey));
}
