// The application framework: the application object, documents and their template, the
// frame window with its menu, accelerators, toolbar and status bar, and the view.
//
// Where it differs from the framework it stands in for: the profile is an INI file under
// the user's configuration folder; the framework's own Open command uses the desktop's
// file dialog; there is no printing, no docking, no OLE, no DDE; the status bar's lock
// indicators stay dimmed, since Qt does not report lock states.
#pragma once

#include "platform/afx/afxwin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;

// Framework command numbers.
constexpr UINT ID_FILE_NEW = 57600;
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_FILE_CLOSE = 57602;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_VIEW_TOOLBAR = 59392;
constexpr UINT ID_VIEW_STATUS_BAR = 59393;
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT AFX_IDW_TOOLBAR = 59392;
constexpr UINT AFX_IDW_STATUS_BAR = 59393;
constexpr UINT AFX_IDW_PANE_FIRST = 59648;
constexpr UINT AFX_IDS_IDLEMESSAGE_ID = 57345;
constexpr UINT AFX_IDS_APP_TITLE_ID = 57344;

// Frame and bar styles.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD CBRS_BORDER_TOP = 0x00000200;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x00000800;
constexpr DWORD CBRS_ALIGN_TOP = 0x00002000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x00008000;
// A bar docked at an edge draws its border on the side that faces the client area.
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD TBSTYLE_FLAT = 0x0800;

// ---------------------------------------------------------------------------------------
// Documents

// Reading a document's file; nothing in the program stores anything in one.
class CArchive {
public:
    enum Mode { load = 1, store = 0 };
    explicit CArchive(Mode mode) : m_mode(mode) {}
    BOOL IsStoring() const { return m_mode == store ? TRUE : FALSE; }
    BOOL IsLoading() const { return m_mode == load ? TRUE : FALSE; }

private:
    Mode m_mode;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument() = default;
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(LPCSTR pathName);
    virtual void Serialize(CArchive&) {}
    virtual void DeleteContents() {}
    virtual void SetPathName(LPCSTR pathName, BOOL addToRecentList = TRUE);
    const CString& GetPathName() const { return m_strPathName; }
    virtual void SetTitle(LPCSTR title) { m_strTitle = title; }
    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
    BOOL IsModified() const { return m_bModified; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    BOOL OnCmdMsg(UINT nID, int nCode, bool probeOnly = false) override;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    CDocTemplate* m_pDocTemplate = nullptr;

protected:
    CString m_strPathName;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
    std::vector<CView*> m_views;
};

// Everything a frame needs to make its view for a document.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CDocTemplate : public CCmdTarget {
public:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
        const CRuntimeClass* viewClass);
    ~CDocTemplate() override;

    // Opens a document (null: a new one); null when it could not be made or opened.
    virtual CDocument* OpenDocumentFile(LPCSTR pathName, BOOL makeVisible = TRUE) = 0;
    virtual void CloseAllDocuments();

    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    BOOL GetDocString(CString& string, DocStringIndex index) const;

protected:
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    CString m_strDocStrings;
};

class CSingleDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    ~CSingleDocTemplate() override;
    CDocument* OpenDocumentFile(LPCSTR pathName, BOOL makeVisible = TRUE) override;
    void CloseAllDocuments() override;
    CDocument* GetDocument() const { return m_pOnlyDoc; }

private:
    CDocument* m_pOnlyDoc = nullptr;
};

// ---------------------------------------------------------------------------------------
// The view

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() = default;
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnDraw(CDC* pDC) = 0;
    virtual void OnInitialUpdate() { Invalidate(TRUE); }
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCmdMsg(UINT nID, int nCode, bool probeOnly = false) override;

    void OnPaint();
    int OnCreate(LPCREATESTRUCT cs);

    CDocument* m_pDocument = nullptr;

protected:
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------------------
// Bars

class CControlBar : public CWnd {
public:
    // The height the bar takes in the frame's layout.
    virtual int CalcHeight() const = 0;
    // Places the bar's own drawing in its window once the frame has sized it.
    virtual void LayOutContent(int cx, int cy) = 0;
};

