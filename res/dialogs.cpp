// Dialog templates: 100, the About box, and 131, the Options dialog ("Properties"). Positions
// and sizes are in dialog units of the template's font.
#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog.h"
#include "platform/base/msgbox.h"
#include "res/register.h"
#include "res/resource.h"

#include <iterator>

namespace {

// Every control in both templates starts from these two bits; without WS_VISIBLE an item would be
// created but stay hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_POPUP 0x80000000, WS_CAPTION 0x00C00000, WS_SYSMENU 0x00080000, DS_MODALFRAME 0x80 and
// DS_SETFONT 0x40 combine to the value asserted below.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
static_assert(kDialogStyle == 0x80C800C0);

// Several items of one template share this number, so it suits only controls that are never looked
// up by number.
constexpr int kNoId = -1;
constexpr int IDC_ABOUT_ICON = 130;
// Control numbers need to be unique only within one dialog: 1002 and 1003 are this label and the
// link here, but the interval box and the trackbar in Options.
constexpr int IDC_ABOUT_MORE = 1002;

// Item order is also the tab order. The caption "#130" names icon resource 130 by number; the
// control number beside it merely happens to be equal.
const DialogItemTemplate kAboutItems[] = {
    {IDC_ABOUT_ICON, "static", "#130", 11, 7, 20, 20, kChild | SS_ICON},
    {kNoId, "static", "Tessella Version 1.0", 40, 7, 119, 13, kChild | SS_LEFT | SS_NOPREFIX | SS_SUNKEN | WS_GROUP},
    {kNoId, "static", "A viewer for JPEG pictures.", 39, 26, 119, 8, kChild | SS_LEFT | WS_GROUP},
    {IDOK, "button", "OK", 178, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {IDC_ABOUT_MORE, "static", "For  additional information:", 39, 39, 161, 10, kChild | SS_LEFT | WS_GROUP},
    {IDC_LINK, "static", "", 39, 56, 148, 10, kChild | SS_LEFT | WS_GROUP},
};

const DialogTemplate kAboutBox = {
    kDialogStyle, 0, 0, 235, 75, "About Tessella", 8, "MS Sans Serif", kAboutItems, std::size(kAboutItems)};

// Order matters for the radio buttons. Each pair follows a group box with WS_GROUP and has no
// WS_GROUP itself, so "File Selection" and "View Mode" each start a group and checking a button
// clears only its partner.
const DialogItemTemplate kOptionsItems[] = {
    {IDOK, "button", "OK", 126, 82, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "button", "Cancel", 126, 102, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {kNoId, "static", "seconds", 47, 21, 31, 11, kChild | SS_LEFT | WS_GROUP},
    {IDC_INTERVAL_EDIT, "edit", "", 31, 21, 10, 12, kChild | ES_RIGHT | ES_READONLY | ES_NUMBER | WS_GROUP | WS_TABSTOP},
    {IDC_INTERVAL_SLIDER, TRACKBAR_CLASS, "Slider1", 15, 35, 75, 20, kChild | TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP},
    {kNoId, "button", "Time Interval", 8, 5, 93, 62, kChild | BS_GROUPBOX | BS_CENTER},
    {kNoId, "button", "File Selection", 8, 71, 93, 44, kChild | BS_GROUPBOX | BS_CENTER | WS_GROUP},
    {IDC_ALL_IN_DIRECTORY, "button", "All in directory", 21, 87, 64, 10, kChild | BS_AUTORADIOBUTTON},
    {IDC_ONLY_SELECTED, "button", "Only Selected", 20, 102, 66, 10, kChild | BS_AUTORADIOBUTTON},
    {kNoId, "button", "View Mode", 116, 4, 68, 63, kChild | BS_GROUPBOX | BS_CENTER | WS_GROUP},
    {IDC_VIEW_ORIGSIZE, "button", "Original Size", 126, 23, 50, 10, kChild | BS_AUTORADIOBUTTON},
    {IDC_VIEW_MAXSCREEN, "button", "Max Screen", 126, 43, 52, 10, kChild | BS_AUTORADIOBUTTON},
};

// The size must enclose the items: Cancel ends at 102 + 14 = 116 of 126 units down, the View Mode
// box at 116 + 68 = 184 of 192 across.
const DialogTemplate kOptions = {
    kDialogStyle, 0, 0, 192, 126, "Properties", 8, "MS Sans Serif", kOptionsItems, std::size(kOptionsItems)};

}  // namespace

void RegisterProgramDialogs()
{
    RegisterDialogTemplate(IDD_ABOUTBOX, &kAboutBox);
    RegisterDialogTemplate(IDD_OPTIONS, &kOptions);
}
