// The trackbar "msctls_trackbar32": a horizontal slider drawn through Qt's style engine.
//
// As on Windows: the range starts at 0 to 100, the page is a fifth of the range unless set,
// the line is 1; TBS_AUTOTICKS puts a tick at every multiple of the tick frequency (1), else
// only at both ends; the parent gets WM_HSCROLL with the TB_ codes for keys, clicks and drags,
// and NM_CUSTOMDRAW (CDDS_PREPAINT) at the start of every paint. Clicking the channel beside
// the thumb moves it by one page per click (Windows repeats while the button is held).
#include "platform/controls/commctrl.h"
#include "platform/controls/control_internal.h"

#include "platform/gdi/paint_internal.h"
#include "platform/window/accessibility.h"
#include "platform/window/window_internal.h"

#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// The state of one trackbar window, shared by painting, hit testing and input. Messages change it
// through SetPosition and RangeChanged, which keep the position within the range; SliderOption
// turns it into what Qt's style draws and measures. The parent's code may run inside Notify and
// destroy the window, which drops this state.
struct TrackbarState {
    HFONT font = nullptr;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int line = 1;
    int page = 20;
    bool pageSet = false;  // TBM_SETPAGESIZE was sent: the page no longer follows the range
    int tickFrequency = 1;
    bool dragging = false;
    bool paging = false;
    // A thumb whose left edge is at 40, pressed at 46, gives 6; a move to 56 then puts the edge at
    // 50, so the thumb does not jump to the pointer.
    int dragOffset = 0;  // from the thumb's left edge to the point that holds it
};

ControlStates<TrackbarState> g_trackbars;

// The code goes in the low word and the position in the high word, so only 16 bits of the position
// travel; TBM_GETPOS answers the whole value. SendMessage returns after the parent has handled the
// message, so the window may be gone by then.
void Notify(HWND window, UINT code, int position)
{
    if (HWND parent = GetParent(window))
        SendMessage(parent, WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), position), reinterpret_cast<LPARAM>(window));
}

// Painting, hit testing and the drag arithmetic all build their option here, so the thumb that is
// drawn is also the one that can be grabbed. Anything that changes its place or size belongs in
// this function, not in Paint.
QStyleOptionSlider SliderOption(HWND window, const TrackbarState& state)
{
    const DWORD style = static_cast<DWORD>(GetWindowStyle(window));
    const RECT client = ClientOf(window);
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, client.right, client.bottom);
    option.orientation = Qt::Horizontal;
    option.minimum = state.minimum;
    // A maximum below the minimum is treated as a range of one value, the minimum, as SetPosition
    // does too.
    option.maximum = std::max(state.maximum, state.minimum);
    option.sliderPosition = state.position;
    option.sliderValue = state.position;
    option.singleStep = state.line;
    option.pageStep = state.page;
    option.palette = ControlPalette();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (style & TBS_NOTICKS) {
        option.tickPosition = QSlider::NoTicks;
    } else {
        option.subControls |= QStyle::SC_SliderTickmarks;
        option.tickPosition = (style & TBS_BOTH) ? QSlider::TicksBothSides : (style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow;
    }
    // Without TBS_AUTOTICKS Windows marks only the two ends.
    option.tickInterval = (style & TBS_AUTOTICKS) ? std::max(state.tickFrequency, 1) : std::max(state.maximum - state.minimum, 1);
    option.state = QStyle::State_Horizontal;
    if (IsWindowEnabled(window))
        option.state |= QStyle::State_Enabled;
    if (GetFocus() == window)
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Only a held thumb is drawn pressed; a press beside it, which sets paging, leaves the look
    // alone.
    if (state.dragging) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
    return option;
}

void Paint(HWND window)
{
    TrackbarState& state = g_trackbars[window];
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, &paint);
    if (!dc)
        return;
    const RECT client = ClientOf(window);
    NMCUSTOMDRAW draw{};
    draw.hdr.hwndFrom = window;
    draw.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID(window));
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.hdc = dc;
    draw.rc = client;
    HWND parent = GetParent(window);
    // The parent is asked before anything is drawn, as its answer decides whether the default
    // drawing happens at all. Without a parent the default applies.
    LRESULT answer = parent ? SendMessage(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw)) : CDRF_DODEFAULT;
    // The parent's handler may have destroyed the window, and its state with it.
    if (!LiveRecord(window))
        return;
    if (!(answer & CDRF_SKIPDEFAULT)) {
        // WM_ERASEBKGND paints nothing, so the whole background has to be laid down here before
        // the slider goes on top.
        PaintParentBackground(window, dc);
        HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORSTATIC, state.font);
        FillWithControlBrush(dc, client, brush);
        SurfacePainter painter(dc);
        if (painter.isActive()) {
            const QStyleOptionSlider option = SliderOption(window, g_trackbars[window]);
            ControlStyle()->drawComplexControl(QStyle::CC_Slider, &option, &painter.painter(), nullptr);
        }
    }
    // Tested apart from CDRF_SKIPDEFAULT: a parent that draws everything itself can still ask for
    // the second call. It comes before EndPaint, while the device context is still valid.
    if (answer & CDRF_NOTIFYPOSTPAINT && parent) {
        draw.dwDrawStage = CDDS_POSTPAINT;
        SendMessage(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    }
    EndPaint(window, &paint);
}

