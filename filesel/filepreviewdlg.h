// CFilePreviewDialog: the program's Open dialog. The old-style Open dialog, its layout
// replaced by template 101, which adds the selected file's name and size, a preview of the
// picture, and "All files" to open every file of the chosen file's folder.
#pragma once

#include "filesel/previewwnd.h"
#include "platform/dialogs/commdlg.h"

class CFilePreviewDialog : public CFileDialog {
    DECLARE_DYNAMIC(CFilePreviewDialog)
public:
    // CFileDialog's parameters; the dialog adds its template and drops the explorer style.
    CFilePreviewDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
        DWORD dwFlags = OFN_HIDEREADONLY, LPCSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CFilePreviewDialog() override;

    BOOL m_bAllFiles;        // "All files": set before DoModal, read back after IDOK
    CString m_strLastFile;   // the file last previewed, empty until then
    CPreviewWnd m_wndPreview;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnLBSelChangedNotify(UINT nIDBox, UINT iCurSel, UINT nCode) override;

    DECLARE_MESSAGE_MAP()
};
