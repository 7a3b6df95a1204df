// The view: the open flow, and the contact sheet with its mouse and keyboard input.
//
// Index:
//   open flow      - OpenFiles, OpenImage, PrepareDib
//   contact sheet  - GetSheetRect, OnDraw (layout, then cells), CenterInCell
//   input          - click, double-click hit test, typed characters
//   accessibility  - the cells as a screen reader's list
#include "collection/tessview.h"

#include "collection/imagewindows.h"
#include "filesel/filelist.h"
#include "image/jpeg.h"
#include "image/paint.h"
#include "imagewnd/imagewnd.h"
#include "platform/base/msgbox.h"
#include "platform/window/accessibility.h"
#include "res/resource.h"
#include "shell/mainfrm.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

IMPLEMENT_DYNCREATE(CTessellaView, CView)

BEGIN_MESSAGE_MAP(CTessellaView, CView)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CHAR()
    ON_MESSAGE(WM_GETACCINFO, OnGetAccInfo)
    ON_MESSAGE(WM_GETACCITEMNAME, OnGetAccItemName)
    ON_MESSAGE(WM_ACCDODEFAULTACTION, OnAccDoDefaultAction)
END_MESSAGE_MAP()

CTessellaView::CTessellaView()
{
    LookUpFrame();
}

CTessellaView::~CTessellaView()
{
    m_pLastWnd = nullptr;
    delete m_pPalette;
}

BOOL CTessellaView::PreCreateWindow(CREATESTRUCT& cs)
{
    return CView::PreCreateWindow(cs);
}

CMainFrame* CTessellaView::LookUpFrame()
{
    if (!m_pFrame) {
        CWinApp* app = AfxGetApp();
        CWnd* main = app ? app->GetMainWnd() : nullptr;
        m_pFrame = main ? static_cast<CMainFrame*>(main->GetTopLevelFrame()) : nullptr;
    }
    return m_pFrame;
}

// ---------------------------------------------------------------------------------------
// Open flow

void CTessellaView::OpenFiles(CFileDialog* pDlg)
{
    if (!pDlg)
        return;
    // The open holds the user's attention for as long as it runs, window after window.
    CWaitCursor wait;
    m_paths.clear();
    LookUpFrame();
    if (m_pFrame && !m_pFrame->m_bAllInDirectory) {
        POSITION position = pDlg->GetStartPosition();
        while (position)
            m_paths.push_back(pDlg->GetNextPathName(position));
    } else {
        // The folder is the selection up to the separator in front of its first name.
        const char* buffer = pDlg->m_ofn.lpstrFile;
        int folderLength = pDlg->m_ofn.nFileOffset > 0 ? pDlg->m_ofn.nFileOffset - 1 : 0;
        auto list = std::make_unique<CFileList>(CString(buffer, folderLength));
        list->ReadDirectory();
        m_paths = list->GetFiles();
    }
    LookUpFrame();

    // Later pictures are decoded on the other cores while the stage makes the windows; the
    // flow keeps its order and its messages.
    const std::vector<CString> paths = m_paths;
    COpenStage stage(this, m_pFrame, m_hWnd, paths, WantedPictures(paths), CDecodeAhead::WorkersForThisMachine(), m_pFrame ? m_pFrame->IsMaxScreen() : FALSE,
        PictureRoom());
    COpenStage* const outer = m_pOpenStage;
    m_pOpenStage = &stage;
    const BOOL finished = stage.Run();
    m_pOpenStage = outer;
    m_bOpenStopped = !finished;

    if (!m_pOpenStage) {
        std::vector<std::pair<UINT, WPARAM>> waiting;
        waiting.swap(m_afterOpen);
        for (const auto& [message, wParam] : waiting) {
            if (m_pFrame)
                ::PostMessage(m_pFrame->m_hWnd, message, wParam, 0);
        }
    }
}

void CTessellaView::ShowOpened()
{
    if (!m_bSheetBehind)
        return;
    m_bSheetBehind = FALSE;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CTessellaView::StopOpening()
{
    if (m_pOpenStage)
        m_pOpenStage->Stop();
}

void CTessellaView::PostWhenOpened(UINT message, WPARAM wParam)
{
    const std::pair<UINT, WPARAM> entry(message, wParam);
    if (std::find(m_afterOpen.begin(), m_afterOpen.end(), entry) == m_afterOpen.end())
        m_afterOpen.push_back(entry);
}

CSize CTessellaView::PictureRoom()
{
    // The room a picture window's client may take: the work area less the window's frame.
    CRect work;
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    return CSize(work.Width() - 2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER)),
        work.Height() - GetSystemMetrics(SM_CYCAPTION) - 2 * (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYBORDER)));
}

