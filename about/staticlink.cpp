#include "about/staticlink.h"

#include "platform/system/files.h"
#include "platform/base/msgbox.h"
#include "platform/desktop/shell.h"

#include <cstdint>

IMPLEMENT_DYNAMIC(CStaticLink, CStatic)

BEGIN_MESSAGE_MAP(CStaticLink, CStatic)
    ON_WM_NCHITTEST()
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_LBUTTONDOWN()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

const COLORREF CStaticLink::s_crUnvisited = RGB(0, 0, 255);
const COLORREF CStaticLink::s_crVisited = RGB(128, 0, 128);
HCURSOR CStaticLink::s_hHandCursor = nullptr;
BOOL CStaticLink::s_bCursorTried = FALSE;

CStaticLink::CStaticLink(LPCSTR lpText, BOOL bDeleteOnDestroy)
    : m_strTarget(lpText), m_crText(s_crUnvisited), m_bDeleteSelf(bDeleteOnDestroy)
{
}

CStaticLink::~CStaticLink() = default;

void CStaticLink::PostNcDestroy()
{
    if (m_bDeleteSelf)
        delete this;
}

// A static lets the mouse through; the link wants its clicks and its cursor.
LRESULT CStaticLink::OnNcHitTest(CPoint /*point*/)
{
    return HTCLIENT;
}

HBRUSH CStaticLink::CtlColor(CDC* pDC, UINT /*nCtlColor*/)
{
    // Only plain text statics are links: an icon, or text with SS_NOPREFIX, keeps its colours.
    if ((GetStyle() & 0xFF) > SS_RIGHT)
        return nullptr;
    if (!m_fontUnderline.GetSafeHandle()) {
        // A control without a font of its own draws in the default font: underline that.
        LOGFONT lf{};
        ::GetObject(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)), sizeof(LOGFONT), &lf);
        lf.lfUnderline = TRUE;
        m_fontUnderline.CreateFontIndirect(&lf);
    }
    pDC->SelectObject(&m_fontUnderline);
    pDC->SetTextColor(m_crText);
    pDC->SetBkMode(TRANSPARENT);
    return GetStockObject(NULL_BRUSH);
}

void CStaticLink::OnLButtonDown(UINT /*nFlags*/, CPoint /*point*/)
{
    if (m_strTarget.IsEmpty()) {
        if (!m_strTarget.LoadString(static_cast<UINT>(GetDlgCtrlID())))
            GetWindowText(m_strTarget);
    }
    if (m_strTarget.IsEmpty())
        return;
    HINSTANCE result = ShellExecute(nullptr, "open", m_strTarget, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<std::intptr_t>(result) > 32) {
        m_crText = s_crVisited;
        Invalidate(TRUE);
    } else {
        MessageBeep(MB_OK);
    }
}

BOOL CStaticLink::OnSetCursor(CWnd* /*pWnd*/, UINT /*nHitTest*/, UINT /*message*/)
{
    if (s_hHandCursor) {
        ::SetCursor(s_hHandCursor);
        return TRUE;
    }
    if (s_bCursorTried)
        return FALSE;
    // The help program has long carried the pointing hand; borrow a copy of it.
    char folder[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        CString path = CString(folder) + "/winhlp32.exe";
        if (HMODULE module = LoadLibraryA(path)) {
            if (HCURSOR hand = LoadCursor(module, 106))
                s_hHandCursor = CopyIcon(hand);
            FreeLibrary(module);
        }
    }
    s_bCursorTried = TRUE;
    if (s_hHandCursor) {
        ::SetCursor(s_hHandCursor);
        return TRUE;
    }
    return FALSE;
}
