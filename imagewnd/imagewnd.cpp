#include "imagewnd/imagewnd.h"

#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "image/paint.h"
#include "platform/framework/framework.h"
#include "platform/window/accessibility.h"
#include "shell/mainfrm.h"

#include <algorithm>

namespace {

constexpr DWORD kNoScrollBarsMask = ~(WS_HSCROLL | WS_VSCROLL);
static_assert(kNoScrollBarsMask == 0xFFCFFFFF);
constexpr DWORD kPictureWindowFrame = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
static_assert(kPictureWindowFrame == 0x14CC0000);

}  // namespace

BEGIN_MESSAGE_MAP(CImageWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_CLOSE()
    ON_WM_CHAR()
    ON_MESSAGE(WM_GETACCINFO, OnGetAccInfo)
END_MESSAGE_MAP()

CImageWnd::~CImageWnd()
{
    WithdrawMemoryPromise();
    // Only the main frame's close deletes a window that still holds its block.
    if (m_hDib)
        GlobalFree(m_hDib);
    m_hDib = nullptr;
}

CMainFrame* CImageWnd::LookUpFrame()
{
    if (!m_pMainFrame) {
        CWnd* main = AfxGetMainWnd();
        m_pMainFrame = main ? static_cast<CMainFrame*>(main->GetTopLevelFrame()) : nullptr;
    }
    return m_pMainFrame;
}

void CImageWnd::HoldMemoryPromise(SIZE_T bytes)
{
    WithdrawMemoryPromise();
    m_nPromisedBytes = bytes;
}

void CImageWnd::WithdrawMemoryPromise()
{
    if (m_nPromisedBytes)
        GlobalWithdrawPromise(m_nPromisedBytes);
    m_nPromisedBytes = 0;
}

CSize CImageWnd::FitToRoom(int width, int height, int roomWidth, int roomHeight, BOOL maxScreen, BOOL* stretch)
{
    const double dw = std::max(roomWidth, 1);
    const double dh = std::max(roomHeight, 1);
    CSize size = maxScreen ? CSize(static_cast<int>(dw), static_cast<int>(dh)) : CSize(width, height);
    *stretch = FALSE;
    if (width > dw || height > dh) {
        const double f = std::max(width / dw, height / dh);
        size = CSize(static_cast<int>(width / f), static_cast<int>(height / f));
        *stretch = TRUE;
    } else if (maxScreen && width < dw && height < dh) {
        const double s = std::min(dw / width, dh / height);
        size = CSize(static_cast<int>(width * s), static_cast<int>(height * s));
        *stretch = TRUE;
    }
    return size;
}

BOOL CImageWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style &= kNoScrollBarsMask;
    cs.style |= kPictureWindowFrame;
    return CWnd::PreCreateWindow(cs);
}

void CImageWnd::OnPaint()
{
    CPaintDC dc(this);
    if (!m_hDib)
        return;
    void* header = GlobalLock(m_hDib);
    const int width = DibHeaderWidth(header);
    const int height = DibHeaderHeight(header);
    if (header)
        GlobalUnlock(m_hDib);

    CRect source(0, 0, width, height);
    CRect client;
    GetClientRect(&client);

    const BOOL maxScreen = LookUpFrame() ? m_pMainFrame->IsMaxScreen() : FALSE;

    // The picture is fitted to what the work area leaves inside this window's frame, as the
    // window manager really draws it, so that the whole window, caption included, can be
    // seen; the desktop itself would put the frame of a fitted picture off the screen.
    CRect work;
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    CRect window;
    GetWindowRect(&window);
    const int frameX = window.Width() - client.Width();
    const int frameY = window.Height() - client.Height();
    BOOL stretch = FALSE;
    const CSize room(work.Width() - frameX, work.Height() - frameY);
    CSize usable = room == m_sizeRoom ? m_sizeRoomMade : room;
    CRect dest;
    // The window takes the size of what is drawn: its client area is exactly the picture. A
    // window system that cannot make that size inside the work area (a dense screen's size
    // steps) gives the window less, which would cut the picture: it is fitted to what the
    // window was given instead, for as long as the room is the same.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CSize fitted = FitToRoom(width, height, usable.cx, usable.cy, maxScreen, &stretch);
        dest = CRect(client.left, client.top, client.left + fitted.cx, client.top + fitted.cy);
        SizeToPicture(dest, client, work, frameX, frameY, maxScreen);
        CRect made;
        GetClientRect(&made);
        if (made.Width() >= dest.Width() && made.Height() >= dest.Height())
            break;
        m_sizeRoom = room;
        m_sizeRoomMade = usable = CSize(std::min<LONG>(usable.cx, made.Width()), std::min<LONG>(usable.cy, made.Height()));
    }

    PaintPackedDib(dc.GetSafeHdc(), &dest, m_hDib, &source, nullptr, stretch);
    // The surfaces this paint needed are taken now: MemAvailable counts them.
    WithdrawMemoryPromise();
}

