// The common Open dialog: its request record and the framework's CFileDialog around it.
//
// The record is what the caller reads after the dialog: the chosen path in lpstrFile and
// where its name starts in nFileOffset. With several names chosen (the explorer form), the
// buffer holds the folder, then each name, each ending in a zero, and one more zero.
#pragma once

#include "platform/afxwin.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    LPCSTR lpstrFilter = nullptr;   // pairs of description and pattern, each ending in a zero
    DWORD nFilterIndex = 1;
    LPSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
    LPCSTR lpTemplateName = nullptr;
};

// A position in the dialog's list of chosen names; null past the last.
using POSITION = const char*;

class CFileDialog : public CWnd {
public:
    // The filter is the framework's form: "Description|pattern|...||".
    CFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
        DWORD flags = OFN_HIDEREADONLY, LPCSTR filter = nullptr, CWnd* parent = nullptr);

    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    CString GetPathName() const;

    OPENFILENAME m_ofn;

protected:
    BOOL m_bOpenFileDialog;
    CString m_strFilter;  // the filter with its separators turned into zeros
    char m_szFileName[260] = {};
};
