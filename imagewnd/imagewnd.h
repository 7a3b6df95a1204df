// The window that shows one picture, at its own size or fitted to the screen, and that
// sizes itself to the picture every time it paints.
#pragma once

#include "image/dib.h"
#include "platform/afx/afxwin.h"

class CMainFrame;

// The style the view creates a picture window with; PreCreateWindow takes the scroll bars
// away again, since the window always fits its picture.
constexpr DWORD kPictureWindowStyle =
    WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL | WS_CLIPSIBLINGS | WS_VISIBLE;
static_assert(kPictureWindowStyle == 0x14FF0000);
// Its caption until the view names the window after its picture, and its child id.
constexpr const char* kPictureWindowCaption = "Hey";
constexpr UINT kPictureWindowId = 200;

class CImageWnd : public CWnd {
public:
    CImageWnd() = default;
    ~CImageWnd() override;

    // The client size a picture of width x height is shown at, given the room the work area
    // leaves inside the frame: its own size, shrunk to fit, or in "Max Screen" fitted to
    // the room; *stretch tells whether it is drawn scaled.
    static CSize FitToRoom(int width, int height, int roomWidth, int roomHeight, BOOL maxScreen, BOOL* stretch);
    // Memory promised for the window's surfaces before it has painted; the window withdraws
    // the promise once its first paint has taken the memory, or when it goes unpainted.
    void HoldMemoryPromise(SIZE_T bytes);

    void SetMainFrame(CMainFrame* frame) { m_pMainFrame = frame; }
    void SetDib(PackedDib dib) { m_hDib = dib; }
    PackedDib GetDib() const { return m_hDib; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnClose();
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // To a screen reader: a picture, named by the window's text (its path), its size told.
    LRESULT OnGetAccInfo(WPARAM, LPARAM lParam);

private:
    CMainFrame* LookUpFrame();
    void SizeToPicture(const CRect& dest, const CRect& client, const CRect& work, int frameX, int frameY, BOOL maxScreen);

    CMainFrame* m_pMainFrame = nullptr;
    PackedDib m_hDib = nullptr;
    BOOL m_bPlaced = FALSE;  // its first paint has put it on the screen; the user may move it since
    // The room the work area leaves, and the part of it the window system could give the
    // window when asked for all of it (its size steps on a dense screen).
    CSize m_sizeRoom;
    CSize m_sizeRoomMade;
    SIZE_T m_nPromisedBytes = 0;
    void WithdrawMemoryPromise();

    DECLARE_MESSAGE_MAP()
};
