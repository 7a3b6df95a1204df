// The control classes "button", "static" and "edit": class procedures that paint through
// Qt's style engine onto the window's surface and handle input as the Windows controls do.
//
// Index:
//   shared           - system colours, the parent's background, colour requests
//   button           - push, default push, check box, radio button, group box, owner-draw
//   static           - text (SS_LEFT/CENTER/RIGHT, SS_NOPREFIX, SS_SUNKEN) and icons
//   edit             - single line: caret, selection, typing, ES_NUMBER, ES_READONLY
//   registration and the framework's wrappers
#include "platform/controls/control_internal.h"

#include "platform/qt/app.h"
#include "platform/window/icon_internal.h"
#include "platform/base/msgbox.h"
#include "platform/gdi/paint_internal.h"
#include "platform/window/accessibility.h"
#include "platform/window/window_internal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Shared

HDC BeginControlPaint(HWND window, PAINTSTRUCT* paint)
{
    // Callers return at once on null without ending the paint, since it is ended here. After any
    // other answer they call EndPaint themselves on each way out.
    HDC dc = BeginPaint(window, paint);
    if (!dc)
        EndPaint(window, paint);
    return dc;
}

RECT ClientOf(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

LRESULT SetControlFont(HWND window, HFONT* font, WPARAM handle, LPARAM redraw)
{
    *font = reinterpret_cast<HFONT>(handle);
    // The handle just stored is the one a control's WM_GETFONT answers, and painting reads it anew
    // each time, so the redraw is needed only to show the change at once.
    if (redraw)
        InvalidateRect(window, nullptr, TRUE);
    return 0;
}

namespace {

bool HasFocus(HWND window)
{
    return GetFocus() == window;
}

void NotifyParent(HWND window, UINT code)
{
    HWND parent = GetParent(window);
    // WM_COMMAND carries the control's id in the low word of wParam, the notification code in the
    // high word, and the control's handle in lParam. A control without a parent notifies no one.
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), static_cast<int>(code)), reinterpret_cast<LPARAM>(window));
}

void SetStyleBits(HWND window, DWORD set, DWORD clear)
{
    // Bits in clear are removed before those in set are added, so a bit named in both ends up set.
    // The record is changed directly and nothing is redrawn; callers invalidate when the look
    // depends on the bits.
    if (WindowRecord* record = LiveRecord(window))
        record->style = (record->style & ~clear) | set;
}

LRESULT Repaint(HWND window, BOOL erase = FALSE)
{
    InvalidateRect(window, nullptr, erase);
    return 0;
}

POINT PointOf(LPARAM lParam)
{
    // The coordinates are signed: a mouse dragged left of or above the control gives negative
    // values, which TrackMouse relies on to tell that it has left.
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// A palette whose text colours follow the context's text colour, for labels drawn by Qt.
QPalette LabelPalette(HDC dc, bool enabled)
{
    QPalette palette = ControlPalette();
    // An enabled label takes the colour left in the context, so the parent's answer to the colour
    // request reaches Qt's drawing. A disabled one is gray whatever the parent chose.
    QColor text = enabled ? QColorFromColorRef(dc->textColor) : QColorFromColorRef(GrayTextColor());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    return palette;
}

}  // namespace

COLORREF ButtonFaceColor()
{
    // The platform is set up before the palette is asked for, because Qt's palette and style
    // belong to the application object.
    EnsurePlatform();
    return ColorRefFromQColor(ControlPalette().color(QPalette::Active, QPalette::Window));
}

COLORREF WindowTextColor()
{
    EnsurePlatform();
    return ColorRefFromQColor(ControlPalette().color(QPalette::Active, QPalette::WindowText));
}

COLORREF GrayTextColor()
{
    EnsurePlatform();
    return ColorRefFromQColor(ControlPalette().color(QPalette::Disabled, QPalette::WindowText));
}

HBRUSH ButtonFaceBrush()
{
    // Made on the first call and shared from then on, so its colour is fixed at that moment, while
    // ButtonFaceColor reads the palette on each call. Callers must not delete it.
    static HBRUSH brush = [] {
        HBRUSH made = CreateSolidBrush(ButtonFaceColor());
        made->stock = true;
        return made;
    }();
    return brush;
}

HBRUSH WindowBrush()
{
    // Uses the palette's Base colour, the one behind editable text, where ButtonFaceBrush uses
    // Window. It is likewise created once and shared.
    static HBRUSH brush = [] {
        HBRUSH made = CreateSolidBrush(ColorRefFromQColor(ControlPalette().color(QPalette::Active, QPalette::Base)));
        made->stock = true;
        return made;
    }();
    return brush;
}

QStyle* ControlStyle()
{
    EnsurePlatform();
    return QApplication::style();
}

QPalette ControlPalette()
{
    EnsurePlatform();
    return QApplication::palette();
}

void PaintParentBackground(HWND control, HDC dc)
{
    // Works on the pixels directly: each pixel of the control is copied from the parent's surface
    // at the control's position plus the pixel's own. For a control at (30, 40), pixel (5, 2)
    // comes from the parent's (35, 42).
    WindowRecord* record = LiveRecord(control);
    WindowRecord* parent = record ? LiveRecord(record->parent) : nullptr;
    if (!record || !dc || !dc->bits)
        return;
    // Stands in wherever the parent has no pixel to give: no live parent, no surface yet, or a
    // control reaching past the parent's edges.
    const std::uint32_t face = PixelFromColor(ButtonFaceColor());
    const QImage* behind = parent && !parent->surface.isNull() ? &parent->surface : nullptr;
    const RECT& clip = dc->clip;
    // Both loops are bounded by the clip and by the context's size, so nothing is written outside
    // the bitmap even when the clip reaches beyond it.
    for (int y = std::max<int>(clip.top, 0); y < std::min<int>(clip.bottom, dc->height); ++y) {
        std::uint32_t* row = dc->bits + static_cast<std::size_t>(y) * dc->rowPixels;
        const int parentY = record->rect.top + y;
        const bool rowInside = behind && parentY >= 0 && parentY < behind->height();
        // A null source row makes the whole line fall back to the face colour, so the inner loop
        // has only the horizontal range left to check.
        const auto* source = rowInside ? reinterpret_cast<const std::uint32_t*>(behind->constScanLine(parentY)) : nullptr;
        for (int x = std::max<int>(clip.left, 0); x < std::min<int>(clip.right, dc->width); ++x) {
            const int parentX = record->rect.left + x;
            row[x] = source && parentX >= 0 && parentX < behind->width() ? source[parentX] : face;
        }
    }
}

