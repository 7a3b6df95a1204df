// The dialog manager and the framework's CDialog.
//
// Index:
//   templates and base units
//   dialog state and the dialog class (DefDlgProc)
//   keyboard navigation   - the part of IsDialogMessage the modal loop runs for every key
//   creation and the modal loop
//   CDialog, CDataExchange, DDX
#include "platform/dialogs/dialog.h"

#include "platform/qt/app.h"
#include "platform/controls/control_internal.h"
#include "platform/window/keys_internal.h"
#include "platform/base/msgbox.h"
#include "platform/gdi/paint_internal.h"
#include "platform/base/resources.h"
#include "platform/window/accessible_internal.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

// ---------------------------------------------------------------------------------------
// Templates and base units

namespace {

constexpr const char* kDialogClass = "#32770";
constexpr UINT kParseUintPrompt = 61719;  // the framework's "Please enter a positive integer."

// A static inside a function exists from its first use, so templates can be registered during
// static initialization, in whatever order the source files start.
std::map<UINT, const DialogTemplate*>& Templates()
{
    static std::map<UINT, const DialogTemplate*> templates;
    return templates;
}

// The caller owns the font and deletes it. Null means the template asks for no font, and
// BaseUnitsOf then measures the default GUI font instead.
HFONT CreateTemplateFont(const DialogTemplate* dialogTemplate)
{
    if (!dialogTemplate || !(dialogTemplate->style & DS_SETFONT) || !dialogTemplate->faceName)
        return nullptr;
    // The height is negative because that asks for a character height rather than a cell height. 8
    // points at 96 dots per inch give 768 / 72, rounded to 11, so lfHeight is -11.
    LOGFONT logFont{};
    // The font follows the screen's density, and the dialog units follow the font.
    logFont.lfHeight = -MulDiv(dialogTemplate->pointSize, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
    logFont.lfWeight = FW_NORMAL;
    // The last byte stays zero from the initialization, so a longer face name is cut but still
    // terminated.
    std::strncpy(logFont.lfFaceName, dialogTemplate->faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&logFont);
}

// The horizontal unit is the average width of the 52 letters, rounded: width / 26 is twice the
// average, and (n + 1) / 2 halves it upwards. A width of 312 gives 12 and then 6; 338 gives 13 and
// then 7.
void BaseUnitsOf(HFONT font, int* baseX, int* baseY)
{
    const QFontMetrics metrics(QFontFromHandle(font ? font : DefaultGuiFont()));
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    *baseX = (width / 26 + 1) / 2;
    *baseY = metrics.ascent() + metrics.descent();
}

// A dialog unit is a quarter of baseX across and an eighth of baseY down. With base units 6 and
// 13, the point (50, 14) becomes (75, 23).
RECT MapUnits(const RECT& units, int baseX, int baseY)
{
    return RECT{MulDiv(units.left, baseX, 4), MulDiv(units.top, baseY, 8), MulDiv(units.right, baseX, 4),
        MulDiv(units.bottom, baseY, 8)};
}

}  // namespace

// Only the pointer is kept, so the template must outlive its use here. A second registration under
// the same number replaces the first.
void RegisterDialogTemplate(UINT id, const DialogTemplate* dialogTemplate)
{
    Templates()[id] = dialogTemplate;
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    auto found = Templates().find(id);
    return found == Templates().end() ? nullptr : found->second;
}

// Answers -1 for a zero denominator or a result that does not fit an int; -1 can also be a genuine
// result.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    long long product = static_cast<long long>(number) * numerator;
    // Rounded half away from zero, as Windows rounds.
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    // Division truncates towards zero, so half the denominator is first added away from zero. For
    // -5 * 1 / 2, half is 1, and (-5 - 1) / 2 gives -3.
    long long result = ((product < 0) != (denominator < 0)) ? (product - (product < 0 ? half : -half)) / denominator
                                                            : (product + (product < 0 ? -half : half)) / denominator;
    if (result > INT_MAX || result < INT_MIN)
        return -1;
    return static_cast<int>(result);
}

void GetDialogBaseUnits(const DialogTemplate* dialogTemplate, int* baseX, int* baseY)
{
    EnsurePlatform();
    HFONT font = CreateTemplateFont(dialogTemplate);
    BaseUnitsOf(font, baseX, baseY);
    if (font)
        DeleteObject(font);
}