// Every change of position passes through here. It tells accessibility clients but not the parent,
// so a position set by TBM_SETPOS sends no WM_HSCROLL; callers acting for the user add Notify
// themselves.
void SetPosition(HWND window, TrackbarState& state, int position, bool redraw)
{
    // The upper bound is raised to the minimum if need be, because std::clamp is undefined when
    // its bounds are reversed.
    position = std::clamp(position, state.minimum, std::max(state.maximum, state.minimum));
    if (position == state.position)
        return;
    state.position = position;
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
}

void RangeChanged(HWND window, TrackbarState& state, bool redraw)
{
    // A range of 0 to 50 gives a page of 10. A range of 0 to 3 would give 0, and paging would
    // stand still, so 1 is the least.
    if (!state.pageSet)
        state.page = std::max((state.maximum - state.minimum) / 5, 1);
    // Pulls the position into the new range: 80 becomes 50 when the range shrinks to 0 to 50. The
    // redraw is left to the lines below, since the thumb and ticks can move even when the position
    // stays the same.
    SetPosition(window, state, state.position, false);
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
}

// The value under the thumb's left edge at x, along the groove.
int ValueAt(HWND window, const TrackbarState& state, int thumbLeft)
{
    const QStyleOptionSlider option = SliderOption(window, state);
    QStyle* style = ControlStyle();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, nullptr);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    // The left edge can travel the groove less the thumb's own width. With a groove of 200 and a
    // thumb of 20 the span is 180, so an edge 90 into the groove means 50 in a range of 0 to 100.
    // Qt answers the minimum or maximum for places beyond the ends.
    const int span = std::max(groove.width() - handle.width(), 1);
    return QStyle::sliderValueFromPosition(option.minimum, option.maximum, thumbLeft - groove.left(), span);
}

// The target may lie outside the range, as SetPosition clamps it: 95 plus a page of 20 stops at
// 100. The position is set first, so a parent asking with TBM_GETPOS sees the new one. It is told
// even when nothing moved, and with 0 in place of the position.
void Step(HWND window, TrackbarState& state, UINT code, int target)
{
    SetPosition(window, state, target, true);
    Notify(window, code, 0);
}

LRESULT SetRange(HWND window, TrackbarState& state, int minimum, int maximum, bool redraw)
{
    state.minimum = minimum;
    state.maximum = maximum;
    RangeChanged(window, state, redraw);
    return 0;
}

LRESULT SetTickFrequency(HWND window, TrackbarState& state, WPARAM frequency)
{
    state.tickFrequency = std::max(static_cast<int>(frequency), 1);
    InvalidateRect(window, nullptr, FALSE);
    return 0;
}

// Both answer the size they replace.
LRESULT SetPageSize(TrackbarState& state, LPARAM size)
{
    const int previous = state.page;
    state.page = static_cast<int>(size);
    state.pageSet = true;
    return previous;
}

LRESULT SetLineSize(TrackbarState& state, LPARAM size)
{
    const int previous = state.line;
    state.line = static_cast<int>(size);
    return previous;
}

// These must stay the same keys that KeyDown handles, so that each key that moves the thumb also
// ends with TB_ENDTRACK on its release.
bool IsMovingKey(WPARAM key)
{
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        return true;
    default:
        return false;
    }
}

