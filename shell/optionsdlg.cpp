/*
 * Moves the slideshow interval and the two mode choices between the dialog's members and its
 * controls. Loading happens inside CDialog::OnInitDialog and saving on OK, both through
 * DoDataExchange; in between, each paint of the trackbar copies its position to the read-only box.
 */
#include "shell/optionsdlg.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(COptionsDlg, CDialog)
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_INTERVAL_SLIDER, OnIntervalSliderDraw)
END_MESSAGE_MAP()

COptionsDlg::COptionsDlg(CWnd* pParent) : CDialog(IDD_OPTIONS, pParent) {}

COptionsDlg::~COptionsDlg() = default;

// The base class's exchange does nothing and is not called.
void COptionsDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_INTERVAL_EDIT, m_nSeconds);
    if (pDX->m_bSaveAndValidate) {
        // The trackbar is the truth; the box only echoes it.
        m_nSeconds = static_cast<UINT>(SendDlgItemMessage(IDC_INTERVAL_SLIDER, TBM_GETPOS));
        // Reading one button of each pair is enough, as the other is its opposite; BM_GETCHECK
        // gives 0 or 1, which fits BOOL.
        m_bAllInDirectory = static_cast<BOOL>(SendDlgItemMessage(IDC_ALL_IN_DIRECTORY, BM_GETCHECK));
        m_bMaxScreen = static_cast<BOOL>(SendDlgItemMessage(IDC_VIEW_MAXSCREEN, BM_GETCHECK));
    } else {
        SendDlgItemMessage(IDC_INTERVAL_SLIDER, TBM_SETPOS, TRUE, static_cast<LPARAM>(m_nSeconds));
        SendDlgItemMessage(IDC_ALL_IN_DIRECTORY, BM_SETCHECK, m_bAllInDirectory ? BST_CHECKED : BST_UNCHECKED);
        SendDlgItemMessage(IDC_ONLY_SELECTED, BM_SETCHECK, m_bAllInDirectory ? BST_UNCHECKED : BST_CHECKED);
        SendDlgItemMessage(IDC_VIEW_ORIGSIZE, BM_SETCHECK, m_bMaxScreen ? BST_UNCHECKED : BST_CHECKED);
        SendDlgItemMessage(IDC_VIEW_MAXSCREEN, BM_SETCHECK, m_bMaxScreen ? BST_CHECKED : BST_UNCHECKED);
    }
}

BOOL COptionsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The position loaded above lies within 1 to 30, so the new range keeps it.
    CSliderCtrl slider;
    slider.Attach(::GetDlgItem(m_hWnd, IDC_INTERVAL_SLIDER));
    slider.SetRange(1, 30, TRUE);
    // Detach leaves the trackbar to the dialog; otherwise the local object's destructor would
    // destroy the control.
    slider.Detach();
    return TRUE;
}

void COptionsDlg::OnIntervalSliderDraw(NMHDR* /*pNMHDR*/, LRESULT* pResult)
{
    // Changing the member even before a Cancel does no harm, because the frame reads it only after
    // IDOK.
    m_nSeconds = static_cast<UINT>(SendDlgItemMessage(IDC_INTERVAL_SLIDER, TBM_GETPOS));
    CString text;
    text.Format("%d", static_cast<int>(m_nSeconds));
    SetDlgItemText(IDC_INTERVAL_EDIT, text);
    *pResult = CDRF_DODEFAULT;
}
