// The application object, documents, the document template and the view.
#include "platform/framework/framework.h"

#include "platform/qt/app.h"
#include "platform/base/msgbox.h"
#include "platform/base/resources.h"
#include "platform/system/startupphases.h"
#include "platform/window/window_internal.h"

#include <QFile>
#include <QFileDialog>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Set by the CWinApp constructor, so an application object has to exist before AfxWinMain is
// called.
CWinApp* g_app = nullptr;

constexpr const char* kRecentSection = "Recent File List";
constexpr const char* kFailedToOpen = "Failed to open document.";

// Settings keep text as Unicode; a path that is not valid UTF-8 is stored as bytes instead.
QVariant PathToSetting(const std::string& path)
{
    QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    QString text = QString::fromUtf8(bytes);
    // The round trip is the test for valid UTF-8: a stray byte such as 0xE9 decodes to the
    // replacement character and comes back as three different bytes.
    if (text.toUtf8() == bytes)
        return text;
    return bytes;
}

std::string SettingToPath(const QVariant& value)
{
    // The stored type tells which form PathToSetting chose: a byte array is taken as it is and
    // text is turned back into UTF-8.
    QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Puts the current directory in front of a relative path without tidying it: "../a" in /home/x
// becomes "/home/x/../a". Two spellings of one file therefore remain two different paths.
std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    // Called this way getcwd allocates the buffer, which is why it is freed below. If it fails,
    // the path stays relative.
    char* cwd = getcwd(nullptr, 0);
    std::string absolute = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return absolute;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The application

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->GetMainWnd() : nullptr;
}

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Another application object may have taken the place since, and its registration must
    // survive.
    if (g_app == this)
        g_app = nullptr;
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap()
{
    using ThisClass = CWinApp;
    // The zero entry ends the table, and the map's first member links to the base class, where a
    // search goes on when nothing here matches.
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_COMMAND(ID_APP_EXIT, OnAppExit)
        {0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const
{
    return GetThisMessageMap();
}

void CWinApp::SetCommandLine(int argc, char** argv)
{
    // Skips the program's name. With argc at 0 both ends are argv and the list is empty.
    m_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Settles the application's name and the profile path, so it has to come before
// LoadStdProfileSettings. A name already set is kept; otherwise it is the constructor's, then the
// title resource, then a default.
void CWinApp::SetRegistryKey(LPCSTR key)
{
    m_pszRegistryKey = key;
    if (m_appName.empty()) {
        const char* title = FindStringResource(AFX_IDS_APP_TITLE_ID);
        m_appName = m_pszAppName ? m_pszAppName : (title ? title : "Application");
    }
    m_pszProfileName = m_appName.c_str();
    SetAfxMessageBoxCaption(m_appName);
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only if it is an absolute path. Otherwise, with HOME=/home/u, key "K"
    // and name "Paint", the profile is /home/u/.config/K/Paint.conf.
    std::string base = (configHome && configHome[0] == '/') ? configHome : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.config";
    m_profilePath = base + "/" + key + "/" + m_appName + ".conf";
}

void CWinApp::LoadStdProfileSettings(UINT maxRecentFiles)
{
    m_nMaxRecentFiles = maxRecentFiles;
    m_recentFiles.clear();
    // Nothing shows the list: it is read when first used (an open, or the exit that writes it
    // back), not on the way to the main window.
    m_recentFilesRead = m_profilePath.empty();
    NoteStartupPhase("profile set up");
}

void CWinApp::ReadRecentFiles() const
{
    if (m_recentFilesRead)
        return;
    // Set before the attempt, so a profile that fails is not tried again on each call.
    m_recentFilesRead = true;
    // A profile that cannot be read or parsed is ignored; it is written anew at exit.
    QSettings profile(QString::fromUtf8(m_profilePath.c_str()), QSettings::IniFormat);
    if (profile.status() != QSettings::NoError)
        return;
    profile.beginGroup(kRecentSection);
    for (UINT i = 1; i <= m_nMaxRecentFiles; ++i) {
        QVariant value = profile.value(QString("File%1").arg(i));
        if (!value.isValid())
            continue;
        std::string path = SettingToPath(value);
        // Gaps, empty entries and repeats are dropped while the stored order is kept, most recent
        // first.
        if (!path.empty() && std::find(m_recentFiles.begin(), m_recentFiles.end(), path) == m_recentFiles.end())
            m_recentFiles.push_back(path);
    }
    profile.endGroup();
}

const std::vector<std::string>& CWinApp::GetRecentFiles() const
{
    ReadRecentFiles();
    return m_recentFiles;
}

void CWinApp::AddToRecentFileList(LPCSTR pathName)
{
    if (!pathName || !*pathName || m_nMaxRecentFiles == 0)
        return;
    // The stored list must be in memory before the new path goes in; read later, it would be added
    // behind entries made in this session.
    ReadRecentFiles();
    std::string path = AbsolutePath(pathName);
    // Removing the path before inserting it moves a known file to the front. With a limit of 3,
    // adding c to a, b, c gives c, a, b, while adding d gives d, a, b and drops c.
    m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > m_nMaxRecentFiles)
        m_recentFiles.resize(m_nMaxRecentFiles);
}

void CWinApp::SaveStdProfileSettings()
{
    if (m_profilePath.empty() || m_nMaxRecentFiles == 0)
        return;
    // If no file was opened in this session the list has not been read yet, and writing it back
    // unread would erase the stored entries.
    ReadRecentFiles();
    QString path = QString::fromUtf8(m_profilePath.c_str());
    {
        // A damaged profile is not merged with: it is replaced.
        QSettings existing(path, QSettings::IniFormat);
        if (existing.status() == QSettings::FormatError)
            QFile::remove(path);
    }
    QSettings profile(path, QSettings::IniFormat);
    // Clears the whole section first, so that higher-numbered entries from a longer list do not
    // remain.
    profile.remove(kRecentSection);
    profile.beginGroup(kRecentSection);
    for (std::size_t i = 0; i < m_recentFiles.size(); ++i)
        profile.setValue(QString("File%1").arg(i + 1), PathToSetting(m_recentFiles[i]));
    profile.endGroup();
    profile.sync();
}

int CWinApp::ExitInstance()
{
    SaveStdProfileSettings();
    return 0;
}

int CWinApp::Run()
{
    return RunMessageLoop();
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate)
{
    m_templates.emplace_back(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::string& argument = m_arguments[i];
        // A lone "-" is too short to be a switch and is passed on as a file name. A switch is
        // passed without its dash.
        bool flag = argument.size() > 1 && argument[0] == '-';
        info.ParseParam(flag ? argument.c_str() + 1 : argument.c_str(), flag ? TRUE : FALSE, i + 1 == m_arguments.size() ? TRUE : FALSE);
    }
}

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL)
{
    if (flag)
        return;  // none of the framework's switches applies here
    // The first file name wins and turns the start-up command into an open; later names are
    // ignored.
    if (m_strFileName.IsEmpty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        // OnFileNew returns nothing, so the existence of a main window is what shows that it
        // worked.
        return m_pMainWnd ? TRUE : FALSE;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName) ? TRUE : FALSE;
    default:
        return TRUE;
    }
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR pathName)
{
    // The template added first serves every open and every new document.
    return m_templates.empty() ? nullptr : m_templates.front()->OpenDocumentFile(pathName);
}

void CWinApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr);
}

namespace {

DocumentOpenPrompt& OpenPrompt()
{
    // Made on first use. While it is empty, OnFileOpen shows the real dialog.
    static DocumentOpenPrompt prompt;
    return prompt;
}

}  // namespace

void SetDocumentOpenPromptForTesting(DocumentOpenPrompt prompt)
{
    OpenPrompt() = std::move(prompt);
}

void CWinApp::OnFileOpen()
{
    if (OpenPrompt()) {
        CString path;
        if (OpenPrompt()(path))
            OpenDocumentFile(path);
        return;
    }
    QString chosen = QFileDialog::getOpenFileName(nullptr, "Open", QString(), "All Files (*)");
    if (chosen.isEmpty())
        return;
    // Turns the chosen name into the bytes the file system uses, since the rest of the framework
    // handles paths as bytes.
    QByteArray path = QFile::encodeName(chosen);
    OpenDocumentFile(path.constData());
}

// Sends the main window a close instead of quitting directly, so leaving by the menu runs the same
// steps as closing the window.
void CWinApp::OnAppExit()
{
    if (CWnd* main = GetMainWnd())
        main->SendMessage(WM_CLOSE);
}

void CWinApp::CloseAllDocuments()
{
    for (auto& docTemplate : m_templates)
        docTemplate->CloseAllDocuments();
}

