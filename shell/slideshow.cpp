/*
 * Wraps one periodic multimedia timer and shows the slide it leads to. Start hands the object to
 * the timer, whose ticks reach the frame through OnSlideTick; ShowCurrentSlide runs later, from
 * the frame's message handler.
 */
#include "shell/slideshow.h"

#include "collection/imagewindows.h"
#include "imagewnd/imagewnd.h"
#include "shell/mainfrm.h"

UINT g_slideIndex = 0;
UINT g_slideCount = 0;

BOOL CMultimediaTimer::Start(CWnd* pOwner, UINT nDelayMs, UINT nResolutionMs, void* pUserData, int (*pfnCallback)(void*))
{
    m_pOwner = pOwner;
    m_nDelayMs = nDelayMs;
    m_nResolutionMs = nResolutionMs;
    m_pUserData = pUserData;
    m_pfnCallback = pfnCallback;
    // The fields are set first because a tick may run before this call returns. The object must
    // not move or be deleted until Kill.
    m_nTimerId = timeSetEvent(nDelayMs, nResolutionMs, &CMultimediaTimer::TimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    return m_nTimerId != 0 ? TRUE : FALSE;
}

void CMultimediaTimer::Kill()
{
    // Returns only when no tick of this timer runs or will run.
    if (m_nTimerId != 0)
        timeKillEvent(m_nTimerId);
}

void CMultimediaTimer::TimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* timer = reinterpret_cast<CMultimediaTimer*>(dwUser);
    timer->m_pfnCallback(timer->m_pUserData);
}

int OnSlideTick(void* pUserData)
{
    auto* frame = static_cast<CMainFrame*>(pUserData);
    frame->PostSlideTick();
    return 1;
}

void ShowCurrentSlide()
{
    // The list can shrink after Run took its count, for example through Close All.
    if (g_slideIndex >= g_imageWindows.size())
        return;
    if (CImageWnd* wnd = g_imageWindows[g_slideIndex]) {
        wnd->ShowWindow(SW_SHOWNORMAL);
        wnd->BringWindowToTop();
        wnd->UpdateWindow();
    }
}