// ---------------------------------------------------------------------------------------
// Dialog state and the dialog class

namespace {

// Lives on the stack of RunModalDialog for the length of one loop. Its context is destroyed with
// it, which cancels a hook timer that has not fired yet.
struct ModalRun {
    QObject context;  // what the test hook's timer lives in
    bool ended = false;
    int result = IDCANCEL;
};

// There is one entry per dialog, made in CreateDialogFromTemplate and erased at WM_NCDESTROY. The
// pointer run is null outside the modal loop, and EndDialog then leaves its answer in ended and
// result instead.
struct DialogState {
    HFONT font = nullptr;
    bool ownsFont = false;
    int baseX = 0;
    int baseY = 0;
    int defaultId = 0;
    HWND initialFocus = nullptr;
    bool ended = false;  // before the modal loop started
    int result = 0;
    ModalRun* run = nullptr;
};

// References into a std::map survive the insertion and removal of other entries, so a dialog's
// state stays in place while nested dialogs come and go.
std::map<HWND, DialogState>& Dialogs()
{
    static std::map<HWND, DialogState> dialogs;
    return dialogs;
}

// Null also serves as the test for "not a dialog, or no longer one". Look the state up again after
// any message that may run program code, since the dialog can be destroyed there.
DialogState* StateOf(HWND dialog)
{
    auto found = Dialogs().find(dialog);
    return found == Dialogs().end() ? nullptr : &found->second;
}

bool IsPushButton(HWND window)
{
    const WindowClass* windowClass = window ? window->windowClass : nullptr;
    if (!windowClass || windowClass->name != "button")
        return false;
    DWORD type = static_cast<DWORD>(GetWindowStyle(window)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Shows the default look on `button` and takes it from every other push button.
void ShowDefaultOn(HWND dialog, HWND button)
{
    WindowRecord* record = LiveRecord(dialog);
    if (!record)
        return;
    for (HWND child : record->children) {
        if (!IsPushButton(child))
            continue;
        DWORD type = static_cast<DWORD>(GetWindowStyle(child)) & BS_TYPEMASK;
        // A null button, or one that is not a direct child, matches nothing here, so no push
        // button keeps the default look.
        DWORD wanted = child == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (type != wanted)
            SendMessage(child, BM_SETSTYLE, wanted, TRUE);
    }
}

// Lets the modal loop stop when the dialog is destroyed under it, with -1 as the result. If
// EndDialog came first, ended is already set and its result stands.
void EndFromDestroy(DialogState& state)
{
    if (state.run && !state.run->ended) {
        state.run->ended = true;
        state.run->result = -1;
    }
}

}  // namespace

// The state is null before CreateDialogFromTemplate has recorded it and after WM_NCDESTROY, so the
// cases that use it check it first.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogState* state = StateOf(dialog);
    switch (message) {
    case WM_CLOSE: {
        // Closing the window is turned into the Cancel command, so it takes the same path as the
        // button and reaches an overridden OnCancel. Without a Cancel button the command is still
        // sent, with a null control; with a disabled one the dialog stays open.
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) {
            MessageBeep(MB_OK);
            return 0;
        }
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The control fills its background with the brush returned. Edits get the window colour;
        // the others get the button face, with the text background set to match so that labels
        // blend into the dialog.
        SetTextColor(dc, WindowTextColor());
        if (message == WM_CTLCOLOREDIT)
            return reinterpret_cast<LRESULT>(WindowBrush());
        SetBkColor(dc, ButtonFaceColor());
        return reinterpret_cast<LRESULT>(ButtonFaceBrush());
    }
    case WM_SETFONT:
        if (state)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
    case DM_GETDEFID:
        // The high word marks the reply as holding a number. A plain 0 means there is no default
        // button, and HandleDialogKey then falls back to IDOK.
        if (state && state->defaultId)
            return MAKELPARAM(state->defaultId, DC_HASDEFID);
        return 0;
    case DM_SETDEFID:
        if (state) {
            state->defaultId = static_cast<int>(wParam);
            // While a push button of this dialog has the focus, it keeps the default look, because
            // Enter presses that button. Only the remembered number changes then.
            HWND focus = GetFocus();
            if (!IsPushButton(focus) || GetParent(focus) != dialog)
                ShowDefaultOn(dialog, GetDlgItem(dialog, state->defaultId));
        }
        return TRUE;
    case WM_SETFOCUS:
        if (state && LiveRecord(state->initialFocus))
            SetFocus(state->initialFocus);
        return 0;
    case WM_PUSHBUTTONFOCUS:
        // With wParam set, the button in lParam takes the default look; otherwise the look goes
        // back to the button remembered in defaultId.
        if (state)
            ShowDefaultOn(dialog, wParam ? reinterpret_cast<HWND>(lParam) : GetDlgItem(dialog, state->defaultId));
        return 0;
    case WM_NCDESTROY:
        // The order matters: the loop is told first, then the font is deleted, and the entry is
        // erased last. After the erase, state points at nothing and must not be used.
        if (state) {
            EndFromDestroy(*state);
            if (state->ownsFont && state->font)
                DeleteObject(state->font);
            Dialogs().erase(dialog);
        }
        return DefWindowProc(dialog, message, wParam, lParam);
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProc(dialog, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------
// Keyboard navigation

namespace {

// The control's own visibility, as the dialog manager reads it: the dialog itself may still
// be hidden (WM_INITDIALOG).
bool CanTakeFocus(HWND control)
{
    return (GetWindowStyle(control) & WS_VISIBLE) && IsWindowEnabled(control);
}

void DlgSetFocus(HWND control)
{
    // An edit reached through the dialog manager has its whole text selected (0 to -1), so typing
    // replaces it.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
    SetFocus(control);
}

// Handles a key the dialog manager owns; FALSE lets it through to the control.
bool HandleDialogKey(HWND dialog, HWND control, const QKeyEvent& event)
{
    const UINT key = VirtualKeyFromQtKey(event.key());
    if (!key || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // The control says which keys it wants for itself. When the dialog itself has the focus there
    // is no control to ask, and the code stays 0.
    const LRESULT code = control && control != dialog ? SendMessage(control, WM_GETDLGCODE, key, 0) : 0;
    if (code & DLGC_WANTALLKEYS)
        return false;
    switch (key) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB)
            return false;
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, so both that key and the Shift
        // modifier are tested.
        const bool previous = event.key() == Qt::Key_Backtab || (event.modifiers() & Qt::ShiftModifier);
        // With the focus on the dialog itself, null starts the search from nowhere. The key is
        // consumed even when there is no tab stop to go to.
        if (HWND next = GetNextDlgTabItem(dialog, control == dialog ? nullptr : control, previous))
            DlgSetFocus(next);
        return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        if ((code & DLGC_WANTARROWS) || !control || control == dialog)
            return false;
        HWND next = GetNextDlgGroupItem(dialog, control, key == VK_LEFT || key == VK_UP);
        if (next && next != control) {
            DlgSetFocus(next);
            // A radio button reached with an arrow key is also clicked, so the choice moves along
            // with the focus.
            if (SendMessage(next, WM_GETDLGCODE, key, 0) & DLGC_RADIOBUTTON)
                SendMessage(next, BM_CLICK, 0, 0);
        }
        return true;
    }
    case VK_RETURN: {
        // The button for Enter is chosen in three steps: a focused default push button presses
        // itself, else the number from DM_GETDEFID is used, else IDOK. A reply of MAKELPARAM(7,
        // DC_HASDEFID) makes id 7.
        int id = IDOK;
        if (code & DLGC_DEFPUSHBUTTON) {
            id = GetDlgCtrlID(control);
        } else {
            LRESULT defaultId = SendMessage(dialog, DM_GETDEFID, 0, 0);
            if (HIWORD(static_cast<std::uintptr_t>(defaultId)) == DC_HASDEFID)
                id = LOWORD(static_cast<std::uintptr_t>(defaultId));
        }
        HWND button = GetDlgItem(dialog, id);
        // A disabled button blocks the command with a beep. A number without any control still
        // sends the command, so OnOK runs in a dialog that has no OK button.
        if (button && !IsWindowEnabled(button)) {
            MessageBeep(MB_OK);
            return true;
        }
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return true;
    }
    case VK_ESCAPE:
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return true;
    default:
        return false;
    }
}

// Sees every key before the window it is for, as the modal loop's IsDialogMessage does.
class DialogKeyFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The receiver first: a message posted from another thread is not this thread's to
        // read before its receiver takes it.
        if (!watched->isWidgetType() || event->type() != QEvent::KeyPress)
            return false;
        HWND control = WindowFromWidget(static_cast<QWidget*>(watched));
        HWND dialog = control;
        // The focus may be in a window nested inside a control, so the search climbs to the
        // top-level window. Keys for windows that are not dialogs pass through untouched.
        while (dialog && !IsTopLevel(dialog))
            dialog = GetParent(dialog);
        if (!dialog || !StateOf(dialog))
            return false;
        return HandleDialogKey(dialog, control, *static_cast<QKeyEvent*>(event));
    }
};

