// The framework's window classes: command targets, message maps and CWnd.
//
// A message map is a static table per class, chained to its base class's. Each entry holds a
// small function that unpacks the message's parameters and calls the handler with the
// framework's signature, so a handler is checked by the compiler like any call.
#pragma once

#include "platform/base/cstring.h"
#include "platform/gdi/gdiobj.h"
#include "platform/window/winuser.h"

class CCmdTarget;
class CWnd;
class CFrameWnd;

// ---------------------------------------------------------------------------------------
// Points, sizes, rectangles

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int px, int py) { x = px, y = py; }
    CPoint(POINT p) : POINT(p) {}
    explicit CPoint(LPARAM lParam) { x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam); }
};

class CSize {
public:
    CSize() = default;
    CSize(int width, int height) : cx(width), cy(height) {}
    BOOL operator==(const CSize& other) const { return (cx == other.cx && cy == other.cy) ? TRUE : FALSE; }
    BOOL operator!=(const CSize& other) const { return (cx != other.cx || cy != other.cy) ? TRUE : FALSE; }
    LONG cx = 0;
    LONG cy = 0;
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    BOOL IsRectEmpty() const { return (right <= left || bottom <= top) ? TRUE : FALSE; }
    BOOL PtInRect(POINT p) const { return (p.x >= left && p.x < right && p.y >= top && p.y < bottom) ? TRUE : FALSE; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    friend bool operator==(const CRect& a, const CRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

// ---------------------------------------------------------------------------------------
// Message maps

// Unpacks one message for its handler; returns what the window procedure returns.
using AfxMessageInvoker = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // WM_ message, or WM_COMMAND for commands
    UINT nCode;      // notification code for commands (0: a menu or accelerator command)
    UINT nID;        // command or control id
    UINT nLastID;
    AfxMessageInvoker invoke;  // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    const AFX_MSGMAP* GetMessageMap() const override;  \
                                                       \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                           \
    const AFX_MSGMAP* theClass::GetMessageMap() const                    \
    {                                                                    \
        return GetThisMessageMap();                                      \
    }                                                                    \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                      \
    {                                                                    \
        using ThisClass [[maybe_unused]] = theClass;                     \
        using TheBaseClass = baseClass;                                  \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                \
        {0, 0, 0, 0, nullptr}};                                          \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
        return &map;                                                     \
    }

#define AFX_THIS(target) static_cast<ThisClass*>(target)

#define ON_MESSAGE_ENTRY(message, body) \
    {message, 0, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { (void)wParam; (void)lParam; body }},

#define ON_WM_CREATE() ON_MESSAGE_ENTRY(WM_CREATE, return AFX_THIS(target)->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() ON_MESSAGE_ENTRY(WM_DESTROY, AFX_THIS(target)->OnDestroy(); return 0;)
#define ON_WM_PAINT() ON_MESSAGE_ENTRY(WM_PAINT, AFX_THIS(target)->OnPaint(); return 0;)
#define ON_WM_CLOSE() ON_MESSAGE_ENTRY(WM_CLOSE, AFX_THIS(target)->OnClose(); return 0;)
#define ON_WM_ERASEBKGND() ON_MESSAGE_ENTRY(WM_ERASEBKGND, CDC dc; dc.m_hDC = reinterpret_cast<HDC>(wParam); LRESULT r = AFX_THIS(target)->OnEraseBkgnd(&dc); dc.m_hDC = nullptr; return r;)
#define ON_WM_LBUTTONDOWN() ON_MESSAGE_ENTRY(WM_LBUTTONDOWN, AFX_THIS(target)->OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)
#define ON_WM_LBUTTONUP() ON_MESSAGE_ENTRY(WM_LBUTTONUP, AFX_THIS(target)->OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)
#define ON_WM_LBUTTONDBLCLK() ON_MESSAGE_ENTRY(WM_LBUTTONDBLCLK, AFX_THIS(target)->OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)
#define ON_WM_MOUSEMOVE() ON_MESSAGE_ENTRY(WM_MOUSEMOVE, AFX_THIS(target)->OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)
#define ON_WM_CHAR() ON_MESSAGE_ENTRY(WM_CHAR, AFX_THIS(target)->OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam))); return 0;)
#define ON_WM_SIZE() ON_MESSAGE_ENTRY(WM_SIZE, AFX_THIS(target)->OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam))); return 0;)
#define ON_WM_NCHITTEST() ON_MESSAGE_ENTRY(WM_NCHITTEST, return AFX_THIS(target)->OnNcHitTest(CPoint(lParam));)
#define ON_WM_SETCURSOR() ON_MESSAGE_ENTRY(WM_SETCURSOR, return AFX_THIS(target)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));)
#define ON_WM_SETFOCUS() ON_MESSAGE_ENTRY(WM_SETFOCUS, AFX_THIS(target)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_MESSAGE(message, memberFxn) ON_MESSAGE_ENTRY(message, return AFX_THIS(target)->memberFxn(wParam, lParam);)
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT { AFX_THIS(target)->memberFxn(); return 0; }},

// A notification (WM_NOTIFY) from control `id` with code `code`, unpacked for
// void handler(NMHDR*, LRESULT* result).
#define ON_NOTIFY(code, id, memberFxn)                                                                     \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),                       \
        [](CCmdTarget* target, WPARAM, LPARAM lParam) -> LRESULT {                                            \
            LRESULT result = 0;                                                                              \
            AFX_THIS(target)->memberFxn(reinterpret_cast<NMHDR*>(lParam), &result);                          \
            return result;                                                                                   \
        }},