std::vector<bool> CTessellaView::WantedPictures(const std::vector<CString>& paths)
{
    std::vector<bool> wanted(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        wanted[i] = !paths[i].IsEmpty() && IsPictureName(paths[i]);
    return wanted;
}

bool CTessellaView::IsPictureName(const CString& path)
{
    return IsPictureFileName(path);
}

PackedDib CTessellaView::DecodePicture(const CString& path)
{
    PackedDib dib = nullptr;
    if (m_pOpenStage) {
        JpegFailure failure = JpegFailure::kNone;
        dib = m_pOpenStage->TakePicture(&failure);
        ShowJpegFailure(failure);
        return dib;
    }
    delete OpenJpegImage(path, &dib);
    return dib;
}

void CTessellaView::OpenImage(CString strPath)
{
    // 1. Only JPEG names are opened; anything else is passed over without a word.
    if (!IsPictureName(strPath))
        return;

    // 2-3. Decode; the previous block stays with the window and list entry that hold it.
    m_hDib = DecodePicture(strPath);
    PrepareDib();

    // 4. Every picture asked for becomes the document's path, and so a recent file.
    if (CDocument* document = GetDocument()) {
        document->SetPathName(strPath, TRUE);
        document->SetModifiedFlag(FALSE);
    }

    // 5. The contact sheet shows every picture, so it is redrawn with the new one; within an
    // open, when the stage says (a few times a second, and at its end).
    if (m_pOpenStage)
        m_bSheetBehind = TRUE;
    else
        ::InvalidateRect(m_hWnd, nullptr, TRUE);

    // 6. The first rectangle: the view's, sized to the last picture plus the frame.
    CRect rect;
    GetWindowRect(&rect);
    const int extraX = 2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER));
    const int extraY = GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) + 2 * (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYBORDER));
    // A picture larger than the work area is made at the size it will be shrunk to: made at
    // its own, its window would cover the screen until its first paint, exposing every
    // window below it, and stay so if it never gets a picture to paint.
    const CSize room = PictureRoom();
    BOOL shrunk = FALSE;
    const CSize last = CImageWnd::FitToRoom(m_nLastWidth, m_nLastHeight, room.cx, room.cy, FALSE, &shrunk);
    if (last.cx != rect.Width() || last.cy != rect.Height())
        rect = CRect(rect.left, rect.top, rect.left + last.cx + extraX, rect.top + last.cy + extraY);

    // 7. The frame may not have existed when the view was made: look it up again.
    LookUpFrame();

    // 8. An open picture is found by its window text, byte for byte.
    for (CImageWnd* wnd : g_imageWindows) {
        CString text;
        wnd->GetWindowText(text);
        if (text.Compare(strPath) == 0) {
            wnd->ShowWindow(SW_SHOWNORMAL);
            wnd->BringWindowToTop();
            if (m_hDib) {
                GlobalFree(m_hDib);
                m_hDib = nullptr;
            }
            return;
        }
    }

    // 9. A new picture window, a child of the desktop.
    m_pLastWnd = new CImageWnd;
    m_pLastWnd->SetMainFrame(m_pFrame);
    if (!m_pLastWnd->Create(nullptr, kPictureWindowCaption, kPictureWindowStyle, rect, CWnd::FromHandle(GetDesktopWindow()),
            kPictureWindowId)) {
        delete m_pLastWnd;
        m_pLastWnd = nullptr;
        if (m_hDib) {
            GlobalFree(m_hDib);
            m_hDib = nullptr;
        }
        return;
    }

    // 10. From now on the window text is the picture's identity for the test in step 8.
    m_pLastWnd->SetWindowText(strPath);

    // 11. Centred on the screen; the height loses the menu bar after centring.
    const int w = rect.Width();
    const int h = rect.Height();
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    rect = CRect((cx - w) / 2, (cy - h) / 2, (cx - w) / 2 + w, (cy - h) / 2 + h - GetSystemMetrics(SM_CYMENU));
    m_pLastWnd->MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), TRUE);

    // 12. Until now the window had no picture and painted nothing; it gets it, then comes to the front.
    m_pLastWnd->SetDib(m_hDib);
    // A picture whose decode failed after its block was made (the library, or its decoder
    // process, gave up) leaves the window nothing to paint: the stage withdraws its promise.
    if (m_pOpenStage && m_hDib)
        m_pLastWnd->HoldMemoryPromise(m_pOpenStage->TakeWindowPromise());
    m_pLastWnd->ShowWindow(SW_SHOWNORMAL);
    m_pLastWnd->BringWindowToTop();

    // 13. The lists keep the window and its block (also a null one) side by side.
    g_imageWindows.push_back(m_pLastWnd);
    m_dibs.push_back(m_hDib);

    // 14. The largest size seen only grows.
    void* header = GlobalLock(m_hDib);
    DWORD width = static_cast<DWORD>(DibHeaderWidth(header));
    DWORD height = static_cast<DWORD>(DibHeaderHeight(header));
    if (header)
        GlobalUnlock(m_hDib);
    if (width > m_nMaxWidth)
        m_nMaxWidth = width;
    if (height > m_nMaxHeight)
        m_nMaxHeight = height;
}