LRESULT KeyDown(HWND window, TrackbarState& state, WPARAM key)
{
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        Step(window, state, TB_LINEUP, state.position - state.line);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        Step(window, state, TB_LINEDOWN, state.position + state.line);
        break;
    case VK_PRIOR:
        Step(window, state, TB_PAGEUP, state.position - state.page);
        break;
    case VK_NEXT:
        Step(window, state, TB_PAGEDOWN, state.position + state.page);
        break;
    case VK_HOME:
        Step(window, state, TB_TOP, state.minimum);
        break;
    case VK_END:
        Step(window, state, TB_BOTTOM, state.maximum);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT KeyUp(HWND window, WPARAM key)
{
    if (IsMovingKey(key))
        Notify(window, TB_ENDTRACK, 0);
    return 0;
}

// A press on the thumb takes it; beside it, a page towards the press. Taking the focus may run
// the parent's code, so the state is looked up again afterwards.
LRESULT ButtonDown(HWND window, LPARAM lParam)
{
    SetFocus(window);
    if (!LiveRecord(window))
        return 0;
    TrackbarState& state = g_trackbars[window];
    const QStyleOptionSlider option = SliderOption(window, state);
    const QRect handle = ControlStyle()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    const int x = GET_X_LPARAM(lParam);
    if (handle.contains(x, GET_Y_LPARAM(lParam))) {
        state.dragging = true;
        state.dragOffset = x - handle.left();
        InvalidateRect(window, nullptr, FALSE);
    } else {
        // Set before Step, which runs the parent's code; ButtonUp needs it to know that this press
        // owes a TB_ENDTRACK.
        state.paging = true;
        if (x < handle.left())
            Step(window, state, TB_PAGEUP, state.position - state.page);
        else
            Step(window, state, TB_PAGEDOWN, state.position + state.page);
    }
    return 0;
}

LRESULT MouseMove(HWND window, TrackbarState& state, WPARAM keys, LPARAM lParam)
{
    // The flag alone is not enough: a move that arrives with the button up must not drag the
    // thumb.
    if (!state.dragging || !(keys & MK_LBUTTON))
        return 0;
    const int value = ValueAt(window, state, GET_X_LPARAM(lParam) - state.dragOffset);
    // Several pixels can map to one value, so the parent hears only of moves that change it.
    if (value != state.position) {
        SetPosition(window, state, value, true);
        Notify(window, TB_THUMBTRACK, state.position);
    }
    return 0;
}

LRESULT ButtonUp(HWND window, TrackbarState& state)
{
    if (state.dragging) {
        // Cleared before the parent is told, so that a repaint or message during its handler finds
        // the drag over. The final position goes out before TB_ENDTRACK.
        state.dragging = false;
        InvalidateRect(window, nullptr, FALSE);
        Notify(window, TB_THUMBPOSITION, state.position);
        Notify(window, TB_ENDTRACK, 0);
    } else if (state.paging) {
        state.paging = false;
        Notify(window, TB_ENDTRACK, 0);
    }
    return 0;
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TrackbarState& state = g_trackbars[window];
    switch (message) {
    case WM_PAINT:        Paint(window); return 0;
    // Claims the background as erased; Paint covers it, which avoids a flicker between the two.
    case WM_ERASEBKGND:   return 1;
    // Without this a dialog would take the arrow keys to move the focus between its controls.
    case WM_GETDLGCODE:   return DLGC_WANTARROWS;
    case WM_SETFONT:      state.font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT:      return reinterpret_cast<LRESULT>(state.font);
    // Focus and enabled state are read afresh by SliderOption, so a repaint is all that is needed.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:       InvalidateRect(window, nullptr, FALSE); return 0;
    case TBM_GETPOS:      return state.position;
    case TBM_GETRANGEMIN: return state.minimum;
    case TBM_GETRANGEMAX: return state.maximum;
    case TBM_SETPOS:      SetPosition(window, state, static_cast<int>(lParam), wParam != 0); return 0;
    // Both ends are packed as signed 16-bit words, the minimum in the low one: 0x0064FFF6 means
    // -10 to 100. The two messages below carry a full int for one end and keep the other.
    case TBM_SETRANGE:    return SetRange(window, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam != 0);
    case TBM_SETRANGEMIN: return SetRange(window, state, static_cast<int>(lParam), state.maximum, wParam != 0);
    case TBM_SETRANGEMAX: return SetRange(window, state, state.minimum, static_cast<int>(lParam), wParam != 0);
    case TBM_SETTICFREQ:  return SetTickFrequency(window, state, wParam);
    case TBM_SETPAGESIZE: return SetPageSize(state, lParam);
    case TBM_GETPAGESIZE: return state.page;
    case TBM_SETLINESIZE: return SetLineSize(state, lParam);
    case TBM_GETLINESIZE: return state.line;
    case WM_KEYDOWN:      return KeyDown(window, state, wParam);
    case WM_KEYUP:        return KeyUp(window, wParam);
    case WM_LBUTTONDOWN:  return ButtonDown(window, lParam);
    case WM_MOUSEMOVE:    return MouseMove(window, state, wParam, lParam);
    case WM_LBUTTONUP:    return ButtonUp(window, state);
    // The reference taken above is dead after the erase, so nothing may use it from here on.
    case WM_NCDESTROY:    g_trackbars.erase(window); return DefWindowProc(window, message, wParam, lParam);
    default:              return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTrackbarClass()
{
    RegisterControlClass(TRACKBAR_CLASS, TrackbarProc);
}

// As a drag of the thumb that ends there.
void MoveTrackbarThumb(HWND trackbar, int position)
{
    // Looked up with find, so a handle that has no trackbar state is left alone.
    TrackbarState* state = g_trackbars.find(trackbar);
    if (!state)
        return;
    SetPosition(trackbar, *state, position, true);
    // Sends the clamped position rather than the one asked for: 150 in a range of 0 to 100 is
    // reported as 100.
    Notify(trackbar, TB_THUMBPOSITION, state->position);
    // The parent may destroy the trackbar while handling the first message.
    if (LiveRecord(trackbar))
        Notify(trackbar, TB_ENDTRACK, 0);
}

IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The window class has to be registered before Create can name it.
    EnsureControlClasses();
    return CWnd::Create(TRACKBAR_CLASS, "", style, rect, parent, id);
}

// The thumb in client coordinates, measured from the same option that Paint draws; an empty
// rectangle when the handle has no trackbar state.
RECT TrackbarThumbRect(HWND trackbar)
{
    TrackbarState* state = g_trackbars.find(trackbar);
    if (!state)
        return RECT{};
    const QStyleOptionSlider option = SliderOption(trackbar, *state);
    const QRect handle = ControlStyle()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    return FromQRect(handle);
}
