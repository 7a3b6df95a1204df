// Dialog boxes: templates as data, the dialog manager, and the framework's CDialog with its
// data exchange. Implemented in platform/dialogs/dialog.cpp.
//
// A template gives the dialog's and each control's rectangle in dialog units. The dialog's
// font (the template's face mapped to one the machine has, see platform/gdi/gdi.h) gives the base
// units, as on Windows: baseX is the average width of the 52 letters, rounded, and baseY the
// font's height; x pixels = MulDiv(x units, baseX, 4), y pixels = MulDiv(y units, baseY, 8).
//
// The dialog manager does what Windows' does for the keyboard: Tab and Shift+Tab move among the
// WS_TABSTOP controls in template order, the arrow keys move within a WS_GROUP group (clicking
// radio buttons on the way) unless the control wants them, Enter presses the default button
// (the focused push button, else the default one), Escape and the close box send IDCANCEL.
// Controls are stacked as on Windows: the first control of the template is on top.
//
// Where this differs: a dialog is centred on its owner, as the framework places dialogs whose
// template does not move them; DS_ styles other than DS_SETFONT and DS_MODALFRAME are ignored.
#pragma once

#include "platform/afx/afxwin.h"
#include "platform/controls/controls.h"
#include "platform/base/msgbox.h"  // IDOK, IDCANCEL

#include <cstddef>
#include <functional>

// Dialog styles.
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

struct DialogItemTemplate {
    int id;                 // -1 (0xFFFF) for controls nobody addresses
    const char* className;  // "button", "static", "edit", "msctls_trackbar32"
    const char* text;       // an icon static names its icon as "#130"
    short x, y, cx, cy;     // dialog units
    DWORD style;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    DWORD style;
    short x, y, cx, cy;  // dialog units
    const char* caption;
    WORD pointSize;      // of the dialog font, with DS_SETFONT
    const char* faceName;
    const DialogItemTemplate* items;
    std::size_t itemCount;
};

// Adds a template; a later registration of the same number replaces the earlier one.
void RegisterDialogTemplate(UINT id, const DialogTemplate* dialogTemplate);
const DialogTemplate* FindDialogTemplate(UINT id);

int MulDiv(int number, int numerator, int denominator);
// The base units of a dialog template's font, or of the default dialog font for null.
void GetDialogBaseUnits(const DialogTemplate* dialogTemplate, int* baseX, int* baseY);
// Converts a rectangle of a dialog from dialog units to pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// Creates a dialog, hidden, from a template, with its controls; sends WM_INITDIALOG with
// `param`. The window procedure given (a framework object's) sees every message from the
// first; the dialog manager's own procedure comes after it. Null on failure.
HWND CreateDialogFromTemplate(const DialogTemplate* dialogTemplate, HWND owner, WNDPROC proc, void* object,
    LPARAM param);
// Runs a dialog modally: disables the owner, shows the dialog and runs messages until
// EndDialog; re-enables the owner, destroys the dialog, returns EndDialog's result.
int RunModalDialog(HWND dialog, HWND owner);
BOOL EndDialog(HWND dialog, int result);
// The dialog manager's window procedure, which CDialog falls back to.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// For tests: runs `action` inside the next modal dialog's message loop once the dialog is
// shown, with the dialog's handle; each action is for one dialog, in the order given. The
// action ends the dialog (a click, a key, EndDialog) or the dialog stays open.
void RunWhenModal(std::function<void(HWND dialog)> action);

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// ---------------------------------------------------------------------------------------
// The framework's dialog

// Thrown by CDataExchange::Fail and caught by UpdateData: the framework's way to stop an
// exchange half-way; it never leaves the framework.
class CUserException {};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;

    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Gives the focus back to the last control exchanged (selecting an edit's text) and ends
    // the exchange.
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// An unsigned number in an edit control: written in decimal; read back, anything but a number
// shows the framework's "Please enter a positive integer." and fails the exchange.
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
// Attaches a framework object to a control on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    DECLARE_DYNAMIC(CDialog)
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog; IDOK, IDCANCEL or what EndDialog was given; -1 when it cannot be made.
    virtual int DoModal();
    void EndDialog(int result);
    // Exchanges every control with its member; FALSE when a saving exchange failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    // Loads the controls (UpdateData(FALSE)); TRUE gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleInitDialog(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    UINT m_nIDTemplate;
};
