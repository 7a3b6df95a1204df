/*
 * Runs the main window: it builds the toolbar and status bar, acts on the picture windows in
 * g_imageWindows and drives the slideshow. A slideshow tick starts on the timer's thread, where
 * PostSlideTick only posts a message; OnSlideTickMessage then advances the show on the
 * user-interface thread. A counter tells ticks of the current show from older ones, and a flag
 * marks a tick still waiting. A close or open command that arrives during an open stops it and is
 * posted again for when it has ended.
 */
#include "shell/mainfrm.h"

#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "filesel/filepreviewdlg.h"
#include "imagewnd/imagewnd.h"
#include "platform/system/startupphases.h"
#include "res/resource.h"
#include "shell/optionsdlg.h"
#include "shell/slideshow.h"

// Lets the document template create the frame from its runtime class, so the class needs its
// default constructor.
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_COMMAND(ID_FILE_OPENPICTURES, OnOpenPictures)
    ON_COMMAND(ID_ACTION_RUN, OnRun)
    ON_COMMAND(ID_ACTION_STOP, OnStop)
    ON_COMMAND(ID_ACTION_OPTIONS, OnOptions)
    ON_COMMAND(ID_VIEW_CLOSEALL, OnCloseAll)
    ON_COMMAND(ID_VIEW_MINIMIZEALL, OnMinimizeAll)
    ON_WM_CLOSE()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_SLIDESHOW_TICK, OnSlideTickMessage)
END_MESSAGE_MAP()

namespace {

// The separator comes first and makes the pane for message text; the three key indicators follow
// it.
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

constexpr DWORD kToolBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
// Pins the combined value, so that a changed flag or constant stops the build instead of altering
// the bar.
static_assert(kToolBarStyle == 0x50402834);
constexpr DWORD kStatusBarStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM;
static_assert(kStatusBarStyle == 0x50008200);

}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    // The caption stays "Tessella": no document name in it.
    cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    // The base class goes first, as the bars need a created frame; -1 from any step makes the
    // window's creation fail.
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, kToolBarStyle, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR))
        return -1;
    if (!m_toolBar.LoadToolBar(IDR_MAINFRAME))
        return -1;
    NoteStartupPhase("toolbar made");
    if (!m_statusBar.Create(this, kStatusBarStyle, AFX_IDW_STATUS_BAR))
        return -1;
    if (!m_statusBar.SetIndicators(kIndicators, sizeof kIndicators / sizeof kIndicators[0]))
        return -1;
    NoteStartupPhase("status bar made");
    m_statusBar.ShowWindow(SW_HIDE);
    m_toolBar.ShowWindow(SW_SHOW);
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    // Kept for PostSlideTick, so that the timer's thread needs only this handle to reach the
    // frame.
    m_hWndForTicks = m_hWnd;
    return 0;
}

BOOL CMainFrame::DestroyWindow()
{
    // Picture windows never outlive the main window.
    for (CImageWnd* wnd : g_imageWindows) {
        // The list can hold empty slots, so each entry is tested before use.
        if (wnd)
            wnd->DestroyWindow();
    }
    return CFrameWnd::DestroyWindow();
}

void CMainFrame::OnClose()
{
    // An open in progress ends first, after the picture in hand; the close follows it.
    if (auto* view = static_cast<CTessellaView*>(GetActiveView()); view && view->IsOpening()) {
        // Stopping does not end the open at once, so this close is dropped and a new WM_CLOSE
        // comes back here when IsOpening is false.
        view->StopOpening();
        view->PostWhenOpened(WM_CLOSE, 0);
        return;
    }
    // The timer holds a pointer to this frame, so it must be gone before the frame is.
    StopSlideshow();
    CFrameWnd::OnClose();
    // The frame is gone now: only the list is touched from here on.
    for (CImageWnd* wnd : g_imageWindows)
        delete wnd;
    g_imageWindows.clear();
}

void CMainFrame::OnLButtonDown(UINT, CPoint)
{
    ShowWindow(SW_SHOWNORMAL);
    BringWindowToTop();
    UpdateWindow();
    SetFocus();
    Default();
}

void CMainFrame::OnOpenPictures()
{
    // One open at a time: the running one ends after the picture in hand, then the dialog shows.
    if (auto* view = static_cast<CTessellaView*>(GetActiveView()); view && view->IsOpening()) {
        view->StopOpening();
        view->PostWhenOpened(WM_COMMAND, ID_FILE_OPENPICTURES);
        return;
    }
    static const char szFilter[] = "Jpeg Files (*.jpg)|*.jpg||";
    char szFiles[2048] = {};
    CFilePreviewDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER, szFilter, nullptr);
    dlg.m_ofn.lpstrFile = szFiles;
    // The size counts the terminator too; a multiple selection has to fit in this one buffer.
    dlg.m_ofn.nMaxFile = sizeof szFiles;
    dlg.m_bAllFiles = m_bAllInDirectory;
    if (dlg.DoModal() != IDOK)
        return;
    // The mode chosen in the dialog is kept for the next time, but only after OK; it must be
    // stored before the view opens the files.
    m_bAllInDirectory = dlg.m_bAllFiles;
    if (auto* view = static_cast<CTessellaView*>(GetActiveView()))
        view->OpenFiles(&dlg);
}

