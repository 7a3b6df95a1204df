// Command targets, message maps and CWnd: the framework's half of every window; and the
// wait cursor, which is Qt's override cursor, so that it covers every window of the program
// without their WM_SETCURSOR.
#include "platform/afx/afxwin.h"

#include "platform/window/window_internal.h"

#include <QGuiApplication>

namespace {

// Each record lives on the stack of one AfxWndProc call, so messages sent from inside a handler
// form a chain through outer.
struct CurrentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const CurrentMessage* outer;  // the message whose handling this one interrupted
};

// The innermost message being handled on this thread, for CWnd::Default. A plain pointer to
// the handler's own record: a thread-local that must be destroyed registers its destructor at
// its first use under the dynamic loader's lock, and waits there while a helper loads a library.
thread_local const CurrentMessage* t_message = nullptr;

// WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC, whose distance from the first is the CTLCOLOR_ code.
constexpr UINT kFirstCtlColor = 0x0132;
// Both ends count as colour messages: 0x0138 lies 6 past the first, the highest code OnChildNotify
// hands on.
constexpr UINT kLastCtlColor = 0x0138;

// Looks at record->object alone, so a window that has only a temporary wrapper from FromHandle
// gives null here.
CWnd* AttachedObject(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    return record ? static_cast<CWnd*>(record->object) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Command targets

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};
// Holds just the address of the base's record, so it does not matter which of the two is
// initialised first.
const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", nullptr, &CObject::classCObject};

// Compares records by address, not by name, climbing from the object's own class to the root. A
// CWnd asked about CCmdTarget matches on the second step; a null argument gives FALSE.
BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    for (const CRuntimeClass* at = GetRuntimeClass(); at; at = at->m_pBaseClass) {
        if (at == runtimeClass)
            return TRUE;
    }
    return FALSE;
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The null invoke ends the table; FindMessageEntry has no other stop, so every table needs
    // such a last entry.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// Searches the object's own map first and then each base map, and the first match wins, so a
// derived class's entry hides its base's. Code and id count only for WM_COMMAND and WM_NOTIFY;
// other callers pass zeros. The id range includes both ends: an entry for 100 to 105 takes 105 but
// not 106.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->invoke; ++entry) {
            if (entry->nMessage != message)
                continue;
            if ((message == WM_COMMAND || message == WM_NOTIFY) && (entry->nCode != code || id < entry->nID || id > entry->nLastID))
                continue;
            return entry;
        }
    }
    return nullptr;
}

// TRUE means that an entry exists, whatever its handler returns. With probeOnly the handler is not
// run, so a caller can ask whether a command would be handled.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, bool probeOnly)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!entry)
        return FALSE;
    if (!probeOnly)
        entry->invoke(this, 0, 0);
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// The window procedure

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* record = LiveRecord(window);
    CWnd* wnd = record ? static_cast<CWnd*>(record->object) : nullptr;
    if (!wnd)
        return ::DefWindowProc(window, message, wParam, lParam);
    // Set before dispatch, because handlers that run during creation already need the handle,
    // while CreateEx stores it only after the creation call returns.
    if (!wnd->m_hWnd)
        wnd->m_hWnd = window;  // the first message of a window being created
    LRESULT result;
    {
        // Declared before the guard, so it outlives it and t_message never points at a dead
        // record. The block closes before OnNcDestroy, which may end the object's life.
        const CurrentMessage current{window, message, wParam, lParam, t_message};
        struct Handling {
            explicit Handling(const CurrentMessage* handled) { t_message = handled; }
            // Runs also when a handler leaves by an exception, so the chain is put back on every
            // way out.
            ~Handling() { t_message = t_message->outer; }
        } handling(&current);
        result = wnd->WindowProc(message, wParam, lParam);
    }
    // The handler may have detached the object or ended the window, so the record is looked up
    // afresh before it is read, and wnd is only compared, not used, until it proves to be still
    // attached.
    if (message == WM_NCDESTROY && LiveRecord(window) && record->object == wnd)
        wnd->OnNcDestroy();
    return result;
}