// Messages a parent reflects back to the control they are about arrive at the control's map
// as WM_REFLECT_BASE + the message; WM_CTLCOLOR stands for every WM_CTLCOLOR* request.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
constexpr UINT WM_CTLCOLOR = 0x0019;

// ---------------------------------------------------------------------------------------
// Objects and their run-time classes

class CObject;

// What the document template needs to make documents, frames and views by class.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    // Whether the object's class is the given one or derives from it.
    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
};

#define RUNTIME_CLASS(className) (&className::class##className)
#define DECLARE_DYNAMIC(className)               \
public:                                          \
    static const CRuntimeClass class##className; \
    const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(className) \
    DECLARE_DYNAMIC(className)       \
    static CObject* CreateObject();
#define IMPLEMENT_DYNAMIC(className, baseClassName)                                                  \
    const CRuntimeClass className::class##className = {#className, nullptr, RUNTIME_CLASS(baseClassName)}; \
    const CRuntimeClass* className::GetRuntimeClass() const { return &class##className; }
#define IMPLEMENT_DYNCREATE(className, baseClassName)                                                         \
    CObject* className::CreateObject() { return new className; }                                              \
    const CRuntimeClass className::class##className = {#className, &className::CreateObject, RUNTIME_CLASS(baseClassName)}; \
    const CRuntimeClass* className::GetRuntimeClass() const { return &class##className; }

// ---------------------------------------------------------------------------------------
// Command targets

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;
    static const CRuntimeClass classCCmdTarget;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCCmdTarget; }

    // Runs this object's handler of a command; FALSE when it has none. With probeOnly, only
    // says whether there is one.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, bool probeOnly = false);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    // The first entry of this object's maps, from the most derived class down, for a message.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

// ---------------------------------------------------------------------------------------
// Windows

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
        void* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
        CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PostNcDestroy() {}
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A message a parent received about this control (WM_CTLCOLOR*, WM_DRAWITEM, WM_NOTIFY):
    // TRUE when the control's own map took it, with the parent's answer in *result.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL IsFrameWnd() const { return FALSE; }
    // Whether the window's own class procedure (a control's) runs under the map.
    LRESULT Default();

    BOOL Attach(HWND window);
    HWND Detach();
    // Takes over a dialog's control so that its messages reach this object's map first.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    void SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
    void ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE)
    {
        ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
    }
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetTopLevelParent() const;
    CFrameWnd* GetTopLevelFrame() const;
    CFrameWnd* GetParentFrame() const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    void SetDlgItemText(int id, LPCSTR text) { ::SetWindowText(::GetDlgItem(m_hWnd, id), text); }
    int GetDlgItemText(int id, CString& text) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(::GetDlgItem(m_hWnd, id), message, wParam, lParam);
    }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowStyle(m_hWnd)); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    HICON SetIcon(HICON icon, BOOL big)
    {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }

    // The framework's default handlers: each runs the default window procedure.
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    void OnDestroy() { Default(); }
    void OnPaint() { Default(); }
    void OnClose() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    LRESULT OnNcHitTest(CPoint) { return Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    void OnSetFocus(CWnd*) { Default(); }

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    // Routes one message through the map; FALSE when no entry takes it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called last for the window; detaches the object, then PostNcDestroy.
    void OnNcDestroy();

private:
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    WNDPROC m_pfnSuper = nullptr;  // the procedure that ran before this object took the window
};

// The window procedure of every window that has a framework object.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The device context of the paint in progress: BeginPaint on construction, EndPaint when it
// goes out of scope.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

// The wait cursor over all of the program's windows for as long as the object lives; nested
// ones stack. A message box shown meanwhile has the normal cursor (platform/qt/app.cpp).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
