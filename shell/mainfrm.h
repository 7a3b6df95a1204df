// The main window: its settings, the slideshow, and the commands that act on every picture
// window at once.
#pragma once

#include "platform/framework/framework.h"

#include <atomic>

class CMultimediaTimer;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL DestroyWindow() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    BOOL IsMaxScreen() const { return m_bMaxScreen; }
    void StopSlideshow();
    CToolBar* GetToolBar() { return &m_toolBar; }
    CStatusBar* GetStatusBar() { return &m_statusBar; }
    void ShowImageWindow(UINT nIndex);
    // On the timer's thread: hands one tick to the user-interface thread.
    void PostSlideTick();

    BOOL m_bMaxScreen = FALSE;
    BOOL m_bAllInDirectory = TRUE;
    CMultimediaTimer* m_pSlideTimer = nullptr;
    CStatusBar m_statusBar;
    CToolBar m_toolBar;
    UINT m_nIntervalMs = 2000;
    UINT m_nTimerResolutionMs = 102;

    int OnCreate(LPCREATESTRUCT cs);
    void OnOpenPictures();
    void OnRun();
    void OnStop();
    void OnOptions();
    void OnCloseAll();
    void OnMinimizeAll();
    void OnClose();
    void OnLButtonDown(UINT nFlags, CPoint point);
    LRESULT OnSlideTickMessage(WPARAM wParam, LPARAM lParam);

private:
    // Which Run the ticks belong to: a tick posted by an earlier slideshow is ignored.
    // Written on the user-interface thread before its timer starts; read by the timer.
    std::atomic<unsigned> m_slideshow{0};
    // Whether a tick of the current slideshow is posted and not yet handled. At most one
    // waits: while the user-interface thread is busy, later ticks are dropped rather than
    // queued, so the show never jumps several windows at once when the thread is free again.
    std::atomic<bool> m_tickWaiting{false};
    HWND m_hWndForTicks = nullptr;

    DECLARE_MESSAGE_MAP()
};
