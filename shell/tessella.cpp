/*
 * Brings the application up and down: InitInstance registers the document template, lets the
 * framework's command-line handling create the document, frame and view through it, then shows the
 * window and gives it its icon. ExitInstance releases that icon once the message loop has ended.
 */
#include "shell/tessella.h"

#include "about/aboutdlg.h"
#include "collection/tessdoc.h"
#include "collection/tessview.h"
#include "platform/base/resources.h"
#include "platform/system/startupphases.h"
#include "res/resource.h"
#include "shell/mainfrm.h"

BEGIN_MESSAGE_MAP(CTessellaApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnHelpAbout)
    ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
    ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

BOOL CTessellaApp::InitInstance()
{
    Enable3dControlsStatic();
    SetRegistryKey("Local AppWizard-Generated Applications");
    LoadStdProfileSettings(4);

    // Must come before ProcessShellCommand, which needs a template to make the main window;
    // m_pMainWnd is used only after that call succeeds.
    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTessellaDoc), RUNTIME_CLASS(CMainFrame),
        RUNTIME_CLASS(CTessellaView)));

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo))
        return FALSE;

    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
    NoteStartupPhase("main window shown");

    m_hIcon = LoadImage(nullptr, IDI_TESSELLA, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
    if (m_hIcon) {
        m_pMainWnd->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        m_pMainWnd->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    NoteStartupPhase("icon set");
    return TRUE;
}

int CTessellaApp::ExitInstance()
{
    // The handle stays null if loading failed, and is reset so that it cannot be destroyed twice.
    if (m_hIcon) {
        DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
    }
    return CWinApp::ExitInstance();
}

void CTessellaApp::OnHelpAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