// ---------------------------------------------------------------------------------------
// CWnd

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWnd::~CWnd()
{
    // The desktop is excluded because FromHandle keeps a static CWnd for it, whose destructor must
    // not destroy that window.
    if (m_hWnd && ::IsWindow(m_hWnd) && m_hWnd != ::GetDesktopWindow()) {
        // Destroyed with the object: its messages now reach only this base part.
        HWND window = m_hWnd;
        ::DestroyWindow(window);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    return AttachedObject(window);
}

// Prefers the attached object, then a temporary wrapper made on first request and reused
// afterwards. Null comes back for a null handle or a window without a live record.
CWnd* CWnd::FromHandle(HWND window)
{
    if (!window)
        return nullptr;
    if (window == ::GetDesktopWindow()) {
        static CWnd desktop;
        desktop.m_hWnd = window;
        return &desktop;
    }
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return nullptr;
    if (record->object)
        return static_cast<CWnd*>(record->object);
    // A wrapper for a window nobody wraps; it lives as long as the window.
    if (!record->temporaryObject) {
        auto* wrapper = new CWnd;
        wrapper->m_hWnd = window;
        // Kept apart from record->object, so Attach and SubclassWindow can still claim the window
        // later.
        record->temporaryObject = wrapper;
        record->deleteTemporary = [](void* object) {
            auto* wrapper = static_cast<CWnd*>(object);
            // Without this the destructor would call DestroyWindow on the wrapped window.
            wrapper->m_hWnd = nullptr;
            delete wrapper;
        };
    }
    return static_cast<CWnd*>(record->temporaryObject);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = "AfxWnd";
    return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void* context)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
    UINT id, LPVOID param)
{
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = rect.left;
    cs.y = rect.top;
    // Corners become a size: left 10 and right 110 give a width of 100.
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    if (rect.left == CW_USEDEFAULT)
        cs.x = cs.y = cs.cx = cs.cy = CW_USEDEFAULT;  // the framework's default rectangle
    cs.hwndParent = parent ? parent->m_hWnd : nullptr;
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id));
    cs.lpCreateParams = param;
    // The hook may change any field of cs, so the code below reads cs and not the parameters. On
    // refusal PostNcDestroy comes last, since an override may delete the object.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    const bool topLevel = !cs.hwndParent || cs.hwndParent == ::GetDesktopWindow() || !(cs.style & WS_CHILD);
    // A top-level window's hMenu is its menu; a child's is its id.
    const bool hasMenu = topLevel && cs.hMenu && reinterpret_cast<std::uintptr_t>(cs.hMenu) != id;
    const int childId = topLevel ? static_cast<int>(id) : static_cast<int>(reinterpret_cast<std::uintptr_t>(cs.hMenu));
    HWND parentWindow = cs.hwndParent;
    if (!(cs.style & WS_CHILD) && parentWindow && parentWindow != ::GetDesktopWindow())
        parentWindow = nullptr;  // an owned top-level window: the layer keeps no owner
    // Ties this object to the window while it is being created, so its earliest messages already
    // reach AfxWndProc. The hook is cleared right after the call, so that a later creation does
    // not pick up this object.
    SetCreationHook(AfxWndProc, this);
    HWND window = CreateLayerWindow(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
        cs.cx, cs.cy, parentWindow, childId, hasMenu, cs.lpCreateParams);
    SetCreationHook(nullptr, nullptr);
    if (!window)
        return FALSE;
    m_hWnd = window;
    return TRUE;
}

// Leaves m_hWnd alone; OnNcDestroy clears it once WM_NCDESTROY has been handled.
BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Unties object and window and gives back the procedure SubclassWindow replaced. PostNcDestroy
// must stay last: an override may delete the object, so no member may be touched after it.
void CWnd::OnNcDestroy()
{
    if (WindowRecord* record = LiveRecord(m_hWnd)) {
        record->object = nullptr;
        record->proc = m_pfnSuper;
    }
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    PostNcDestroy();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns TRUE when the message was handled, with the answer in result; on FALSE, WindowProc goes
// on to the default procedure and ignores result.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header)
            return FALSE;
        // The control may take its own notification first, as the framework reflects it.
        CWnd* control = FromHandlePermanent(header->hwndFrom);
        // The test against this keeps a window from being handed its own message as if it were a
        // child's.
        if (control && control != this && control->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
        const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
        if (!entry)
            return FALSE;
        *result = entry->invoke(this, wParam, lParam);
        return TRUE;
    }
    // The parent's own map goes first; a control sees a colour or drawing request only if the
    // parent has no entry for it.
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (entry) {
        *result = entry->invoke(this, wParam, lParam);
        return TRUE;
    }
    // Colour and drawing requests about a control go back to the control's own map.
    HWND about = nullptr;
    if (message >= kFirstCtlColor && message <= kLastCtlColor)
        about = reinterpret_cast<HWND>(lParam);
    else if (message == WM_DRAWITEM && lParam)
        about = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
    CWnd* control = about ? FromHandlePermanent(about) : nullptr;
    return control && control != this && control->OnChildNotify(message, wParam, lParam, result);
}

