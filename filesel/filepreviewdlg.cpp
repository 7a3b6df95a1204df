#include "filesel/filepreviewdlg.h"

#include "platform/system/files.h"
#include "platform/controls/listbox.h"
#include "platform/base/msgbox.h"
#include "res/resource.h"

IMPLEMENT_DYNAMIC(CFilePreviewDialog, CFileDialog)

BEGIN_MESSAGE_MAP(CFilePreviewDialog, CFileDialog)
END_MESSAGE_MAP()

CFilePreviewDialog::CFilePreviewDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
    LPCSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags | OFN_ENABLETEMPLATE, lpszFilter, pParentWnd)
{
    // Without the explorer style the template replaces the whole dialog, and the dialog
    // window is this object's.
    m_ofn.Flags &= ~OFN_EXPLORER;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_FILEOPEN);
    m_bAllFiles = FALSE;
}

CFilePreviewDialog::~CFilePreviewDialog() = default;

void CFilePreviewDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PREVIEW, m_wndPreview);
    if (!pDX->m_bSaveAndValidate)
        SendDlgItemMessage(IDC_ALL_FILES, BM_SETCHECK, static_cast<WPARAM>(m_bAllFiles));
    else
        m_bAllFiles = static_cast<BOOL>(SendDlgItemMessage(IDC_ALL_FILES, BM_GETCHECK));
}

BOOL CFilePreviewDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // An explorer-style host would hold the OK button; this dialog holds its own.
    CWnd* pParent = GetParent();
    CWnd* pOK = pParent ? pParent->GetDlgItem(IDOK) : nullptr;
    if (!pOK)
        pOK = GetDlgItem(IDOK);
    if (pOK)
        pOK->SetWindowText("Open");
    SetWindowText("MINE");
    return TRUE;
}

void CFilePreviewDialog::OnLBSelChangedNotify(UINT nIDBox, UINT, UINT nCode)
{
    if (nIDBox != static_cast<UINT>(lst1) || nCode != CD_LBSELADD) {
        SetDlgItemText(IDC_FILE_INFO, "");
        return;
    }
    CWnd* pList = GetDlgItem(lst1);
    const int nSel = static_cast<int>(pList->SendMessage(LB_GETCURSEL));
    if (nSel == LB_ERR)
        return;
    CString strFile;
    const int nLength = static_cast<int>(pList->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(nSel)));
    pList->SendMessage(LB_GETTEXT, static_cast<WPARAM>(nSel), reinterpret_cast<LPARAM>(strFile.GetBuffer(nLength + 1)));
    strFile.ReleaseBuffer(nLength);

    // The dialog keeps the process's current folder at the folder it shows.
    WIN32_FIND_DATAA findData;
    HANDLE hFind = FindFirstFileA(strFile, &findData);
    if (hFind != INVALID_HANDLE_VALUE)
        FindClose(hFind);
    // Names may hold "*" and "?": once the file has gone, its name is a pattern that can
    // find a neighbour, which is not the file selected.
    if (hFind == INVALID_HANDLE_VALUE || strFile.Compare(findData.cFileName) != 0) {
        AfxMessageBox("Error Getting file status info", MB_OK);
        return;
    }

    // The whole size: a file past 4 GB is not reported by its low 32 bits.
    const unsigned long long nSize = (static_cast<unsigned long long>(findData.nFileSizeHigh) << 32) | findData.nFileSizeLow;
    CString strInfo;
    strInfo.Format("%s, %llu bytes", static_cast<LPCSTR>(strFile), nSize);
    SetDlgItemText(IDC_FILE_INFO, strInfo);

    m_wndPreview.SetFile(strFile);
    m_wndPreview.InvalidateRect(nullptr, TRUE);

    // Kept with its folder, so that OK still answers this file after the dialog has moved
    // on to another folder.
    char szFull[MAX_PATH * 16];
    const DWORD nFull = GetFullPathNameA(strFile, sizeof szFull, szFull, nullptr);
    m_strLastFile = (nFull > 0 && nFull < sizeof szFull) ? CString(szFull) : strFile;
}

void CFilePreviewDialog::OnOK()
{
    // The file answered is the file previewed, whatever was typed since.
    SetDlgItemText(edt1, m_strLastFile);
    CFileDialog::OnOK();
}