HBRUSH AskControlColor(HWND control, HDC dc, UINT message, HFONT font)
{
    // The defaults go in before the parent is asked, so that whatever it sets in the context
    // replaces them. Callers read the text colour and font back from the context afterwards.
    SelectObject(dc, font ? font : DefaultGuiFont());
    SetTextColor(dc, WindowTextColor());
    // An edit's text background is the palette's Base colour; the other requests get the button
    // face.
    SetBkColor(dc, message == WM_CTLCOLOREDIT ? ColorRefFromQColor(ControlPalette().color(QPalette::Base)) : ButtonFaceColor());
    SetBkMode(dc, OPAQUE);
    HWND parent = GetParent(control);
    // With no parent the defaults stand and null is returned; a caller that needs a fill then
    // picks its own brush, as PaintEdit does.
    if (!parent)
        return nullptr;
    return reinterpret_cast<HBRUSH>(SendMessage(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

void FillWithControlBrush(HDC dc, const RECT& area, HBRUSH brush)
{
    // Null and the hollow brush both leave the area untouched, so what PaintParentBackground
    // copied there stays visible.
    if (brush && brush != GetStockObject(NULL_BRUSH))
        FillRect(dc, &area, brush);
}

// ---------------------------------------------------------------------------------------
// Button

void DialogGroupOf(HWND control, std::vector<HWND>* members)
{
    // Follows the parent's child order. With siblings A (WS_GROUP), B, C, D (WS_GROUP), asking for
    // C walks back to A and forward to D, giving A, B and C. The list stays empty when the control
    // has no live parent.
    members->clear();
    WindowRecord* parent = LiveRecord(GetParent(control));
    if (!parent)
        return;
    const std::vector<HWND>& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end())
        return;
    auto first = at;
    // Without a WS_GROUP before the control, the walk stops at the parent's first child, which
    // then begins the group.
    while (first != siblings.begin() && !(GetWindowStyle(*first) & WS_GROUP))
        --first;
    // Starts one past the first member, because that member's own WS_GROUP would otherwise end the
    // group at once.
    auto last = first + 1;
    while (last != siblings.end() && !(GetWindowStyle(*last) & WS_GROUP))
        ++last;
    // The control itself is among the members, and so are controls of other kinds; Click filters
    // them by type.
    members->assign(first, last);
}

namespace {

// Sizes at 96 dots per inch; PaintButton scales both for the screen's density before use.
constexpr int kCheckSize = 13;  // a check box's or radio button's box, as Windows draws it
constexpr int kCheckGap = 4;

struct ButtonState {
    HFONT font = nullptr;
    // Changed through BM_SETCHECK, and kept at BST_UNCHECKED for buttons that are neither check
    // boxes nor radio buttons.
    int check = BST_UNCHECKED;
    bool pressed = false;       // shown pushed in
    // Stays set from press to release even while the mouse is outside, where pressed turns false.
    // A release clicks only if both are set.
    bool tracking = false;      // the left button went down on it
    // Lets a space key release click only if its press arrived here too; losing the focus clears
    // it.
    bool spaceDown = false;
};

// An entry appears with a window's first message and goes with WM_NCDESTROY. References into the
// map survive the adding of other windows, but not the destruction of their own, so code that may
// destroy the window must not use its state afterwards.
ControlStates<ButtonState> g_buttons;

DWORD ButtonType(HWND window)
{
    // The type shares the style word with flags such as the alignment bits, so it is masked out
    // before being compared.
    return static_cast<DWORD>(GetWindowStyle(window)) & BS_TYPEMASK;
}

bool IsPushType(DWORD type)
{
    // Owner-drawn buttons do not count as push buttons here, so they send no WM_PUSHBUTTONFOCUS.
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool IsRadioType(DWORD type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheckType(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

void SetCheck(HWND window, ButtonState& state, int check)
{
    const DWORD type = ButtonType(window);
    // Push buttons, group boxes and owner-drawn buttons ignore BM_SETCHECK, which keeps their
    // check at its initial value.
    if (!IsRadioType(type) && !IsCheckType(type))
        return;
    // Setting the value it already has causes no repaint and no event for screen readers.
    if (state.check != check) {
        state.check = check;
        InvalidateRect(window, nullptr, FALSE);
        NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    }
    // A checked radio button is where the Tab key enters its group.
    if (IsRadioType(type)) {
        // Done even when the check did not change, so that clearing an already clear radio button
        // still takes away a WS_TABSTOP it was created with.
        if (check)
            SetStyleBits(window, WS_TABSTOP, 0);
        else
            SetStyleBits(window, 0, WS_TABSTOP);
    }
}

void Click(HWND window)
{
    // Only the automatic types change their own check. A plain check box or radio button just
    // notifies the parent, which has to send BM_SETCHECK itself.
    const DWORD type = ButtonType(window);
    if (type == BS_AUTOCHECKBOX) {
        SendMessage(window, BM_SETCHECK, g_buttons[window].check ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        std::vector<HWND> group;
        DialogGroupOf(window, &group);
        for (HWND member : group) {
            // Plain radio buttons, check boxes and labels in the same group are left alone. Each
            // cleared button also gives up its tab stop in SetCheck, so the one checked below
            // becomes the group's entry.
            if (member != window && ButtonType(member) == BS_AUTORADIOBUTTON)
                SendMessage(member, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        SendMessage(window, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The messages above can run other code that destroys the window, so it is checked before the
    // parent hears of the click. An automatic radio button that was already checked still
    // notifies.
    if (LiveRecord(window))
        NotifyParent(window, BN_CLICKED);
}

void SetPressed(HWND window, ButtonState& state, bool pressed)
{
    // Mouse moves call this repeatedly while the button is held, so it redraws only when the look
    // changes.
    if (state.pressed != pressed) {
        state.pressed = pressed;
        InvalidateRect(window, nullptr, FALSE);
    }
}

void PaintGroupBox(HWND window, HDC dc, ButtonState& state, const CString& text)
{
    // The request is still made because it puts the font and the parent's text colour into the
    // context, and both are used below.
    HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORSTATIC, state.font);
    (void)brush;  // a group box only ever shows its parent behind it
    const RECT client = ClientOf(window);
    const QFont font = QFontFromHandle(dc->font);
    const QFontMetrics metrics(font);
    QString label = TextFromBytes(text);
    // The ampersands are left out because drawing turns them into an underline. The 4 extra pixels
    // leave 2 on each side of the title, which is drawn at textLeft + 2.
    const int textWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(QString(label).remove(QLatin1Char('&'))) + 4;
    const int width = client.right;
    // The top line runs through the middle of the title's height, so the frame starts below the
    // control's upper edge.
    const int lineY = metrics.height() / 2;
    const DWORD align = static_cast<DWORD>(GetWindowStyle(window)) & BS_CENTER;
    int textLeft = 8;
    // In a box 200 wide with textWidth 44, the title begins at 8 on the left, at (200 - 44) / 2 =
    // 78 centred, and at 200 - 8 - 44 = 148 on the right.
    if (align == BS_CENTER)
        textLeft = (width - textWidth) / 2;
    else if (align == BS_RIGHT)
        textLeft = width - 8 - textWidth;

    SurfacePainter painter(dc);
    if (!painter.isActive())
        return;
    const QPalette palette = ControlPalette();
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    const int right = client.right - 1;
    const int bottom = client.bottom - 1;
    // An etched frame: a shadow line with a light line inside it, broken for the title.
    auto etch = [&](int offset, const QColor& color) {
        painter->setPen(color);
        const int top = lineY + offset;
        // With textLeft 8 and textWidth 44 the line stops at 7 and resumes at 52. The max and min
        // keep both pieces within the frame when the title is too wide for it.
        if (textWidth > 0) {
            painter->drawLine(offset, top, std::max(textLeft - 1, offset), top);
            painter->drawLine(std::min(textLeft + textWidth, right - 1), top, right - 1, top);
        } else {
            painter->drawLine(offset, top, right - 1, top);
        }
        painter->drawLine(offset, top, offset, bottom - 1);
        // The offset moves the bottom and right edges outward. In a box 200 by 100 the shadow lies
        // at x 198 and y 98, the light at x 199 and y 99, the last visible pixels.
        painter->drawLine(offset, bottom - 1 + offset, right - 1 + offset, bottom - 1 + offset);
        painter->drawLine(right - 1 + offset, top, right - 1 + offset, bottom - 1 + offset);
    };
    etch(0, shadow);
    etch(1, light);
    if (textWidth > 0) {
        painter->setFont(font);
        painter->setPen(QColorFromColorRef(IsWindowEnabled(window) ? dc->textColor : GrayTextColor()));
        painter->drawText(QRect(textLeft + 2, 0, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, label);
    }
}

void PaintButton(HWND window)
{
    ButtonState& state = g_buttons[window];
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const DWORD type = ButtonType(window);
    const RECT client = ClientOf(window);
    const bool enabled = IsWindowEnabled(window) != FALSE;
    const bool focused = HasFocus(window);
    CString text;
    CWnd::FromHandle(window)->GetWindowText(text);
    // The class has no background of its own, so the parent's picture goes in first and shows
    // wherever the button's shape leaves gaps.
    PaintParentBackground(window, dc);

    if (type == BS_OWNERDRAW) {
        // No colour request is made for an owner-drawn button here; the owner gets a context with
        // just the font selected and draws the rest.
        SelectObject(dc, state.font ? state.font : DefaultGuiFont());
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
        item.itemAction = ODA_DRAWENTIRE;
        // The flags combine, so a pressed button that has the focus reports ODS_SELECTED and
        // ODS_FOCUS together.
        item.itemState = (state.pressed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        item.hwndItem = window;
        item.hDC = dc;
        item.rcItem = client;
        // The structure lives on this stack frame and the context ends with the paint, so the
        // owner may use both only until SendMessage returns.
        if (HWND parent = GetParent(window))
            SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
        EndPaint(window, &paint);
        return;
    }
    if (type == BS_GROUPBOX) {
        PaintGroupBox(window, dc, state, text);
        EndPaint(window, &paint);
        return;
    }

    // Group boxes and owner-drawn buttons have already returned, so any type that is neither radio
    // button nor check box is drawn as a push button.
    const bool push = !IsRadioType(type) && !IsCheckType(type);
    HBRUSH brush = AskControlColor(window, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, state.font);
    // The parent's brush fills only behind check boxes and radio buttons; a push button's face
    // comes from the style.
    if (!push)
        FillWithControlBrush(dc, client, brush);
    SurfacePainter painter(dc);
    if (painter.isActive()) {
        const QFont font = QFontFromHandle(dc->font);
        painter->setFont(font);
        QStyleOptionButton option;
        option.rect = ToQRect(client);
        option.text = TextFromBytes(text);
        option.fontMetrics = QFontMetrics(font);
        // A push button keeps the palette's colours, so a text colour set by the parent shows only
        // on check box and radio button labels.
        option.palette = push ? ControlPalette() : LabelPalette(dc, enabled);
        option.state = QStyle::State_None;
        if (enabled)
            option.state |= QStyle::State_Enabled;
        // The keyboard flag goes along because some Qt styles show the focus only when it came by
        // keyboard.
        if (focused)
            option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        if (push) {
            option.state |= state.pressed ? QStyle::State_Sunken : QStyle::State_Raised;
            if (type == BS_DEFPUSHBUTTON)
                option.features |= QStyleOptionButton::DefaultButton;
            ControlStyle()->drawControl(QStyle::CE_PushButton, &option, &painter.painter(), nullptr);
        } else {
            // The box at Windows' size, 13 pixels at 96 dots per inch, and the label right
            // after it, so that a label sized for Windows fits.
            option.state |= state.check ? QStyle::State_On : QStyle::State_Off;
            if (state.pressed)
                option.state |= QStyle::State_Sunken;
            // Both grow with the screen's density, as the label's font does.
            const int box = ScaledForDensity(kCheckSize);
            const int gap = ScaledForDensity(kCheckGap);
            // Centres the box vertically: in a control 20 high at normal density it starts at (20
            // - 13) / 2 = 3, and the label begins at 13 + 4 = 17.
            option.rect = QRect(0, (client.bottom - box) / 2, box, box);
            ControlStyle()->drawPrimitive(IsRadioType(type) ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox,
                &option, &painter.painter(), nullptr);
            const QRect label(box + gap, 0, client.right - box - gap, client.bottom);
            const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
            painter->setPen(option.palette.color(QPalette::WindowText));
            painter->drawText(label, flags, option.text);
            if (focused && !option.text.isEmpty()) {
                QStyleOptionFocusRect focus;
                // The frame hugs the text with one pixel more on each side, and the intersection
                // keeps it inside the label area when the text is too long.
                focus.rect = option.fontMetrics.boundingRect(label, flags, option.text).adjusted(-1, 0, 1, 0) & label;
                focus.state = QStyle::State_KeyboardFocusChange;
                focus.palette = option.palette;
                ControlStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter.painter(), nullptr);
            }
        }
    }
    EndPaint(window, &paint);
}

// An owner-drawn button is erased with its parent's button brush, so that what its owner
// leaves undrawn does not keep an earlier picture.
LRESULT EraseButton(HWND window, const ButtonState& state, DWORD type, WPARAM wParam)
{
    if (type == BS_OWNERDRAW) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORBTN, state.font);
        // A null answer falls back to the button face, but a hollow brush from the parent still
        // means no fill at all.
        FillWithControlBrush(dc, ClientOf(window), brush ? brush : ButtonFaceBrush());
    }
    // Answers that the background is done. For the other types nothing is drawn here, since
    // PaintButton covers the whole area.
    return 1;
}

LRESULT ButtonDialogCode(DWORD type)
{
    // These answers tell the dialog manager how to treat the control: which push button is the
    // default, which may become it, and which are radio buttons. Check boxes and owner-drawn
    // buttons are plain DLGC_BUTTON.
    if (type == BS_GROUPBOX)
        return DLGC_STATIC;
    if (IsRadioType(type))
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    if (type == BS_PUSHBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    return DLGC_BUTTON;
}

// Taking the focus may run the parent's code, so the state is looked up again afterwards.
LRESULT PressWithMouse(HWND window, DWORD type)
{
    if (type == BS_GROUPBOX)
        return 0;
    g_buttons[window].tracking = true;
    SetFocus(window);
    if (LiveRecord(window))
        SetPressed(window, g_buttons[window], true);
    return 0;
}

// The button looks pressed while the held mouse is over it.
LRESULT TrackMouse(HWND window, ButtonState& state, WPARAM keys, POINT point)
{
    // Requires the button to be held as well, so a plain move over the control never presses it.
    if (state.tracking && (keys & MK_LBUTTON)) {
        const RECT client = ClientOf(window);
        // The right and bottom edges are outside: a button 75 by 23 counts x from 0 to 74 and y
        // from 0 to 22. Moving back in presses it again.
        SetPressed(window, state, point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom);
    }
    return 0;
}

LRESULT ReleaseMouse(HWND window, ButtonState& state)
{
    // Taken before the two flags are cleared. Releasing outside gives false, because TrackMouse
    // has already unset pressed, which is how a user cancels a click.
    const bool click = state.tracking && state.pressed;
    state.tracking = false;
    SetPressed(window, state, false);
    // Comes last because the parent's handler may destroy the window, and with it the state.
    if (click)
        Click(window);
    return 0;
}

LRESULT PressSpace(HWND window, ButtonState& state, DWORD type, WPARAM key)
{
    // A repeated key-down while space is held changes nothing more; the click waits for the
    // release.
    if (key == VK_SPACE && type != BS_GROUPBOX) {
        state.spaceDown = true;
        SetPressed(window, state, true);
    }
    return 0;
}

LRESULT ReleaseSpace(HWND window, ButtonState& state, WPARAM key)
{
    if (key == VK_SPACE && state.spaceDown) {
        // The flag and the look are reset before Click, which may run code that destroys the
        // state.
        state.spaceDown = false;
        SetPressed(window, state, false);
        Click(window);
    }
    return 0;
}

// A push button tells its parent, so that a dialog's default button follows the focus.
LRESULT ButtonFocusChanged(HWND window, ButtonState& state, DWORD type, bool gained)
{
    // Leaving with the space key held cancels that click. A mouse press is left alone, since its
    // own moves and release decide the look.
    if (!gained) {
        state.spaceDown = false;
        if (!state.tracking)
            SetPressed(window, state, false);
    }
    if (IsPushType(type))
        SendMessage(GetParent(window), WM_PUSHBUTTONFOCUS, gained ? TRUE : FALSE, reinterpret_cast<LPARAM>(window));
    return Repaint(window);
}

LRESULT ButtonStateBits(HWND window, const ButtonState& state)
{
    // The answer is a sum of bits: a checked box that has the focus gives BST_CHECKED | BST_FOCUS.
    return state.check | (state.pressed ? BST_PUSHED : 0) | (HasFocus(window) ? BST_FOCUS : 0);
}

// The default look moves from button to button this way, which a screen reader follows.
LRESULT SetButtonStyle(HWND window, WPARAM style, LPARAM redraw)
{
    // Replaces just the low 16 bits, where the button styles are; the window styles above them,
    // such as WS_TABSTOP, WS_GROUP and WS_VISIBLE, stay.
    SetStyleBits(window, static_cast<DWORD>(style) & 0xFFFF, 0xFFFF);
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    return 0;
}

LRESULT ClickIfEnabled(HWND window)
{
    // BM_CLICK sent by a program does nothing on a disabled button, just as the mouse would.
    if (IsWindowEnabled(window))
        Click(window);
    return 0;
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers that can run foreign code before they finish with the state get only the window and
    // look the state up again.
    ButtonState& state = g_buttons[window];
    const DWORD type = ButtonType(window);
    switch (message) {
    case WM_PAINT:         PaintButton(window); return 0;
    case WM_ERASEBKGND:    return EraseButton(window, state, type, wParam);
    // Letting the mouse through a group box lets it reach the controls that the frame surrounds.
    case WM_NCHITTEST:     return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case WM_GETDLGCODE:    return ButtonDialogCode(type);
    case WM_SETFONT:       return SetControlFont(window, &state.font, wParam, lParam);
    case WM_GETFONT:       return reinterpret_cast<LRESULT>(state.font);
    case WM_LBUTTONDOWN:   return PressWithMouse(window, type);
    case WM_MOUSEMOVE:     return TrackMouse(window, state, wParam, PointOf(lParam));
    case WM_LBUTTONUP:     return ReleaseMouse(window, state);
    case WM_KEYDOWN:       return PressSpace(window, state, type, wParam);
    case WM_KEYUP:         return ReleaseSpace(window, state, wParam);
    case WM_SETFOCUS:      return ButtonFocusChanged(window, state, type, true);
    case WM_KILLFOCUS:     return ButtonFocusChanged(window, state, type, false);
    case WM_ENABLE:        return Repaint(window);
    case BM_GETCHECK:      return state.check;
    // Any value other than BST_CHECKED unchecks, so there is no third state.
    case BM_SETCHECK:      SetCheck(window, state, static_cast<int>(wParam) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED); return 0;
    case BM_GETSTATE:      return ButtonStateBits(window, state);
    case BM_SETSTATE:      SetPressed(window, state, wParam != 0); return 0;
    case BM_SETSTYLE:      return SetButtonStyle(window, wParam, lParam);
    case BM_CLICK:         return ClickIfEnabled(window);
    case WM_NCDESTROY:     g_buttons.erase(window); return DefWindowProc(window, message, wParam, lParam);
    default:               return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------
// Static

struct StaticState {
    HFONT font = nullptr;
    HICON icon = nullptr;
    bool ownsIcon = false;  // loaded from the template's text; destroyed with the window
};

ControlStates<StaticState> g_statics;

// An icon static takes the size of its icon.
void FitToIcon(HWND window, HICON icon)
{
    WindowRecord* record = LiveRecord(window);
    // The first size the icon offers is used; with none, the control keeps the size it was given.
    // The position does not change.
    const QList<QSize> sizes = IconToQIcon(icon).availableSizes();
    if (!record || sizes.isEmpty())
        return;
    MoveWindow(window, record->rect.left, record->rect.top, sizes.front().width(), sizes.front().height(), TRUE);
}

void PaintStatic(HWND window)
{
    StaticState& state = g_statics[window];
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const DWORD style = static_cast<DWORD>(GetWindowStyle(window));
    const DWORD type = style & SS_TYPEMASK;
    RECT client = ClientOf(window);
    PaintParentBackground(window, dc);
    HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORSTATIC, state.font);
    // A parent that answers null or the hollow brush leaves its own picture showing behind the
    // text or icon.
    FillWithControlBrush(dc, client, brush);
    if (style & SS_SUNKEN) {
        SurfacePainter painter(dc);
        const QPalette palette = ControlPalette();
        painter->setPen(palette.color(QPalette::Dark));
        painter->drawLine(0, 0, client.right - 1, 0);
        painter->drawLine(0, 0, 0, client.bottom - 1);
        painter->setPen(palette.color(QPalette::Light));
        painter->drawLine(0, client.bottom - 1, client.right - 1, client.bottom - 1);
        painter->drawLine(client.right - 1, 0, client.right - 1, client.bottom - 1);
        // Moves the content area in by one pixel on each side, so that text and icon do not cover
        // the sunken edge.
        client = RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    }
    if (type == SS_ICON) {
        if (state.icon) {
            SurfacePainter painter(dc);
            QIcon icon = IconToQIcon(state.icon);
            // Prefers the icon's first size, the same one FitToIcon gave the window, and falls
            // back to the client area.
            QSize size = icon.availableSizes().value(0, QSize(client.right, client.bottom));
            painter->drawPixmap(client.left, client.top, icon.pixmap(size));
        }
    } else if (type <= SS_RIGHT) {
        // Reached for the left, centred and right text types; other types get their background and
        // sunken edge but no text.
        CString text;
        CWnd::FromHandle(window)->GetWindowText(text);
        UINT format = DT_WORDBREAK | DT_EXPANDTABS;
        if (type == SS_CENTER)
            format |= DT_CENTER;
        else if (type == SS_RIGHT)
            format |= DT_RIGHT;
        if (style & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        // Set after the colour request, so gray overrides any colour the parent chose.
        if (!IsWindowEnabled(window))
            SetTextColor(dc, GrayTextColor());
        // The background is already filled; text is drawn over it.
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, text, -1, &client, format);
    }
    EndPaint(window, &paint);
}

// An icon static names its icon resource in its text, as "#130".
LRESULT CreateStatic(HWND window, StaticState& state, const CREATESTRUCT* create)
{
    const DWORD type = static_cast<DWORD>(create->style) & SS_TYPEMASK;
    if (type != SS_ICON || !create->lpszName || create->lpszName[0] != '#')
        return 0;
    // Skips the '#' and reads the rest as decimal, so "#130" loads icon 130.
    HICON icon = LoadIcon(AfxGetResourceHandle(), static_cast<UINT>(std::strtoul(create->lpszName + 1, nullptr, 10)));
    if (icon) {
        state.icon = icon;
        // This control loaded the icon, so it must destroy it, either when another icon is set or
        // when the window goes.
        state.ownsIcon = true;
        FitToIcon(window, icon);
    }
    return 0;
}

// Answers the icon shown before, or null when the static had loaded it itself (and so
// destroys it).
LRESULT SetStaticIcon(HWND window, StaticState& state, HICON icon)
{
    HICON previous = state.icon;
    // The answer becomes null because the old handle no longer exists and a caller must not use or
    // destroy it.
    if (state.ownsIcon) {
        DestroyIcon(previous);
        previous = nullptr;
    }
    state.icon = icon;
    // An icon handed in stays the caller's; neither a later STM_SETICON nor the window's end
    // destroys it here.
    state.ownsIcon = false;
    if (state.icon)
        FitToIcon(window, state.icon);
    InvalidateRect(window, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(previous);
}

void DestroyStatic(HWND window, StaticState& state)
{
    // The icon goes first, because erasing the entry ends the state that names it.
    if (state.ownsIcon)
        DestroyIcon(state.icon);
    g_statics.erase(window);
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    StaticState& state = g_statics[window];
    switch (message) {
    case WM_CREATE:        return CreateStatic(window, state, reinterpret_cast<const CREATESTRUCT*>(lParam));
    case WM_PAINT:         PaintStatic(window); return 0;
    case WM_ERASEBKGND:    return 1;
    // Statics let the mouse through to what lies below, unless they notify.
    case WM_NCHITTEST:     return (GetWindowStyle(window) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:    return DLGC_STATIC;
    case WM_SETFONT:       return SetControlFont(window, &state.font, wParam, lParam);
    case WM_GETFONT:       return reinterpret_cast<LRESULT>(state.font);
    case WM_ENABLE:        return Repaint(window, TRUE);
    // Resizes the control to the new icon as well, so a program that needs a certain size must set
    // it afterwards.
    case STM_SETICON:      return SetStaticIcon(window, state, reinterpret_cast<HICON>(wParam));
    case STM_GETICON:      return reinterpret_cast<LRESULT>(state.icon);
    case WM_NCDESTROY:     DestroyStatic(window, state); return DefWindowProc(window, message, wParam, lParam);
    default:               return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------
// Edit

struct EditState {
    HFONT font = nullptr;
    // The moving end of the selection, from 0 to the text's length. Equal to anchor, it means that
    // nothing is selected. Both count QString units, not bytes of the stored text.
    int caret = 0;   // in characters
    int anchor = 0;  // the other end of the selection
    // Matters only for left-aligned text; TextOrigin ignores it for centred and right-aligned
    // edits.
    int scroll = 0;  // pixels of text hidden at the left
    bool selecting = false;
    QString seen;    // the text as the control last saw it
};

ControlStates<EditState> g_edits;

constexpr int kEditMargin = 1;

QString EditText(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    // The window record holds the text as UTF-8 bytes. Converting it here lets caret positions and
    // deletions work on whole QString units instead of bytes.
    return record ? QString::fromUtf8(record->text.data(), static_cast<qsizetype>(record->text.size())) : QString();
}

// The state, with the selection reset when someone replaced the text (SetWindowText).
EditState& Edit(HWND window)
{
    EditState& state = g_edits[window];
    QString text = EditText(window);
    // EditProc comes through here for each message, so positions left from a longer text are
    // dropped before a handler uses them to index the new one.
    if (text != state.seen) {
        state.seen = text;
        state.caret = state.anchor = 0;
        state.scroll = 0;
    }
    return state;
}

void ReplaceText(HWND window, EditState& state, const QString& text, int caret)
{
    // Edit() resets the caret when the window's text differs from seen, so a change made by the
    // control itself records its text there too.
    state.seen = text;
    state.caret = state.anchor = caret;
    QByteArray bytes = text.toUtf8();
    SetWindowText(window, bytes.constData());
    // Sent last, with text and caret already updated. The parent's handler may change the text
    // again, so callers read it anew before further edits.
    NotifyParent(window, EN_CHANGE);
}

bool IsReadOnly(HWND window)
{
    return (GetWindowStyle(window) & ES_READONLY) != 0;
}

int BorderWidth(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return 0;
    // The sunken client edge takes precedence over WS_BORDER. PaintEdit draws the border inside
    // the client area, so text positions have to allow for it.
    if (record->exStyle & WS_EX_CLIENTEDGE)
        return 2;
    return (record->style & WS_BORDER) ? 1 : 0;
}

// Where the text starts in the client area, for the alignment and the scroll.
int TextOrigin(HWND window, const EditState& state, const QFontMetrics& metrics, const QString& text)
{
    const RECT client = ClientOf(window);
    // With a client width of 100 and a 2-pixel border, inset is 3 and room is 94. Text 40 wide
    // then starts at 57 when right-aligned, at 30 when centred, and at 3 minus the scroll
    // otherwise.
    const int inset = BorderWidth(window) + kEditMargin;
    const int room = client.right - 2 * inset;
    const int width = metrics.horizontalAdvance(text);
    const DWORD align = static_cast<DWORD>(GetWindowStyle(window)) & (ES_CENTER | ES_RIGHT);
    if (align == ES_RIGHT)
        return inset + room - width;
    if (align == ES_CENTER)
        return inset + (room - width) / 2;
    return inset - state.scroll;
}

void KeepCaretVisible(HWND window, EditState& state)
{
    const QFontMetrics metrics(QFontFromHandle(state.font));
    const QString text = EditText(window);
    const RECT client = ClientOf(window);
    const int inset = BorderWidth(window) + kEditMargin;
    // At least 1, so that an edit narrower than its borders still gives a usable width.
    const int room = std::max<int>(client.right - 2 * inset, 1);
    const int caretX = metrics.horizontalAdvance(text.left(state.caret));
    // Scrolls just far enough: with room 94 and the caret at 120 the scroll becomes 26. Going Home
    // puts the caret at 0, left of the scroll, and the next test brings the scroll back to 0.
    if (caretX - state.scroll > room)
        state.scroll = caretX - room;
    if (caretX < state.scroll)
        state.scroll = caretX;
    state.scroll = std::max(0, state.scroll);
}

int CharacterAt(HWND window, EditState& state, int x)
{
    const QFontMetrics metrics(QFontFromHandle(state.font));
    const QString text = EditText(window);
    const int origin = TextOrigin(window, state, metrics, text);
    int best = 0;
    int bestDistance = std::abs(x - origin);
    // Finds the gap between characters nearest to x, by measuring each prefix as painting does.
    // With gaps at 3, 10 and 17, x = 13 is 10, 3 and 4 away, so the answer is 1. On a tie the
    // earlier gap wins.
    for (int i = 1; i <= text.size(); ++i) {
        int distance = std::abs(x - (origin + metrics.horizontalAdvance(text.left(i))));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void PaintEdit(HWND window)
{
    EditState& state = Edit(window);
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const RECT client = ClientOf(window);
    const bool enabled = IsWindowEnabled(window) != FALSE;
    // A read-only or disabled edit asks for the colours of a static, as on Windows, so a parent
    // handling WM_CTLCOLOREDIT is not asked about it.
    const bool asStatic = IsReadOnly(window) || !enabled;
    HBRUSH brush = AskControlColor(window, dc, asStatic ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, state.font);
    if (!brush)
        brush = asStatic ? ButtonFaceBrush() : WindowBrush();
    // Needed under the fill for a parent that answers the hollow brush, which leaves this picture
    // visible behind the text.
    PaintParentBackground(window, dc);
    FillWithControlBrush(dc, client, brush);

    SurfacePainter painter(dc);
    if (painter.isActive()) {
        const QPalette palette = ControlPalette();
        const int border = BorderWidth(window);
        if (border == 2) {
            painter->setPen(palette.color(QPalette::Dark));
            painter->drawLine(0, 0, client.right - 1, 0);
            painter->drawLine(0, 0, 0, client.bottom - 1);
            painter->setPen(palette.color(QPalette::Light));
            painter->drawLine(0, client.bottom - 1, client.right - 1, client.bottom - 1);
            painter->drawLine(client.right - 1, 0, client.right - 1, client.bottom - 1);
            painter->setPen(palette.color(QPalette::Shadow));
            painter->drawLine(1, 1, client.right - 2, 1);
            painter->drawLine(1, 1, 1, client.bottom - 2);
        } else if (border == 1) {
            painter->setPen(palette.color(QPalette::Dark));
            // Qt's outline reaches one pixel past the given width and height, so subtracting 1
            // puts it on the last visible row and column.
            painter->drawRect(0, 0, client.right - 1, client.bottom - 1);
        }
        const QFont font = QFontFromHandle(dc->font);
        const QFontMetrics metrics(font);
        const QString text = EditText(window);
        const int inset = border + kEditMargin;
        // Keeps scrolled or overlong text from running over the border.
        painter->setClipRect(QRect(inset, inset, client.right - 2 * inset, client.bottom - 2 * inset), Qt::IntersectClip);
        painter->setFont(font);
        const int origin = TextOrigin(window, state, metrics, text);
        // Centres the line vertically, but in a control lower than the font it starts at the
        // inset, so the top of the text stays visible.
        const int top = std::max(inset, (client.bottom - metrics.height()) / 2);
        const bool focused = HasFocus(window);
        const int selectionStart = std::min(state.caret, state.anchor);
        const int selectionEnd = std::max(state.caret, state.anchor);
        painter->setPen(QColorFromColorRef(enabled ? dc->textColor : GrayTextColor()));
        painter->drawText(QPoint(origin, top + metrics.ascent()), text);
        // The whole text is already drawn; the selected part is covered with the highlight and
        // drawn again in its own colour. Without the focus the selection is kept but not shown.
        if (focused && selectionEnd > selectionStart) {
            const int x0 = origin + metrics.horizontalAdvance(text.left(selectionStart));
            const int x1 = origin + metrics.horizontalAdvance(text.left(selectionEnd));
            painter->fillRect(QRect(x0, top, x1 - x0, metrics.height()), palette.color(QPalette::Active, QPalette::Highlight));
            painter->setPen(palette.color(QPalette::Active, QPalette::HighlightedText));
            painter->drawText(QPoint(x0, top + metrics.ascent()), text.mid(selectionStart, selectionEnd - selectionStart));
        }
        if (focused) {
            const int x = origin + metrics.horizontalAdvance(text.left(state.caret));
            // With client width 100 and inset 3 the clip ends at pixel 96. A caret scrolled to the
            // far right falls on 97, so the min moves it back to 96, where it can be seen.
            painter->fillRect(QRect(std::min(x, static_cast<int>(client.right) - inset - 1), top, 1, metrics.height()),
                QColorFromColorRef(dc->textColor));
        }
    }
    EndPaint(window, &paint);
}

void MoveCaret(HWND window, EditState& state, int caret, bool extend)
{
    const int length = static_cast<int>(EditText(window).size());
    // The clamp lets callers step blindly: Left at position 0 passes -1 and Right at the end
    // passes length + 1, and both stay in place.
    state.caret = std::clamp(caret, 0, length);
    // Moving without extending brings the anchor along, which drops the selection.
    if (!extend)
        state.anchor = state.caret;
    KeepCaretVisible(window, state);
    InvalidateRect(window, nullptr, FALSE);
}

// Removes the selection; FALSE when there was none.
bool DeleteSelection(HWND window, EditState& state)
{
    if (state.caret == state.anchor)
        return false;
    // The caret may be at either end. In "abcdef" with anchor 1 and caret 4, or the reverse, "bcd"
    // goes, "aef" remains and the caret lands on 1.
    const int start = std::min(state.caret, state.anchor);
    const int end = std::max(state.caret, state.anchor);
    QString text = EditText(window);
    text.remove(start, end - start);
    ReplaceText(window, state, text, start);
    return true;
}

void TypeCharacter(HWND window, EditState& state, QChar ch)
{
    if (IsReadOnly(window))
        return;
    if (ch == QLatin1Char('\b')) {
        // Backspace with a selection removes just the selection; only without one does it take the
        // character before the caret.
        if (!DeleteSelection(window, state) && state.caret > 0) {
            QString text = EditText(window);
            text.remove(state.caret - 1, 1);
            ReplaceText(window, state, text, state.caret - 1);
        }
    } else if (ch.unicode() >= 0x20) {
        // Tested before the selection is deleted, so a refused key leaves both the text and the
        // selection as they were.
        if ((GetWindowStyle(window) & ES_NUMBER) && !ch.isDigit()) {
            MessageBeep(MB_OK);
            return;
        }
        // The text is read after this, because the deletion changes both the text and the caret.
        // Typing over a selection therefore sends EN_CHANGE twice.
        DeleteSelection(window, state);
        QString text = EditText(window);
        text.insert(state.caret, ch);
        ReplaceText(window, state, text, state.caret + 1);
    } else {
        return;
    }
    KeepCaretVisible(window, state);
    InvalidateRect(window, nullptr, FALSE);
}

// The I-beam over the text; elsewhere (never, for an edit) what the default gives.
LRESULT SetEditCursor(HWND window, WPARAM wParam, LPARAM lParam)
{
    // The low word of lParam is the hit-test code of the place under the mouse.
    if (LOWORD(static_cast<std::uintptr_t>(lParam)) != HTCLIENT)
        return DefWindowProc(window, WM_SETCURSOR, wParam, lParam);
    if (QWidget* widget = WindowWidget(window))
        widget->setCursor(Qt::IBeamCursor);
    return TRUE;
}

// Taking the focus may run the parent's code, so the state is looked up again afterwards.
LRESULT StartSelecting(HWND window, WPARAM keys, LPARAM lParam)
{
    SetFocus(window);
    if (!LiveRecord(window))
        return 0;
    EditState& state = Edit(window);
    state.selecting = true;
    // With Shift held the anchor stays, so the click extends the existing selection to the clicked
    // place.
    MoveCaret(window, state, CharacterAt(window, state, GET_X_LPARAM(lParam)), (keys & MK_SHIFT) != 0);
    return 0;
}

LRESULT ExtendSelection(HWND window, EditState& state, WPARAM keys, LPARAM lParam)
{
    if (state.selecting && (keys & MK_LBUTTON))
        MoveCaret(window, state, CharacterAt(window, state, GET_X_LPARAM(lParam)), true);
    return 0;
}

LRESULT EditKeyDown(HWND window, EditState& state, WPARAM key)
{
    // The high bit of the key state says that the key is down.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const int length = static_cast<int>(EditText(window).size());
    switch (key) {
    case VK_LEFT:
        // Without Shift, an arrow key collapses a selection to its end on that side instead of
        // stepping. With anchor 2 and caret 5, Left goes to 2 and Right to 5; with Shift, Left
        // moves the caret to 4 and keeps the anchor.
        if (!shift && state.caret != state.anchor)
            MoveCaret(window, state, std::min(state.caret, state.anchor), false);
        else
            MoveCaret(window, state, state.caret - 1, shift);
        break;
    case VK_RIGHT:
        if (!shift && state.caret != state.anchor)
            MoveCaret(window, state, std::max(state.caret, state.anchor), false);
        else
            MoveCaret(window, state, state.caret + 1, shift);
        break;
    case VK_HOME:
        MoveCaret(window, state, 0, shift);
        break;
    case VK_END:
        MoveCaret(window, state, length, shift);
        break;
    case VK_DELETE:
        // The order matters: a deleted selection ends the test, so the character after it
        // survives, and length, measured before any deletion, is compared only when nothing was
        // removed.
        if (!IsReadOnly(window) && !DeleteSelection(window, state) && state.caret < length) {
            QString text = EditText(window);
            text.remove(state.caret, 1);
            ReplaceText(window, state, text, state.caret);
        }
        InvalidateRect(window, nullptr, FALSE);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT EditFocusChanged(HWND window, UINT notification)
{
    // The caret and the highlight are drawn only with the focus, so both gaining and losing it
    // need a repaint.
    InvalidateRect(window, nullptr, FALSE);
    NotifyParent(window, notification);
    return 0;
}

LRESULT SetSelection(HWND window, EditState& state, WPARAM first, LPARAM last)
{
    const int length = static_cast<int>(EditText(window).size());
    // The parameter arrives unsigned, so it goes through a signed type of the same width for -1 to
    // be recognised.
    const int start = static_cast<int>(static_cast<std::intptr_t>(first));
    const int end = static_cast<int>(last);
    if (start < 0) {
        state.anchor = state.caret;  // -1 removes the selection
    } else {
        state.anchor = std::min(start, length);
        // A negative end means the end of the text: 0 and -1 on a text of 5 give anchor 0 and
        // caret 5, all of it. Larger values are cut to the length.
        state.caret = end < 0 ? length : std::min(end, length);
    }
    KeepCaretVisible(window, state);
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

LRESULT GetSelection(const EditState& state, WPARAM startOut, LPARAM endOut)
{
    // The lower position is reported as the start whichever way the user selected.
    const DWORD start = static_cast<DWORD>(std::min(state.caret, state.anchor));
    const DWORD end = static_cast<DWORD>(std::max(state.caret, state.anchor));
    if (startOut)
        *reinterpret_cast<DWORD*>(startOut) = start;
    if (endOut)
        *reinterpret_cast<DWORD*>(endOut) = end;
    // The return value has only 16 bits for each end; the pointers, either of which may be null,
    // receive the full values.
    return static_cast<LRESULT>(MAKELPARAM(static_cast<int>(start), static_cast<int>(end)));
}

LRESULT SetReadOnly(HWND window, WPARAM readOnly)
{
    // The style bit is the only record of this mode: IsReadOnly reads it at each key press and
    // each paint, so the change takes effect at once.
    SetStyleBits(window, readOnly ? ES_READONLY : 0, readOnly ? 0 : ES_READONLY);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState& state = Edit(window);
    switch (message) {
    case WM_CREATE:        state.seen = EditText(window); return 0;
    case WM_PAINT:         PaintEdit(window); return 0;
    case WM_ERASEBKGND:    return 1;
    // Asks the dialog manager to leave characters and arrow keys to the edit, and tells it that
    // EM_SETSEL works here.
    case WM_GETDLGCODE:    return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFONT:       return SetControlFont(window, &state.font, wParam, lParam);
    case WM_GETFONT:       return reinterpret_cast<LRESULT>(state.font);
    case WM_SETCURSOR:     return SetEditCursor(window, wParam, lParam);
    case WM_LBUTTONDOWN:   return StartSelecting(window, wParam, lParam);
    case WM_MOUSEMOVE:     return ExtendSelection(window, state, wParam, lParam);
    case WM_LBUTTONUP:     state.selecting = false; return 0;
    case WM_KEYDOWN:       return EditKeyDown(window, state, wParam);
    // Each message carries one UTF-16 unit, which is inserted as one position.
    case WM_CHAR:          TypeCharacter(window, state, QChar(static_cast<char16_t>(wParam))); return 0;
    case WM_SETFOCUS:      return EditFocusChanged(window, EN_SETFOCUS);
    case WM_KILLFOCUS:     return EditFocusChanged(window, EN_KILLFOCUS);
    case WM_ENABLE:        return Repaint(window);
    case EM_SETSEL:        return SetSelection(window, state, wParam, lParam);
    case EM_GETSEL:        return GetSelection(state, wParam, lParam);
    case EM_SETREADONLY:   return SetReadOnly(window, wParam);
    case WM_NCDESTROY:     g_edits.erase(window); return DefWindowProc(window, message, wParam, lParam);
    default:               return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Registration and the framework's wrappers

void RegisterControlClass(const char* name, WNDPROC proc, UINT extraStyle)
{
    WindowClass windowClass;
    windowClass.name = name;
    windowClass.style = extraStyle | CS_HREDRAW | CS_VREDRAW;  // a control's look follows its size
    // Nothing is filled in before the control's procedure runs; each control copies its parent's
    // picture or fills its own area.
    windowClass.hasBackground = false;
    windowClass.proc = proc;
    windowClass.accessible = ControlAccessibleMaker(name);
    RegisterWindowClass(windowClass);
}

void EnsureControlClasses()
{
    static bool registered = false;
    // The Create wrappers call this each time, so all but the first call must cost nothing and
    // must not register a class twice.
    if (registered)
        return;
    // Set before the work starts, so a call arriving during registration returns at once instead
    // of starting over.
    registered = true;
    EnsurePlatform();
    const struct {
        const char* name;
        WNDPROC proc;
    } classes[] = {{"button", ButtonProc}, {"static", StaticProc}, {"edit", EditProc}};
    for (const auto& each : classes)
        RegisterControlClass(each.name, each.proc);
    RegisterTrackbarClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
}

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The class has to be registered before a window can be created from its name.
    EnsureControlClasses();
    return CWnd::Create("button", caption, style, rect, parent, id);
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    // Receives the item that PaintButton sent to the parent, once the parent hands it back, so a
    // derived class draws itself by overriding DrawItem. The structure is valid only during this
    // call.
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *result = TRUE;
    return TRUE;
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    EnsureControlClasses();
    return CWnd::Create("static", text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    EnsureControlClasses();
    // An edit starts empty; its text is set afterwards, which Edit() sees as a replacement and
    // answers with the caret at 0.
    return CWnd::Create("edit", "", style, rect, parent, id);
}