// The platform comes up first because Qt needs its application object before any widget, and the
// resources are registered before the title is looked up. The exit code is ExitInstance's, not
// Run's.
int AfxWinMain(int argc, char** argv, std::function<void()> started)
{
    EnsurePlatform(argc, argv);
    NoteStartupPhase("QApplication made");
    RegisterProgramResources();
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    app->SetCommandLine(argc, argv);
    if (const char* title = FindStringResource(AFX_IDS_APP_TITLE_ID))
        SetAfxMessageBoxCaption(title);
    LoadAheadOfFirstWindow();
    const BOOL initialised = app->InitInstance();
    // Called before the result is examined, so that the loading ahead is finished on the failing
    // path too.
    FinishLoadingAhead();
    if (!initialised) {
        if (CWnd* main = app->GetMainWnd())
            main->DestroyWindow();
        // Runs even though InitInstance failed, so the profile is still saved.
        app->ExitInstance();
        return 1;
    }
    NoteStartupPhase("initialised");
    if (started)
        started();
    app->Run();
    return app->ExitInstance();
}

// ---------------------------------------------------------------------------------------
// Documents

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

const AFX_MSGMAP* CDocument::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CDocument::GetMessageMap() const
{
    return GetThisMessageMap();
}

CDocument::~CDocument()
{
    // The views may outlive the document. With the pointer cleared, their destructors do not call
    // RemoveView on it.
    for (CView* view : m_views)
        view->m_pDocument = nullptr;
}

// The document answers first, then its template.
BOOL CDocument::OnCmdMsg(UINT nID, int nCode, bool probeOnly)
{
    if (CCmdTarget::OnCmdMsg(nID, nCode, probeOnly))
        return TRUE;
    return m_pDocTemplate ? m_pDocTemplate->OnCmdMsg(nID, nCode, probeOnly) : FALSE;
}