// A dialog to a screen reader: named by its caption, its controls its children in the
// template's order, which is the order the Tab key goes.
class DialogAccessible : public WindowAccessible {
public:
    explicit DialogAccessible(QWidget* widget) : WindowAccessible(widget, QAccessible::Dialog) {}
    QAccessible::Role role() const override { return QAccessible::Dialog; }
    QAccessible::State state() const override
    {
        QAccessible::State state = WindowAccessible::state();
        HWND dialog = Window();
        const DialogState* dialogState = dialog ? StateOf(dialog) : nullptr;
        // The dialog is reported as modal only while RunModalDialog has its loop running.
        state.modal = dialogState && dialogState->run;
        return state;
    }
};

QAccessibleInterface* MakeDialogAccessible(QWidget* widget)
{
    return new DialogAccessible(widget);
}

// Runs its setup once. The application object must exist before the filter is installed on it, and
// that one filter then serves all the dialogs.
void EnsureDialogClass()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    EnsurePlatform();
    EnsureControlClasses();
    WindowClass windowClass;
    windowClass.name = kDialogClass;
    windowClass.hasBackground = true;
    windowClass.background = ButtonFaceColor();
    windowClass.proc = DefDlgProc;
    windowClass.accessible = MakeDialogAccessible;
    RegisterWindowClass(windowClass);
    qApp->installEventFilter(new DialogKeyFilter);
}

}  // namespace

