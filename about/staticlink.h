// A static text control shown as a hyperlink: underlined, in link colours, with a hand cursor;
// a click opens its target through the shell and turns it to the visited colour.
#pragma once

#include "platform/controls/controls.h"

class CStaticLink : public CStatic {
public:
    DECLARE_DYNAMIC(CStaticLink)
    // A null target is looked up at the first click: the string resource numbered as the
    // control, else the control's text.
    explicit CStaticLink(LPCSTR lpText = nullptr, BOOL bDeleteOnDestroy = FALSE);
    ~CStaticLink() override;

    CString m_strTarget;
    COLORREF m_crText;
    CFont m_fontUnderline;  // made at the first colour request
    BOOL m_bDeleteSelf;

    static const COLORREF s_crUnvisited;
    static const COLORREF s_crVisited;

protected:
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()
protected:
    LRESULT OnNcHitTest(CPoint point);
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    void OnLButtonDown(UINT nFlags, CPoint point);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);

private:
    // The pointing hand, shared by every link and loaded at most once per process.
    static HCURSOR s_hHandCursor;
    static BOOL s_bCursorTried;
};
