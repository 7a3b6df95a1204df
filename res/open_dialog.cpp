// Dialog template 101, "Open": the old-style Open dialog's own controls, kept at the numbers
// the dialog fills, with the file information, the preview pane and "All files" added below
// and beside them. Positions and sizes are in dialog units of the template's font.
#include "platform/dialogs/commdlg.h"
#include "platform/dialogs/dialog.h"
#include "platform/controls/listbox.h"
#include "res/register.h"
#include "res/resource.h"

#include <iterator>

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// WS_GROUP on each label ends the group before it, so arrow keys do not run from one control into
// the next section.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// Owner-drawn, yet LBS_HASSTRINGS keeps the text in the list, which LBS_SORT needs to order the
// items. LBS_DISABLENOSCROLL greys the scroll bar of a short list instead of hiding it.
constexpr DWORD kList = kChild | LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_DISABLENOSCROLL |
    WS_VSCROLL | WS_BORDER | WS_TABSTOP;
// No sorting here, so the file types keep the order in which they are added; the drive list adds
// CBS_SORT for itself.
constexpr DWORD kCombo = kChild | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
constexpr int kNoId = -1;

// Each label comes just before its control, because a mnemonic moves the focus to the next control
// that can take it: Alt+N reaches edt1. A combo box's height includes its opened list, so cmb1 may
// span 114 to 150 although the group box starts at 133. stc1 has SS_NOPREFIX so that an '&' in its
// text is shown as it is. The preview is an owner-drawn button, painted by its parent.
const DialogItemTemplate kOpenItems[] = {
    {stc3, "static", "File &Name:", 6, 6, 76, 9, kLabel},
    {edt1, "edit", "", 6, 16, 90, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_OEMCONVERT},
    {lst1, "listbox", "", 6, 32, 90, 68, kList},
    {kNoId, "static", "&Directories:", 110, 6, 92, 9, kLabel},
    {stc1, "static", "", 110, 18, 92, 9, kLabel | SS_NOPREFIX},
    {lst2, "listbox", "", 110, 32, 92, 68, kList},
    {stc2, "static", "List Files of &Type:", 6, 104, 90, 9, kLabel},
    {cmb1, "combobox", "", 6, 114, 90, 36, kCombo},
    {stc4, "static", "Dri&ves:", 110, 104, 92, 9, kLabel},
    {cmb2, "combobox", "", 110, 114, 92, 68, kCombo | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS},
    {IDOK, "button", "OK", 208, 6, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {IDCANCEL, "button", "Cancel", 208, 24, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {pshHelp, "button", "&Help", 208, 46, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {chx1, "button", "&Read Only", 208, 68, 50, 12, kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP},
    {kNoId, "button", "File Information", 5, 133, 246, 88, kChild | BS_GROUPBOX},
    {IDC_FILE_INFO, "static", "", 16, 150, 84, 38, kChild | SS_LEFT},
    {IDC_PREVIEW, "button", "Preview", 112, 144, 131, 70, kChild | BS_OWNERDRAW | WS_TABSTOP},
    {IDC_ALL_FILES, "button", "All files", 212, 115, 37, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
};

// The height of 227 leaves 6 units below the File Information box, which ends at 133 + 88 = 221.
const DialogTemplate kOpen = {kDialogStyle, 36, 24, 264, 227, "Open", 8, "Helv", kOpenItems, std::size(kOpenItems)};

}  // namespace

void RegisterOpenDialog()
{
    RegisterDialogTemplate(IDD_FILEOPEN, &kOpen);
}