// "Max Screen" puts the window in the work area's top-left corner; "Original Size" leaves it
// where it is, unless its first paint or a new size would leave part of it outside the work
// area: then it is centred there. A window the user has moved since stays where it is.
void CImageWnd::SizeToPicture(const CRect& dest, const CRect& client, const CRect& work, int frameX, int frameY, BOOL maxScreen)
{
    CRect window;
    GetWindowRect(&window);
    const int outerWidth = dest.Width() + frameX;
    const int outerHeight = dest.Height() + frameY;
    const bool staysInside = window.left >= work.left && window.top >= work.top
        && window.left + outerWidth <= work.right && window.top + outerHeight <= work.bottom;
    const bool resized = dest.Width() != client.Width() || dest.Height() != client.Height();
    const bool placed = m_bPlaced && !resized;
    m_bPlaced = TRUE;
    if (maxScreen)
        MoveWindow(work.left, work.top, outerWidth, outerHeight, TRUE);
    else if (staysInside || placed)
        SetWindowPos(nullptr, 0, 0, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOMOVE);
    else
        SetWindowPos(nullptr, work.left + (work.Width() - outerWidth) / 2, work.top + (work.Height() - outerHeight) / 2,
            outerWidth, outerHeight, SWP_NOZORDER);
}

void CImageWnd::OnLButtonDown(UINT, CPoint point)
{
    Default();
    // The press counts as one on the caption: the picture drags its window.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CImageWnd::OnChar(UINT, UINT, UINT)
{
    if (LookUpFrame())
        m_pMainFrame->StopSlideshow();
    Default();
}

LRESULT CImageWnd::OnGetAccInfo(WPARAM, LPARAM lParam)
{
    auto* info = reinterpret_cast<ACCINFO*>(lParam);
    info->role = ROLE_SYSTEM_GRAPHIC;
    if (void* header = m_hDib ? GlobalLock(m_hDib) : nullptr) {
        info->description.Format("%d by %d pixels", DibHeaderWidth(header), DibHeaderHeight(header));
        GlobalUnlock(m_hDib);
    }
    return TRUE;
}

void CImageWnd::OnClose()
{
    if (LookUpFrame())
        m_pMainFrame->StopSlideshow();
    auto* view = m_pMainFrame ? static_cast<CTessellaView*>(m_pMainFrame->GetActiveView()) : nullptr;
    auto found = std::find(g_imageWindows.begin(), g_imageWindows.end(), this);
    if (found != g_imageWindows.end()) {
        const auto index = found - g_imageWindows.begin();
        g_imageWindows.erase(found);
        if (view && index < static_cast<std::ptrdiff_t>(view->m_dibs.size()))
            view->m_dibs.erase(view->m_dibs.begin() + index);
        if (CWnd* main = AfxGetMainWnd()) {
            main->ShowWindow(SW_SHOWNORMAL);
            ::InvalidateRgn(main->m_hWnd, nullptr, TRUE);
            main->UpdateWindow();
        }
    }
    // Nothing refers to the picture any more: it goes with its window.
    if (m_hDib)
        GlobalFree(m_hDib);
    m_hDib = nullptr;
    delete this;
}