void CTessellaView::PrepareDib()
{
    delete m_pPalette;
    m_pPalette = nullptr;
    if (!m_hDib)
        return;

    void* header = GlobalLock(m_hDib);
    DWORD width = static_cast<DWORD>(DibHeaderWidth(header));
    DWORD height = static_cast<DWORD>(DibHeaderHeight(header));
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        GlobalUnlock(m_hDib);
        GlobalFree(m_hDib);
        m_hDib = nullptr;
        CString text;
        text.LoadString(IDS_DIB_TOO_BIG);
        MessageBox(nullptr, text, nullptr, MB_ICONINFORMATION);
        return;
    }
    m_nLastWidth = static_cast<int>(width);
    m_nLastHeight = static_cast<int>(height);
    GlobalUnlock(m_hDib);

    m_pPalette = new (std::nothrow) CPalette;
    if (!m_pPalette) {
        GlobalFree(m_hDib);
        m_hDib = nullptr;
        return;
    }
    if (!MakeDibPalette(m_hDib, m_pPalette)) {
        delete m_pPalette;
        m_pPalette = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Contact sheet

void CTessellaView::GetSheetRect(RECT* pRect)
{
    if (!pRect)
        return;
    CWnd* main = AfxGetMainWnd();
    *pRect = RECT{};
    if (main)
        main->GetClientRect(pRect);
    LookUpFrame();
    if (!m_pFrame)
        return;
    for (CControlBar* bar : {static_cast<CControlBar*>(m_pFrame->GetToolBar()), static_cast<CControlBar*>(m_pFrame->GetStatusBar())}) {
        if (bar->m_hWnd && bar->IsWindowVisible()) {
            CRect barRect;
            bar->GetWindowRect(&barRect);
            pRect->bottom -= barRect.Height();
        }
    }
}

void CTessellaView::CenterInCell(RECT* pRect, int cx, int cy)
{
    const int dx = (cx - (pRect->right - pRect->left)) / 2;
    const int dy = (cy - (pRect->bottom - pRect->top)) / 2;
    pRect->left += dx;
    pRect->right += dx;
    pRect->top += dy;
    pRect->bottom += dy;
}

void CTessellaView::OnDraw(CDC* pDC)
{
    const std::size_t n = m_dibs.size();
    if (n == 0) {
        m_cellCopies.clear();
        return;
    }
    CRect sheet;
    GetSheetRect(&sheet);
    const int W = sheet.Width();
    const int H = sheet.Height();
    // A main window too small for its bars has no sheet to lay out.
    if (W <= 0 || H <= 0)
        return;

    // Columns follow the sheet's shape and the largest pictures' shape. While only
    // undecodable files are open there is no picture shape: the cells are laid out square.
    double aspect = (m_nMaxWidth == 0 || m_nMaxHeight == 0) ? 1.0 : static_cast<double>(m_nMaxWidth) / static_cast<double>(m_nMaxHeight);
    double ratio = static_cast<double>(H) / static_cast<double>(W);
    UINT columns = static_cast<UINT>(std::sqrt(ratio * aspect * static_cast<double>(n)) + 1.0);
    UINT rows = static_cast<UINT>(n / columns);
    if (rows == 0)
        rows = 1;
    if (static_cast<std::size_t>(rows) * columns < n)
        rows = rows + 1;
    m_nColumns = columns;
    m_nRows = rows;
    const UINT cw = static_cast<UINT>(W) / columns;
    const UINT ch = static_cast<UINT>(H) / rows;

    for (std::size_t i = 0; i < n; ++i) {
        const int row = static_cast<int>(i / columns);
        const int column = static_cast<int>(i % columns);
        const int x = sheet.left + column * static_cast<int>(cw);
        const int y = sheet.top + row * static_cast<int>(ch);

        void* header = GlobalLock(m_dibs[i]);
        const int w = DibHeaderWidth(header);
        const int h = DibHeaderHeight(header);
        if (header)
            GlobalUnlock(m_dibs[i]);

        CRect source(0, 0, w, h);
        CRect dest(x, y, x + w, y + h);
        BOOL stretch = FALSE;
        if ((w > static_cast<int>(cw) || h > static_cast<int>(ch)) && cw > 0 && ch > 0) {
            const double rw = static_cast<double>(w) / cw;
            const double rh = static_cast<double>(h) / ch;
            const double s = rw < rh ? rh : rw;
            dest.right = static_cast<int>(x + w / s);
            dest.bottom = static_cast<int>(y + h / s);
            stretch = TRUE;
        }

        pDC->MoveTo(x, y);
        pDC->LineTo(x + static_cast<int>(cw), y);
        pDC->LineTo(x + static_cast<int>(cw), y + static_cast<int>(ch));
        pDC->LineTo(x, y + static_cast<int>(ch));
        pDC->LineTo(x, y);

        // A cell with no width or height has no room for a picture: no scale fits it, and
        // the picture at its own size would spill over the whole sheet.
        if (cw == 0 || ch == 0)
            continue;
        CenterInCell(&dest, static_cast<int>(cw), static_cast<int>(ch));
        PaintCell(pDC, dest, m_dibs[i], source, stretch);
    }

    // Copies of pictures that were closed go; their blocks' numbers never come back.
    if (!m_cellCopies.empty()) {
        std::unordered_set<std::uint64_t> open;
        open.reserve(n);
        for (PackedDib dib : m_dibs)
            open.insert(GlobalBlockSerial(dib));
        std::erase_if(m_cellCopies, [&](const auto& entry) { return !open.count(entry.first); });
    }
}

void CTessellaView::PaintCell(CDC* pDC, CRect dest, PackedDib dib, CRect source, BOOL stretch)
{
    const std::uint64_t serial = GlobalBlockSerial(dib);
    const int width = dest.Width();
    const int height = dest.Height();
    if (!stretch || serial == 0 || width <= 0 || height <= 0) {
        PaintPackedDib(pDC->GetSafeHdc(), &dest, dib, &source, GetPalette(), stretch);
        return;
    }
    CellCopy& copy = m_cellCopies[serial];
    if (copy.width != width || copy.height != height) {
        RasterSurface shrunk(width, height);
        CRect whole(0, 0, width, height);
        if (!PaintPackedDib(shrunk.hdc(), &whole, dib, &source, GetPalette(), TRUE)) {
            m_cellCopies.erase(serial);
            return;
        }
        copy.width = width;
        copy.height = height;
        copy.rows = shrunk.TakeBottomUpRows();
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(pDC->GetSafeHdc(), dest.left, dest.top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
        static_cast<UINT>(height), copy.rows.data(), &info, DIB_RGB_COLORS);
}

// ---------------------------------------------------------------------------------------
// Input

void CTessellaView::OnLButtonDown(UINT, CPoint)
{
    if (CWnd* main = AfxGetMainWnd()) {
        main->ShowWindow(SW_SHOWNORMAL);
        main->BringWindowToTop();
        main->UpdateWindow();
        main->SetFocus();
    }
    Default();
}

void CTessellaView::OnLButtonDblClk(UINT, CPoint point)
{
    Default();
    if (m_dibs.empty() || m_nColumns == 0 || m_nRows == 0)
        return;
    CRect sheet;
    GetSheetRect(&sheet);
    if (sheet.Width() <= 0 || sheet.Height() <= 0)
        return;
    const UINT cw = static_cast<UINT>(sheet.Width()) / m_nColumns;
    const UINT ch = static_cast<UINT>(sheet.Height()) / m_nRows;
    if (cw == 0 || ch == 0 || point.x < 0 || point.y < 0)
        return;
    const UINT column = static_cast<UINT>(point.x) / cw;
    const UINT row = static_cast<UINT>(point.y) / ch;
    // The strip right of the last full column belongs to no cell.
    if (column >= m_nColumns)
        return;
    LookUpFrame();
    if (m_pFrame)
        m_pFrame->ShowImageWindow(column + m_nColumns * row);
}

void CTessellaView::OnChar(UINT, UINT, UINT)
{
    LookUpFrame();
    if (m_pFrame)
        m_pFrame->StopSlideshow();
    Default();
}

// ---------------------------------------------------------------------------------------
// Accessibility

LRESULT CTessellaView::OnGetAccInfo(WPARAM, LPARAM lParam)
{
    auto* info = reinterpret_cast<ACCINFO*>(lParam);
    info->role = ROLE_SYSTEM_LIST;
    info->itemCount = static_cast<int>(m_dibs.size());
    return TRUE;
}

// Cell i shows the picture of g_imageWindows[i], whose window text is the picture's path.
LRESULT CTessellaView::OnGetAccItemName(WPARAM wParam, LPARAM lParam)
{
    if (wParam >= std::min(m_dibs.size(), g_imageWindows.size()) || !g_imageWindows[wParam])
        return FALSE;
    g_imageWindows[wParam]->GetWindowText(*reinterpret_cast<CString*>(lParam));
    return TRUE;
}

LRESULT CTessellaView::OnAccDoDefaultAction(WPARAM wParam, LPARAM)
{
    LookUpFrame();
    if (m_pFrame)
        m_pFrame->ShowImageWindow(static_cast<UINT>(wParam));
    return 0;
}