// One reflected map entry serves all seven colour messages, with the kind passed as lParam:
// WM_CTLCOLORSTATIC arrives as 6. Other messages are declined here, so a control that wants its
// own WM_NOTIFY or WM_DRAWITEM must override this.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message < kFirstCtlColor || message > kLastCtlColor)
        return FALSE;
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
    if (!entry)
        return FALSE;
    // A null brush leaves the colours to the parent.
    LRESULT brush = entry->invoke(this, wParam, static_cast<LPARAM>(message - kFirstCtlColor));
    if (!brush)
        return FALSE;
    *result = brush;
    return TRUE;
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    HWND control = ::GetDlgItem(m_hWnd, id);
    int length = ::GetWindowTextLength(control);
    // One extra place for the closing zero: five characters need a buffer of six, and
    // ReleaseBuffer then cuts the string back to the five copied.
    LPSTR buffer = text.GetBuffer(length + 1);
    int copied = ::GetWindowText(control, buffer, length + 1);
    text.ReleaseBuffer(copied);
    return copied;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word is the id and the high word the notification code: 0x00010064 means id 100,
    // code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return m_pfnSuper(m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Sends the message being handled to the default procedure with the parameters it arrived with,
// even if the handler has changed its own copies. Outside any message it returns 0.
LRESULT CWnd::Default()
{
    if (!t_message)
        return 0;
    const CurrentMessage current = *t_message;
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

// Fails if the window already has an object. Unlike SubclassWindow it leaves the window's
// procedure as it is.
BOOL CWnd::Attach(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || record->object)
        return FALSE;
    record->object = this;
    m_hWnd = window;
    return TRUE;
}

// Afterwards the destructor no longer destroys the window, which is left to the caller. The record
// is cleared only if it still names this object.
HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (WindowRecord* record = LiveRecord(window)) {
        if (record->object == this)
            record->object = nullptr;
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || record->object)
        return FALSE;
    // Must be read before record->proc is overwritten. The window's own procedure goes before its
    // class's; if neither exists, DefWindowProc falls back to the global one.
    m_pfnSuper = record->proc ? record->proc : (record->windowClass ? record->windowClass->proc : nullptr);
    record->proc = AfxWndProc;
    record->object = this;
    m_hWnd = window;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

void CWnd::GetWindowText(CString& text) const
{
    int length = ::GetWindowTextLength(m_hWnd);
    LPSTR buffer = text.GetBuffer(length + 1);
    int copied = ::GetWindowText(m_hWnd, buffer, length + 1);
    text.ReleaseBuffer(copied);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    RECT mine{};
    ::GetWindowRect(m_hWnd, &mine);
    RECT area{};
    HWND over = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (!over)
        over = ::GetDesktopWindow();
    ::GetWindowRect(over, &area);
    RECT screen{};
    ::GetWindowRect(::GetDesktopWindow(), &screen);
    int width = mine.right - mine.left;
    int height = mine.bottom - mine.top;
    // Half the spare room goes on each side: a width of 400 over an area from 0 to 1000 gives 300.
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    // Keep the window on the screen.
    if (x + width > screen.right)
        x = screen.right - width;
    if (y + height > screen.bottom)
        y = screen.bottom - height;
    // Left and top are checked last, so a window larger than the screen keeps its top left corner
    // visible: 1000 wide on a screen of 800 gives first -200, then 0.
    if (x < screen.left)
        x = screen.left;
    if (y < screen.top)
        y = screen.top;
    // The sums above are in screen coordinates, but a child is placed relative to its parent's
    // client area.
    if (HWND parent = ::GetParent(m_hWnd)) {
        POINT origin{x, y};
        ::ScreenToClient(parent, &origin);
        x = origin.x;
        y = origin.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A window without a parent is its own answer. The result may be a temporary wrapper, which is
// valid only as long as its window.
CWnd* CWnd::GetTopLevelParent() const
{
    HWND window = m_hWnd;
    while (HWND parent = ::GetParent(window))
        window = parent;
    return FromHandle(window);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

// EndPaint closes what BeginPaint opened, using the same m_ps; Detach then leaves the base class
// without the finished device context.
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

// Qt stacks override cursors, so wait cursors may nest: the pointer returns to normal only after
// each has been destroyed.
CWaitCursor::CWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
