// The common Open dialog: its request record and the framework's CFileDialog around it.
//
// The record is what the caller reads after the dialog: the chosen path in lpstrFile and
// where its name starts in nFileOffset. With several names chosen (the explorer form), the
// buffer holds the folder, then each name, each ending in a zero, and one more zero.
//
// DoModal runs the old-style dialog (OFN_ENABLETEMPLATE without OFN_EXPLORER), which the layer
// builds from the program's template and runs itself (platform/dialogs/filedialog.cpp): it fills the
// standard controls found by their numbers, follows the user through the folders (the
// process's current folder follows the folder shown, as the program expects of it), and on
// OK fills the record with the one name chosen.
//
// Where this differs: the filesystem root stands for the drives and the user's home folder
// and mounted volumes are offered beside it in the drives box; names are single-selection
// even with OFN_ALLOWMULTISELECT; folders and files whose names start with a dot are hidden,
// as the desktop hides them. FIXME: the explorer form and the old form without a template of
// the program's are not provided; DoModal answers IDCANCEL for them.
#pragma once

#include "platform/afx/afxwin.h"
#include "platform/dialogs/dialog.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// The numbers of the standard controls of the old-style dialog, which a template of the
// program's keeps.
constexpr int chx1 = 0x0410;     // "Read Only"
constexpr int pshHelp = 0x040E;  // "Help"
constexpr int stc1 = 0x0440;     // the current folder
constexpr int stc2 = 0x0441;     // "List Files of Type:"
constexpr int stc3 = 0x0442;     // "File Name:"
constexpr int stc4 = 0x0443;     // "Drives:"
constexpr int lst1 = 0x0460;     // the files
constexpr int lst2 = 0x0461;     // the folders
constexpr int cmb1 = 0x0470;     // the types
constexpr int cmb2 = 0x0471;     // the drives
constexpr int edt1 = 0x0480;     // the name

// What OnLBSelChangedNotify is told about a list's selection.
constexpr UINT CD_LBSELNOITEMS = static_cast<UINT>(-1);
constexpr UINT CD_LBSELCHANGE = 0;
constexpr UINT CD_LBSELSUB = 1;
constexpr UINT CD_LBSELADD = 2;

// A resource named by its number.
inline LPCSTR MAKEINTRESOURCE(UINT id)
{
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;  // the module of lpTemplateName
    LPCSTR lpstrFilter = nullptr;   // pairs of description and pattern, each ending in a zero
    DWORD nFilterIndex = 1;         // from 1; 0 is taken as 1
    LPSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
    LPCSTR lpTemplateName = nullptr;  // a number, MAKEINTRESOURCE(id)
};

// A position in the dialog's list of chosen names; null past the last.
using POSITION = const char*;

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // The filter is the framework's form: "Description|pattern|...||".
    CFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
        DWORD flags = OFN_HIDEREADONLY, LPCSTR filter = nullptr, CWnd* parent = nullptr);
    ~CFileDialog() override;

    // IDOK with the record filled, else IDCANCEL (also when the dialog fails, for instance
    // because the chosen path does not fit in nMaxFile).
    int DoModal() override;

    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    CString GetPathName() const;

    OPENFILENAME m_ofn;

protected:
    // A list or combo box of the dialog changed its selection: the file list (lst1) with
    // CD_LBSELADD, the others with CD_LBSELCHANGE.
    virtual void OnLBSelChangedNotify(UINT nIDBox, UINT iCurSel, UINT nCode);
    // Saves the dialog data, then lets the dialog take the name in edt1.
    void OnOK() override;
    // The dialog fills its controls before the program's OnInitDialog runs.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // What the program's maps leave goes to the dialog's own procedure.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

    BOOL m_bOpenFileDialog;
    CString m_strFilter;  // the filter with its separators turned into zeros
    char m_szFileName[260] = {};

private:
    friend class OldStyleFileDialog;
    void* m_pDialogState = nullptr;  // the dialog's own state while it runs
};