// The same document object is reused for a new document, so the old contents, path and modified
// state are all reset here.
BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR pathName)
{
    // Only a regular file is read: a FIFO or a device named on the command line would
    // otherwise hold start-up forever.
    int fd = pathName ? open(pathName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    struct stat status;
    bool readable = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // The descriptor serves only the check above and is closed whether that passed or not.
    if (fd >= 0)
        close(fd);
    // Refused before DeleteContents, so a failed open leaves the current contents alone.
    if (!readable) {
        AfxMessageBox(kFailedToOpen, MB_ICONEXCLAMATION);
        return FALSE;
    }
    DeleteContents();
    CArchive archive(CArchive::load);
    Serialize(archive);
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::SetPathName(LPCSTR pathName, BOOL addToRecentList)
{
    m_strPathName = AbsolutePath(pathName ? pathName : "").c_str();
    int slash = m_strPathName.ReverseFind('/');
    // The title is the part after the last slash: "/home/u/a.txt" gives "a.txt". With no slash the
    // position is -1 and the whole name is taken.
    SetTitle(m_strPathName.Mid(slash + 1));
    if (addToRecentList && AfxGetApp())
        AfxGetApp()->AddToRecentFileList(m_strPathName);
}

// Records the link on both sides; RemoveView undoes both, so neither is left pointing at the
// other.
void CDocument::AddView(CView* view)
{
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    view->m_pDocument = nullptr;
}

// ---------------------------------------------------------------------------------------
// The document template

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
    const CRuntimeClass* viewClass)
    : m_nIDResource(nIDResource), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass)
{
    m_strDocStrings.LoadString(nIDResource);
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::CloseAllDocuments() {}

// Returns the index-th of the fields separated by newlines. In "Paint\nUntitled\nDoc", index 1
// starts at 6 and ends at 14, which is "Untitled". A missing field gives FALSE, but an empty one
// gives TRUE and an empty string.
BOOL CDocTemplate::GetDocString(CString& string, DocStringIndex index) const
{
    const std::string& all = m_strDocStrings.str();
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = all.find('\n', start);
        if (start == std::string::npos) {
            string.Empty();
            return FALSE;
        }
        ++start;
    }
    std::size_t end = all.find('\n', start);
    string = CString(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return TRUE;
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    delete m_pOnlyDoc;
}

// Keeps a single document: the first call creates it together with its frame and view, and later
// calls load into the same one.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR pathName, BOOL makeVisible)
{
    CDocument* doc = m_pOnlyDoc;
    bool created = false;
    if (!doc) {
        doc = static_cast<CDocument*>(m_pDocClass->CreateObject());
        if (!doc)
            return nullptr;
        doc->m_pDocTemplate = this;
        created = true;
    }
    CFrameWnd* frame = nullptr;
    if (created) {
        frame = static_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
        // Lives just for the LoadFrame call. The frame takes the view class from it and the view
        // takes the document.
        CCreateContext context;
        context.m_pCurrentDoc = doc;
        context.m_pNewViewClass = m_pViewClass;
        context.m_pNewDocTemplate = this;
        // The frame deletes itself when its creation fails. One to be shown with a new document
        // is made visible, so that the window system can map it while its bars are made; one
        // for a file stays hidden until the file has opened, as it goes again if that fails.
        const DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE | (makeVisible && !pathName ? WS_VISIBLE : 0);
        if (!frame || !frame->LoadFrame(m_nIDResource, style, nullptr, &context)) {
            delete doc;
            return nullptr;
        }
        // Stored only once the frame exists, since the failing path above deletes the document and
        // must leave no pointer to it.
        m_pOnlyDoc = doc;
        NoteStartupPhase("frame created");
    }
    if (!pathName) {
        if (!doc->OnNewDocument()) {
            if (created && frame)
                frame->DestroyWindow();
            return nullptr;
        }
        CString title;
        // The string may exist with an empty name field, so both cases fall back to a fixed title.
        if (!GetDocString(title, docName) || title.IsEmpty())
            title = "Untitled";
        doc->SetTitle(title);
    } else {
        if (!doc->OnOpenDocument(pathName)) {
            if (created && frame)
                frame->DestroyWindow();
            return nullptr;
        }
        // The path is taken over only after the file has opened, so a failed open does not rename
        // the document.
        doc->SetPathName(pathName);
    }
    // Comes after the document is filled, so that the view's first update already finds its
    // contents.
    if (created && frame)
        frame->InitialUpdateFrame(doc, makeVisible);
    return doc;
}

void CSingleDocTemplate::CloseAllDocuments()
{
    delete m_pOnlyDoc;
    // Cleared so that the destructor does not delete it a second time and the next open makes a
    // fresh document.
    m_pOnlyDoc = nullptr;
}

// ---------------------------------------------------------------------------------------
// The view

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_PAINT()
    ON_WM_CREATE()
END_MESSAGE_MAP()

CView::~CView()
{
    // The pointer is null if the document was deleted first, as happens when the main frame
    // closes.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = "AfxFrameOrView";
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs)
{
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // The view joins its document during its own creation, so m_pDocument is already set when
    // OnInitialUpdate and the first paint come.
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return static_cast<int>(Default());
}

void CView::OnPaint()
{
    // The paint context spans the whole of OnDraw; its destructor ends the paint.
    CPaintDC dc(this);
    OnDraw(&dc);
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, bool probeOnly)
{
    if (CWnd::OnCmdMsg(nID, nCode, probeOnly))
        return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(nID, nCode, probeOnly) : FALSE;
}
