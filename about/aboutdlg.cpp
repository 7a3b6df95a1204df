/*
 * Sets up the About box as it opens: attaches the link control, gives it its text, and loads one
 * icon that is destroyed with the dialog object.
 */
#include "about/aboutdlg.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX), m_wndLink(nullptr, FALSE) {}

CAboutDlg::~CAboutDlg()
{
    // Still null if the dialog was never shown or the icon failed to load.
    if (m_hIcon)
        DestroyIcon(m_hIcon);
}

void CAboutDlg::DoDataExchange(CDataExchange* /*pDX*/) {}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_wndLink.SubclassDlgItem(IDC_LINK, this);
    CString link;
    link.LoadString(IDS_CONTACT_LINK);
    // The link was built without a target, so unless a string resource has the control's number, a
    // click opens this text.
    m_wndLink.SetWindowText(link);
    m_hIcon = LoadImage(AfxGetResourceHandle(), IDI_TESSELLA, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    return TRUE;
}