// Walks the direct children in a circle, in template order, and comes to the starting control
// last. The result is null when no child is a visible, enabled tab stop.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    WindowRecord* record = LiveRecord(dialog);
    if (!record || record->children.empty())
        return nullptr;
    const std::vector<HWND>& order = record->children;
    const int count = static_cast<int>(order.size());
    int start = static_cast<int>(std::find(order.begin(), order.end(), control) - order.begin());
    // Stepping forward from count - 1 lands on index 0, and stepping back from 0 lands on the last
    // one.
    if (start == count)
        start = previous ? 0 : count - 1;  // from nowhere: the first (or last) tab stop
    for (int step = 1; step <= count; ++step) {
        // C++ keeps the sign of a remainder, hence the added count. With 3 children, one step back
        // from index 0 is -1, which becomes 2.
        int index = ((start + (previous ? -step : step)) % count + count) % count;
        HWND candidate = order[index];
        if ((GetWindowStyle(candidate) & WS_TABSTOP) && CanTakeFocus(candidate))
            return candidate;
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    if (GetParent(control) != dialog)
        return nullptr;
    std::vector<HWND> group;
    DialogGroupOf(control, &group);
    const int count = static_cast<int>(group.size());
    int start = static_cast<int>(std::find(group.begin(), group.end(), control) - group.begin());
    for (int step = 1; step <= count; ++step) {
        HWND candidate = group[((start + (previous ? -step : step)) % count + count) % count];
        // Labels and group boxes take no focus.
        if (CanTakeFocus(candidate) && !(SendMessage(candidate, WM_GETDLGCODE, 0, 0) & DLGC_STATIC))
            return candidate;
    }
    // Reached when nothing in the group can take the focus. HandleDialogKey takes the same control
    // coming back as "do not move".
    return control;
}

// ---------------------------------------------------------------------------------------
// Creation and the modal loop

