// Inside the layer: what the control classes and the dialog manager share. Platform code only.
#pragma once

#include "platform/controls/controls.h"
#include "platform/window/window_internal.h"

#include <QPalette>
#include <QStyle>

#include <unordered_map>

// The desktop's colours, as the system colours COLOR_BTNFACE and COLOR_WINDOWTEXT.
COLORREF ButtonFaceColor();
COLORREF WindowTextColor();
COLORREF GrayTextColor();
// A brush of the button face colour that lives as long as the process.
HBRUSH ButtonFaceBrush();
HBRUSH WindowBrush();

QStyle* ControlStyle();
QPalette ControlPalette();

// Copies what the parent shows under the control into the control's surface, so that a
// control painting with a hollow brush shows its parent behind it, as on Windows.
void PaintParentBackground(HWND control, HDC dc);

// Sets the control's default colours and font in the context, asks the parent for its colours
// (WM_CTLCOLORSTATIC and kin) and returns the brush it answered, null for none.
HBRUSH AskControlColor(HWND control, HDC dc, UINT message, HFONT font);

// Fills with a brush from a colour request: none, the hollow brush, or a brush to fill with.
void FillWithControlBrush(HDC dc, const RECT& area, HBRUSH brush);

// A push button tells its parent that it gained (wParam TRUE) or lost (FALSE) the focus, with
// its handle in lParam, so that a dialog's default button follows the focus as Windows shows
// it; the dialog manager answers, other windows ignore it. A number of the system's range,
// which no program's own messages use.
constexpr UINT WM_PUSHBUTTONFOCUS = 0x03F0;

// The ends of the group of a dialog's control: from the control with WS_GROUP at or before it
// to the last control before the next WS_GROUP.
void DialogGroupOf(HWND control, std::vector<HWND>* members);

// BeginPaint for a control's paint; null, with the paint ended, when the window has nothing to
// paint on.
HDC BeginControlPaint(HWND window, PAINTSTRUCT* paint);
// The client rectangle, from (0, 0).
RECT ClientOf(HWND window);

// WM_SETFONT of the controls: the font to draw with, and a redraw when lParam asks for one.
LRESULT SetControlFont(HWND window, HFONT* font, WPARAM handle, LPARAM redraw);

// Registers a control's class: it paints all of itself, and all of itself again when resized,
// and tells a screen reader what it is (platform/controls/accessible.cpp).
void RegisterControlClass(const char* name, WNDPROC proc, UINT extraStyle = 0);
AccessibleMaker ControlAccessibleMaker(const char* className);

// What a screen reader's requests do, as the user would do it: choose an item of a list box or
// a combo box, move a trackbar's thumb; the parent hears of it as of a click or a drag.
void ChooseListItem(HWND list, int index);
void ChooseComboItem(HWND combo, int index);
void MoveTrackbarThumb(HWND trackbar, int position);
void RegisterTrackbarClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();

// Per-window data of a control class, dropped when the window is destroyed.
template <typename State>
class ControlStates {
public:
    State& operator[](HWND window) { return m_states[window]; }
    State* find(HWND window)
    {
        auto found = m_states.find(window);
        return found == m_states.end() ? nullptr : &found->second;
    }
    void erase(HWND window) { m_states.erase(window); }

private:
    std::unordered_map<HWND, State> m_states;
};
