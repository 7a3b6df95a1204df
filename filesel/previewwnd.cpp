#include "filesel/previewwnd.h"

#include "image/jpeg.h"
#include "image/paint.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CPreviewWnd, CButton)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPreviewWnd::~CPreviewWnd()
{
    if (m_hPreviewDib)
        GlobalFree(m_hPreviewDib);
}

void CPreviewWnd::SetFile(CString strFile)
{
    if (strFile.GetLength() < 4)
        return;
    CString strEnd = strFile.Right(5);
    strEnd.MakeLower();
    if (strEnd.Right(4) != ".jpg" && strEnd != ".jpeg")
        return;
    PackedDib hDib = nullptr;
    delete OpenJpegImage(strFile, &hDib);
    // A failed decode empties the pane: it shows nothing rather than the previous file.
    if (m_hPreviewDib)
        GlobalFree(m_hPreviewDib);
    m_hPreviewDib = hDib;
}

void CPreviewWnd::OnPaint()
{
    CPaintDC dc(this);
    if (!m_hPreviewDib)
        return;
    const void* pHeader = GlobalLock(m_hPreviewDib);
    const LONG w = DibHeaderWidth(pHeader);
    const LONG h = DibHeaderHeight(pHeader);
    GlobalUnlock(m_hPreviewDib);
    if (w <= 0 || h <= 0)
        return;

    GetWindowRect(&m_rcWindow);
    const LONG W = m_rcWindow.right - m_rcWindow.left;
    const LONG H = m_rcWindow.bottom - m_rcWindow.top;

    // As large as the pane allows, proportions kept; a picture that already meets an edge
    // without crossing the other is drawn pixel for pixel.
    LONG dw = w;
    LONG dh = h;
    BOOL bStretch = FALSE;
    if (w > W || h > H) {
        const double r = std::max(static_cast<double>(w) / W, static_cast<double>(h) / H);
        dw = static_cast<LONG>(w / r);
        dh = static_cast<LONG>(h / r);
        bStretch = TRUE;
    } else if (w < W && h < H) {
        const double s = std::min(static_cast<double>(W) / w, static_cast<double>(H) / h);
        dw = static_cast<LONG>(w * s);
        dh = static_cast<LONG>(h * s);
        bStretch = TRUE;
    }
    CRect rcDest(0, 0, dw, dh);
    CRect rcSource(0, 0, w, h);
    PaintPackedDib(dc, rcDest, m_hPreviewDib, rcSource, nullptr, bStretch);
}