namespace {

// First in, first out: each modal loop takes one action as it starts, so actions queued for nested
// dialogs go to them in the order they open.
std::deque<std::function<void(HWND)>>& ModalHooks()
{
    static std::deque<std::function<void(HWND)>> hooks;
    return hooks;
}

// An owner that is missing or hidden is replaced by the desktop as the area to centre in.
void CenterOnOwner(HWND dialog, HWND owner)
{
    RECT mine{};
    GetWindowRect(dialog, &mine);
    RECT area{};
    GetWindowRect(owner && IsWindowVisible(owner) ? owner : GetDesktopWindow(), &area);
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    const int width = mine.right - mine.left;
    const int height = mine.bottom - mine.top;
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    // The lower bound is applied last, so a dialog larger than the screen keeps its top left
    // corner in view. On a screen from 0 to 1024, a width of 1200 gives min(x, -176) and then 0.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - width));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - height));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog's window is a dialog of the window system, kept above its owner.
void MakeTransientFor(HWND dialog, HWND owner)
{
    QWidget* top = TopWidget(dialog);
    if (!top)
        return;
    // Only the window type is exchanged; the other flags stay. Qt hides a widget whose window
    // flags change, so this belongs before the dialog is shown.
    top->setWindowFlags((top->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    // A modal frame is not resizable, so the window manager offers no maximize box either.
    if (!(GetWindowStyle(dialog) & WS_THICKFRAME))
        top->setFixedSize(top->size());
    QWidget* ownerTop = TopWidget(owner);
    if (ownerTop && ownerTop->windowHandle()) {
        // Asking for winId makes Qt create the native window; before that, windowHandle is null
        // and there is nothing to attach to the owner.
        top->winId();
        if (QWindow* handle = top->windowHandle())
            handle->setTransientParent(ownerTop->windowHandle());
    }
}

}  // namespace

// Builds the hidden window, its controls in template order, and then sends WM_INITDIALOG. Returns
// null if the window cannot be made, or if program code destroys the dialog on the way. The owner
// serves for position and stacking; it is not passed as the window's parent.
HWND CreateDialogFromTemplate(const DialogTemplate* dialogTemplate, HWND owner, WNDPROC proc, void* object, LPARAM param)
{
    if (!dialogTemplate)
        return nullptr;
    EnsureDialogClass();
    HFONT font = CreateTemplateFont(dialogTemplate);
    int baseX = 0;
    int baseY = 0;
    BaseUnitsOf(font, &baseX, &baseY);

    // The dialog stays hidden until RunModalDialog shows it, so the user does not see it being
    // filled or moved.
    const DWORD style = dialogTemplate->style & ~WS_VISIBLE;
    // The template gives the size of the client area, so the frame and caption margins are added
    // to it below.
    const RECT client = MapUnits(RECT{0, 0, dialogTemplate->cx, dialogTemplate->cy}, baseX, baseY);
    const RECT margins = NonClientMargins(style, true, false);
    POINT origin{MulDiv(dialogTemplate->x, baseX, 4), MulDiv(dialogTemplate->y, baseY, 8)};
    if (owner)
        ClientToScreen(owner, &origin);
    const int width = client.right + margins.left + margins.right;
    const int height = client.bottom + margins.top + margins.bottom;

    if (proc)
        SetCreationHook(proc, object);
    HWND dialog = CreateLayerWindow(0, kDialogClass, dialogTemplate->caption, style, origin.x, origin.y, width, height,
        nullptr, 0, false, nullptr);
    // The hook is meant for the dialog's window alone. It is cleared before the controls are
    // created, since they go through the same CreateLayerWindow.
    SetCreationHook(nullptr, nullptr);
    if (!dialog) {
        if (font)
            DeleteObject(font);
        return nullptr;
    }
    DialogState& state = Dialogs()[dialog];
    state.baseX = baseX;
    state.baseY = baseY;
    state.ownsFont = font != nullptr;
    // Sent as a message so that it passes through the dialog's procedure; DefDlgProc is what
    // stores the font in the state.
    if (font)
        SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    MakeTransientFor(dialog, owner);

    for (std::size_t i = 0; i < dialogTemplate->itemCount && LiveRecord(dialog); ++i) {
        const DialogItemTemplate& item = dialogTemplate->items[i];
        std::string className = item.className ? item.className : "static";
        std::transform(className.begin(), className.end(), className.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The edges are mapped and the size is their difference, so controls that touch in the
        // template touch on screen. With baseX 6, x 1 and cx 1 give edges 2 and 3, a width of 1;
        // mapping cx alone would give 2.
        const RECT box = MapUnits(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, baseX, baseY);
        HWND control = CreateLayerWindow(item.exStyle, className.c_str(), item.text, item.style | WS_CHILD, box.left, box.top,
            box.right - box.left, box.bottom - box.top, dialog, item.id, false, nullptr);
        if (!control)
            continue;
        if (font)
            SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Later controls lie below earlier ones, as Windows stacks a dialog's controls.
        if (QWidget* widget = WindowWidget(control))
            widget->lower();
        WindowRecord* parent = LiveRecord(dialog);
        auto& children = parent->children;
        // Moving the control to the end keeps the list in template order, whatever place it had.
        // GetNextDlgTabItem walks this list, so the Tab order depends on it.
        children.erase(std::remove(children.begin(), children.end(), control), children.end());
        children.push_back(control);
        // The first default push button in the template wins; later ones do not replace it.
        if (!state.defaultId && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && className == "button")
            state.defaultId = item.id;
    }
    if (!LiveRecord(dialog))
        return nullptr;
    // A group box on Windows draws only its frame and title, never its inside; here every
    // control paints all of itself, so group boxes go beneath the controls they surround.
    for (HWND child : LiveRecord(dialog)->children) {
        if (child->windowClass && child->windowClass->name == "button" && (GetWindowStyle(child) & BS_TYPEMASK) == BS_GROUPBOX) {
            if (QWidget* widget = WindowWidget(child))
                widget->lower();
        }
    }

    RECT before{};
    GetWindowRect(dialog, &before);
    HWND firstTab = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A nonzero answer asks for the focus to go to the first tab stop. Zero means the program has
    // placed the focus itself.
    LRESULT setFocus = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
    // The handler may have destroyed the dialog and with it the entry that state refers to, so the
    // entry is looked up afresh.
    DialogState* after = StateOf(dialog);
    if (!after)
        return nullptr;
    if (setFocus && LiveRecord(firstTab)) {
        after->initialFocus = firstTab;
        DlgSetFocus(firstTab);
    }
    RECT moved{};
    GetWindowRect(dialog, &moved);
    // A dialog that WM_INITDIALOG moved stays where the program put it; one whose corner has not
    // changed is centred.
    if (moved.left == before.left && moved.top == before.top)
        CenterOnOwner(dialog, owner);
    return dialog;
}

// Uses the base units measured at creation; a later WM_SETFONT does not change them.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    DialogState* state = StateOf(dialog);
    if (!state || !rect)
        return FALSE;
    *rect = MapUnits(*rect, state->baseX, state->baseY);
    return TRUE;
}

// Only records the answer; the caller's handler goes on running and the window still exists.
// RunModalDialog destroys it once the loop notices. Called from WM_INITDIALOG, before the loop, it
// keeps the dialog from being shown at all.
BOOL EndDialog(HWND dialog, int result)
{
    DialogState* state = StateOf(dialog);
    if (!state)
        return FALSE;
    if (state->run) {
        state->run->ended = true;
        state->run->result = result;
    } else {
        state->ended = true;
        state->result = result;
    }
    return TRUE;
}

// Takes over the dialog and destroys it before returning. The result is the value given to
// EndDialog, or -1 if the window is not a dialog or was destroyed while the loop ran.
int RunModalDialog(HWND dialog, HWND owner)
{
    DialogState* state = StateOf(dialog);
    if (!state)
        return -1;
    // The owner is enabled again only if it was disabled here, so one that was already disabled
    // stays that way.
    bool disabledOwner = false;
    if (owner && LiveRecord(owner) && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    int result = state->result;
    if (!state->ended) {
        ModalRun run;
        state->run = &run;
        ShowWindow(dialog, SW_SHOW);
        BringWindowToTop(dialog);
        NotifyWinEvent(EVENT_SYSTEM_DIALOGSTART, dialog, OBJID_WINDOW, CHILDID_SELF);
        if (LiveRecord(state->initialFocus))
            SetFocus(state->initialFocus);
        if (!ModalHooks().empty()) {
            // The action leaves the queue before it runs, so a dialog it opens takes the next one.
            // The timer fires inside the loop below.
            std::function<void(HWND)> hook = std::move(ModalHooks().front());
            ModalHooks().pop_front();
            QTimer::singleShot(0, &run.context, [hook, dialog] { hook(dialog); });
        }
        // Runs until EndDialog, or until the dialog is destroyed under it. Not QEventLoop::exec:
        // that returns at once for good after the application has been told to quit.
        while (!run.ended && LiveRecord(dialog))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::DialogExec);
        // The run is about to go out of scope, so the state must not keep pointing at it. The
        // state is looked up again because the dialog may be gone.
        if (DialogState* still = StateOf(dialog))
            still->run = nullptr;
        result = run.ended ? run.result : -1;
    }
    // The owner comes back before the dialog goes, so that it is what becomes active.
    if (disabledOwner && LiveRecord(owner)) {
        EnableWindow(owner, TRUE);
        BringWindowToTop(owner);
    }
    if (LiveRecord(dialog))
        DestroyWindow(dialog);
    return result;
}

// Each action serves one modal loop. A dialog already ended in WM_INITDIALOG starts no loop and
// takes none.
void RunWhenModal(std::function<void(HWND dialog)> action)
{
    ModalHooks().push_back(std::move(action));
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowText(control, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount)
{
    return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, maxCount));
}

// ---------------------------------------------------------------------------------------
// CDialog, CDataExchange, DDX

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent), m_nIDTemplate(templateId) {}

CDialog::~CDialog()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

int CDialog::DoModal()
{
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate)
        return -1;
    // The owner is the parent's top-level window, else the active window: the main window
    // whose command opened the dialog.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // A parent whose window is missing or gone is treated like no parent at all.
    if (!LiveRecord(owner))
        owner = ::GetActiveWindow();
    // Disabling a child window would leave the rest of its window usable, so the owner has to be
    // the top-level one.
    while (owner && !IsTopLevel(owner))
        owner = ::GetParent(owner);
    // AfxWndProc and this object are tied to the window from its creation, so WM_INITDIALOG
    // already reaches the class's message map.
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, owner, AfxWndProc, this, 0);
    if (!dialog)
        return -1;
    return RunModalDialog(dialog, owner);
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