class CToolBar : public CControlBar {
public:
    CToolBar();
    ~CToolBar() override;
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
    BOOL LoadToolBar(UINT id);
    int CalcHeight() const override;
    void LayOutContent(int cx, int cy) override;
    // Enables each button whose command has a handler on the frame's route.
    void UpdateButtons(CFrameWnd* frame);
    int GetButtonCount() const;
    UINT GetItemID(int index) const;
    BOOL IsButtonEnabled(int index) const;
    // The tooltip text of a button, as the pointer would show it.
    CString GetButtonTip(int index) const;
    // The button's command, as a click sends it.
    void PressButton(int index);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class CStatusBar : public CControlBar {
public:
    CStatusBar();
    ~CStatusBar() override;
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT* ids, int count);
    BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
    CString GetPaneText(int index) const;
    int GetPaneCount() const;
    int CalcHeight() const override;
    void LayOutContent(int cx, int cy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---------------------------------------------------------------------------------------
// The frame window

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    virtual BOOL LoadFrame(UINT nIDResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
        CCreateContext* context = nullptr);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL IsFrameWnd() const override { return TRUE; }
    BOOL OnCmdMsg(UINT nID, int nCode, bool probeOnly = false) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view) { m_pViewActive = view; }
    CDocument* GetActiveDocument() const { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }
    virtual void RecalcLayout(BOOL notify = TRUE);
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    // Shows or hides a bar and lays the frame out again.
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
    void SetMessageText(LPCSTR text);
    // The first line of a command's prompt string.
    static CString GetPromptText(UINT id);

    // Whether a command has a handler on the frame's route, and its menu check.
    BOOL IsCommandEnabled(UINT id);
    BOOL IsCommandChecked(UINT id);
    // The menu bar as the user sees it: popups and item texts, for tests and for the layer.
    int GetMenuPopupCount() const;
    CString GetMenuPopupText(int popup) const;
    int GetMenuItemCount(int popup) const;
    UINT GetMenuItemID(int popup, int item) const;
    CString GetMenuItemText(int popup, int item) const;
    // Runs a menu item as the user would choose it; FALSE when it is disabled.
    BOOL ChooseMenuItem(int popup, int item);
    // Brings the menus' enable and check states up to date, as the framework does before
    // a menu opens.
    void UpdateMenus();
    // Delivers an accelerator's key as the user would press it; FALSE when the table has
    // no entry for it.
    BOOL PressAccelerator(BYTE fVirt, WORD key);

    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    void OnBarCheckToolbar();
    void OnBarCheckStatusBar();

protected:
    void PostNcDestroy() override { delete this; }
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    CControlBar* FindBar(UINT id) const;

    UINT m_nIDHelp = 0;
    CView* m_pViewActive = nullptr;
    CCreateContext* m_pCreateContext = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---------------------------------------------------------------------------------------
// The application

class CCommandLineInfo {
public:
    enum Shell { FileNew, FileOpen, FileNothing };
    virtual ~CCommandLineInfo() = default;
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);

    Shell m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinThread : public CCmdTarget {
public:
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    CWnd* m_pMainWnd = nullptr;
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    virtual int Run();

    void Enable3dControlsStatic() {}
    void SetRegistryKey(LPCSTR key);
    void LoadStdProfileSettings(UINT maxRecentFiles = 4);
    void AddDocTemplate(CDocTemplate* docTemplate);
    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    virtual void AddToRecentFileList(LPCSTR pathName);
    CDocument* OpenDocumentFile(LPCSTR pathName);
    void OnFileNew();
    void OnFileOpen();
    void OnAppExit();
    void CloseAllDocuments();

    // The recent-file list, most recent first, and the profile file that keeps it.
    const std::vector<std::string>& GetRecentFiles() const;
    const std::string& GetProfilePath() const { return m_profilePath; }
    void SaveStdProfileSettings();

    // The process's arguments, as the entry point received them.
    void SetCommandLine(int argc, char** argv);

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    void ReadRecentFiles() const;

    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    // Read from the profile at the first use (ReadRecentFiles).
    mutable std::vector<std::string> m_recentFiles;
    mutable bool m_recentFilesRead = true;
    UINT m_nMaxRecentFiles = 0;
    std::string m_profilePath;
    std::string m_appName;
    std::vector<std::string> m_arguments;
};

// The framework's own Open command asks the desktop's file dialog for a path; tests answer
// instead (true with a path, false for Cancel). Null restores the dialog.
using DocumentOpenPrompt = std::function<bool(CString& path)>;
void SetDocumentOpenPromptForTesting(DocumentOpenPrompt prompt);

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The framework's entry point: start-up, InitInstance, the message loop, ExitInstance.
// `started`, when given, runs once InitInstance has succeeded, before the loop.
int AfxWinMain(int argc, char** argv, std::function<void()> started = nullptr);
