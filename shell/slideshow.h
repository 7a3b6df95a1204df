// The slideshow's timer and state.
//
// The tick runs on the multimedia timer's own thread and does one thing: it posts a private
// message to the main frame. The frame advances the slideshow on the user-interface thread,
// so the picture list, the windows and the timer object are only ever touched there, and no
// lock is needed.
#pragma once

#include "platform/afx/afxwin.h"
#include "platform/system/mmtimer.h"

// One periodic multimedia timer.
class CMultimediaTimer {
public:
    CMultimediaTimer() = default;

    BOOL Start(CWnd* pOwner, UINT nDelayMs, UINT nResolutionMs, void* pUserData, int (*pfnCallback)(void*));
    void Kill();
    static void TimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

    int (*m_pfnCallback)(void*) = nullptr;
    CWnd* m_pOwner = nullptr;
    void* m_pUserData = nullptr;
    UINT m_nDelayMs = 0;
    UINT m_nResolutionMs = 0;
    UINT m_nTimerId = 0;
};

// Position in g_imageWindows of the window the last tick brought forward, and the number of
// windows in the cycle; read and written on the user-interface thread only.
extern UINT g_slideIndex;
extern UINT g_slideCount;

// The private message a tick posts to the main frame; wParam is the slideshow it belongs to.
constexpr UINT WM_SLIDESHOW_TICK = WM_APP + 0x51;

// The timer's callback, on the timer's thread: posts the tick to the frame (the user data).
int OnSlideTick(void* pUserData);
// Brings forward the window at g_slideIndex.
void ShowCurrentSlide();