// A failed check in DoDataExchange arrives as a CUserException and becomes FALSE. Members
// exchanged before the failure keep their new values.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

// The answer travels through HandleInitDialog back to CreateDialogFromTemplate. TRUE puts the
// focus on the first tab stop; an override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// When the data does not pass, the dialog stays open, and Fail has already put the focus on the
// control at fault.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefDlgProc(m_hWnd, message, wParam, lParam);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

// Remembers the control so that Fail can return to it. It counts as no edit until PrepareEditCtrl,
// which calls this first, says otherwise.
HWND CDataExchange::PrepareCtrl(int id)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_hWndLastControl = control;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND control = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return control;
}

// Does not return: the exception leaves DoDataExchange and is caught in UpdateData. The focus
// moves only when saving, and an edit also gets its text selected for retyping.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CUserException();
}

namespace {

// A whole unsigned number, with blanks allowed around it.
bool ParseUnsigned(const char* text, UINT* value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    // At least one digit is required, so empty text and signs, as in "-5" or "+5", are refused.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    unsigned long long number = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        number = number * 10 + static_cast<unsigned>(*text - '0');
        // Checked after every digit, so the 64-bit number cannot overflow however long the text
        // is. "4294967296" fails at its last digit when UINT has 32 bits.
        if (number > UINT_MAX)
            return false;
        ++text;
    }
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text)
        return false;
    *value = static_cast<UINT>(number);
    return true;
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, UINT& value)
{
    HWND control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowText(control, std::to_string(value).c_str());
        return;
    }
    char text[64] = {};
    ::GetWindowText(control, text, static_cast<int>(sizeof text));
    UINT parsed = 0;
    // Text of 64 characters or more would be cut to fit the buffer, and the part left could pass
    // as a different number, so the full length is checked too.
    if (::GetWindowTextLength(control) >= static_cast<int>(sizeof text) || !ParseUnsigned(text, &parsed)) {
        const char* prompt = FindStringResource(kParseUintPrompt);
        // The message comes before Fail, so the focus goes to the edit after the box has closed.
        // Fail throws, and value keeps its old contents.
        AfxMessageBox(prompt ? prompt : "Please enter a positive integer.", MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    value = parsed;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // The exchange runs on each UpdateData, but a control is attached just once; later rounds find
    // it attached and leave it.
    if (control.m_hWnd)
        return;
    HWND window = pDX->PrepareCtrl(id);
    if (!window || !control.SubclassWindow(window))
        throw CUserException();  // a template without the control: the exchange cannot go on
}
