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
#include "platform/window/window_internal.h"

#include <QStyleOptionSlider>

#include <algorithm>

namespace {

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
    int dragOffset = 0;  // from the thumb's left edge to the point that holds it
};

ControlStates<TrackbarState> g_trackbars;

void Notify(HWND window, UINT code, int position)
{
    if (HWND parent = GetParent(window))
        SendMessage(parent, WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), position), reinterpret_cast<LPARAM>(window));
}

QStyleOptionSlider SliderOption(HWND window, const TrackbarState& state)
{
    const DWORD style = static_cast<DWORD>(GetWindowStyle(window));
    RECT client{};
    GetClientRect(window, &client);
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, client.right, client.bottom);
    option.orientation = Qt::Horizontal;
    option.minimum = state.minimum;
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
    HDC dc = BeginPaint(window, &paint);
    if (!dc) {
        EndPaint(window, &paint);
        return;
    }
    RECT client{};
    GetClientRect(window, &client);
    NMCUSTOMDRAW draw{};
    draw.hdr.hwndFrom = window;
    draw.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID(window));
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.hdc = dc;
    draw.rc = client;
    HWND parent = GetParent(window);
    LRESULT answer = parent ? SendMessage(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw)) : CDRF_DODEFAULT;
    if (!LiveRecord(window))
        return;
    if (!(answer & CDRF_SKIPDEFAULT)) {
        PaintParentBackground(window, dc);
        HBRUSH brush = AskControlColor(window, dc, WM_CTLCOLORSTATIC, state.font);
        FillWithControlBrush(dc, client, brush);
        SurfacePainter painter(dc);
        if (painter.isActive()) {
            const QStyleOptionSlider option = SliderOption(window, g_trackbars[window]);
            ControlStyle()->drawComplexControl(QStyle::CC_Slider, &option, &painter.painter(), nullptr);
        }
    }
    if (answer & CDRF_NOTIFYPOSTPAINT && parent) {
        draw.dwDrawStage = CDDS_POSTPAINT;
        SendMessage(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    }
    EndPaint(window, &paint);
}

void SetPosition(HWND window, TrackbarState& state, int position, bool redraw)
{
    position = std::clamp(position, state.minimum, std::max(state.maximum, state.minimum));
    if (position == state.position)
        return;
    state.position = position;
    if (redraw)
        InvalidateRect(window, nullptr, FALSE);
}

void RangeChanged(HWND window, TrackbarState& state, bool redraw)
{
    if (!state.pageSet)
        state.page = std::max((state.maximum - state.minimum) / 5, 1);
    int position = std::clamp(state.position, state.minimum, std::max(state.maximum, state.minimum));
    state.position = position;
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
    const int span = std::max(groove.width() - handle.width(), 1);
    return QStyle::sliderValueFromPosition(option.minimum, option.maximum, thumbLeft - groove.left(), span);
}

void Step(HWND window, TrackbarState& state, UINT code, int target)
{
    SetPosition(window, state, target, true);
    Notify(window, code, 0);
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SETFONT:
        g_trackbars[window].font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(g_trackbars[window].font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case TBM_GETPOS:
        return g_trackbars[window].position;
    case TBM_GETRANGEMIN:
        return g_trackbars[window].minimum;
    case TBM_GETRANGEMAX:
        return g_trackbars[window].maximum;
    case TBM_SETPOS:
        SetPosition(window, g_trackbars[window], static_cast<int>(lParam), wParam != 0);
        return 0;
    case TBM_SETRANGE: {
        TrackbarState& state = g_trackbars[window];
        state.minimum = GET_X_LPARAM(lParam);
        state.maximum = GET_Y_LPARAM(lParam);
        RangeChanged(window, state, wParam != 0);
        return 0;
    }
    case TBM_SETRANGEMIN: {
        TrackbarState& state = g_trackbars[window];
        state.minimum = static_cast<int>(lParam);
        RangeChanged(window, state, wParam != 0);
        return 0;
    }
    case TBM_SETRANGEMAX: {
        TrackbarState& state = g_trackbars[window];
        state.maximum = static_cast<int>(lParam);
        RangeChanged(window, state, wParam != 0);
        return 0;
    }
    case TBM_SETTICFREQ:
        g_trackbars[window].tickFrequency = std::max(static_cast<int>(wParam), 1);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case TBM_SETPAGESIZE: {
        TrackbarState& state = g_trackbars[window];
        int previous = state.page;
        state.page = static_cast<int>(lParam);
        state.pageSet = true;
        return previous;
    }
    case TBM_GETPAGESIZE:
        return g_trackbars[window].page;
    case TBM_SETLINESIZE: {
        TrackbarState& state = g_trackbars[window];
        int previous = state.line;
        state.line = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETLINESIZE:
        return g_trackbars[window].line;
    case WM_KEYDOWN: {
        TrackbarState& state = g_trackbars[window];
        switch (wParam) {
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
    case WM_KEYUP:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            Notify(window, TB_ENDTRACK, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_LBUTTONDOWN: {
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
            state.paging = true;
            if (x < handle.left())
                Step(window, state, TB_PAGEUP, state.position - state.page);
            else
                Step(window, state, TB_PAGEDOWN, state.position + state.page);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        TrackbarState& state = g_trackbars[window];
        if (state.dragging && (wParam & MK_LBUTTON)) {
            int value = ValueAt(window, state, GET_X_LPARAM(lParam) - state.dragOffset);
            if (value != state.position) {
                SetPosition(window, state, value, true);
                Notify(window, TB_THUMBTRACK, state.position);
            }
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        TrackbarState& state = g_trackbars[window];
        if (state.dragging) {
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
    case WM_NCDESTROY:
        g_trackbars.erase(window);
        return DefWindowProc(window, message, wParam, lParam);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTrackbarClass()
{
    RegisterControlClass(TRACKBAR_CLASS, TrackbarProc);
}

IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    EnsureControlClasses();
    return CWnd::Create(TRACKBAR_CLASS, "", style, rect, parent, id);
}

RECT TrackbarThumbRect(HWND trackbar)
{
    TrackbarState* state = g_trackbars.find(trackbar);
    if (!state)
        return RECT{};
    const QStyleOptionSlider option = SliderOption(trackbar, *state);
    const QRect handle = ControlStyle()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    return FromQRect(handle);
}