void CMainFrame::OnCloseAll()
{
    auto* view = static_cast<CTessellaView*>(GetActiveView());
    // Everything goes, the pictures still to open included.
    if (view)
        view->StopOpening();
    // Posted rather than sent: no window handles its close while this loop walks the list, and the
    // list is already empty when they do.
    for (CImageWnd* wnd : g_imageWindows)
        ::PostMessage(wnd->m_hWnd, WM_CLOSE, 0, 0);
    if (view)
        view->m_dibs.clear();
    g_imageWindows.clear();
    ShowWindow(SW_SHOWNORMAL);
    ::InvalidateRgn(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
}

void CMainFrame::OnOptions()
{
    COptionsDlg dlg(nullptr);
    dlg.m_bMaxScreen = m_bMaxScreen;
    dlg.m_bAllInDirectory = m_bAllInDirectory;
    // The dialog works in whole seconds and the timer in milliseconds: 2000 is shown as 2, and an
    // answer of 5 is stored as 5000. A running slideshow keeps its old interval until the next
    // Run.
    dlg.m_nSeconds = m_nIntervalMs / 1000;
    if (dlg.DoModal() != IDOK)
        return;
    m_bAllInDirectory = dlg.m_bAllInDirectory;
    m_bMaxScreen = dlg.m_bMaxScreen;
    m_nIntervalMs = dlg.m_nSeconds * 1000;
}

void CMainFrame::OnMinimizeAll()
{
    // Despite its name, the CloseWindow call minimizes a window and does not destroy it.
    for (CImageWnd* wnd : g_imageWindows)
        ::CloseWindow(wnd->m_hWnd);
}

void CMainFrame::ShowImageWindow(UINT nIndex)
{
    // An index past the end, or one of an empty slot, is ignored, so a caller may hold an index
    // older than the list.
    if (nIndex >= g_imageWindows.size())
        return;
    if (CImageWnd* wnd = g_imageWindows[nIndex]) {
        wnd->ShowWindow(SW_SHOWNORMAL);
        ::BringWindowToTop(wnd->m_hWnd);
    }
}

// ---------------------------------------------------------------------------------------
// Slideshow

void CMainFrame::OnRun()
{
    if (g_imageWindows.empty())
        return;
    // Run during a running show starts it afresh: the old timer is killed before its object is
    // deleted, and the new one is made below.
    if (m_pSlideTimer) {
        m_pSlideTimer->Kill();
        delete m_pSlideTimer;
        m_pSlideTimer = nullptr;
    }
    // Ticks already posted by the old timer carry the old number and are ignored; the new
    // timer may post its own at once.
    m_slideshow.fetch_add(1);
    m_tickWaiting.store(false);
    g_slideIndex = 0;
    // The cycle's length is fixed here; windows opened later join only at the next Run.
    g_slideCount = static_cast<UINT>(g_imageWindows.size());
    m_pSlideTimer = new CMultimediaTimer;
    m_pSlideTimer->Start(this, m_nIntervalMs, m_nTimerResolutionMs, this, OnSlideTick);
}

void CMainFrame::OnStop()
{
    StopSlideshow();
}

// Does nothing when no show runs, so it can be called at any time on the user-interface thread.
// The new number makes a tick still in the queue stale.
void CMainFrame::StopSlideshow()
{
    if (!m_pSlideTimer)
        return;
    m_pSlideTimer->Kill();
    delete m_pSlideTimer;
    m_pSlideTimer = nullptr;
    m_slideshow.fetch_add(1);
    m_tickWaiting.store(false);
}

void CMainFrame::PostSlideTick()
{
    // exchange sets the flag and returns its old value in one step: true means that a tick is
    // still waiting, and this one is dropped.
    if (m_tickWaiting.exchange(true))
        return;
    // With no message in the queue nothing else would clear the flag, and every later tick of this
    // show would be dropped.
    if (!::PostMessage(m_hWndForTicks, WM_SLIDESHOW_TICK, m_slideshow.load(), 0))
        m_tickWaiting.store(false);
}

LRESULT CMainFrame::OnSlideTickMessage(WPARAM wParam, LPARAM)
{
    // A stale tick leaves the flag alone: it belongs to the tick of the current slideshow.
    if (!m_pSlideTimer || wParam != m_slideshow.load())
        return 0;
    // Cleared before the slide is shown, so the timer can post the next tick meanwhile.
    m_tickWaiting.store(false);
    if (g_slideCount == 0)
        return 0;
    // Steps first and shows afterwards: with three windows the ticks bring forward 1, 2, 0, 1. The
    // test above keeps the remainder from dividing by zero.
    g_slideIndex = (g_slideIndex + 1) % g_slideCount;
    ShowCurrentSlide();
    return 0;
}
