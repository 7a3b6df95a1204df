// The frame window, its menu bar, accelerators, toolbar and status bar, over Qt widgets.
//
// The menu bar is a QMenuBar above the frame's client area; accelerators are shortcuts of
// the frame's top-level widget; the toolbar and the status bar are child windows of the
// frame, each hosting the Qt bar that draws it. Every item the user chooses arrives at the
// frame as WM_COMMAND and runs through the framework's command route: the active view, its
// document, the frame, the application. A command nobody handles is shown disabled.
#include "platform/framework/framework.h"

#include "platform/base/resources.h"
#include "platform/system/startupphases.h"
#include "platform/qt/convert_internal.h"
#include "platform/window/window_internal.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace {

QString MenuText(const char* text)
{
    return QString::fromUtf8(text);
}

// The second line of a command's prompt string: its tooltip.
QString TipText(UINT id)
{
    const char* prompt = FindStringResource(id);
    if (!prompt)
        return QString();
    const char* newline = std::strchr(prompt, '\n');
    return newline ? QString::fromUtf8(newline + 1) : QString();
}

// Maps a virtual-key code to Qt's. Letters and digits pass through unchanged, since both sides
// number them alike ('A' is 0x41 in each). A key with no case here gives 0, so a table that uses a
// further key needs a case added first.
int QtKey(WORD key)
{
    switch (key) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_F6:
        return Qt::Key_F6;
    default:
        return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') ? static_cast<int>(key) : 0;
    }
}

// Qt packs the key and its modifiers into one int, so each flag is OR-ed onto the key code:
// FCONTROL with 'Z' becomes Key_Z | ControlModifier, which is Ctrl+Z.
QKeySequence AcceleratorKeys(const AccelResource& accel)
{
    int keys = QtKey(accel.key);
    if (accel.fVirt & FCONTROL)
        keys |= Qt::ControlModifier;
    if (accel.fVirt & FSHIFT)
        keys |= Qt::ShiftModifier;
    if (accel.fVirt & FALT)
        keys |= Qt::AltModifier;
    return QKeySequence(keys);
}

// The whole factor the toolbar's artwork is enlarged by at the screen's density: its pixels
// stay square and sharp, and the buttons grow with the text.
int ArtworkFactor()
{
    // Rounds to the nearest whole factor: 120 dpi gives 1.25 and so 1, 144 dpi gives 1.5 and so 2.
    // The lower bound of 1 keeps a very coarse screen from scaling the images to nothing.
    return std::max(1, static_cast<int>(std::lround(ScreenDotsPerInch() / 96.0)));
}

// The buttons' images at the artwork's factor, in device pixels.
QPixmap ButtonImage(const IndexedImage& strip, int index, int width, int height)
{
    // The format carries alpha because the face pixels are left transparent for the bar to show
    // through.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height && y < strip.height; ++y) {
        const char* row = strip.rows[y];
        for (int x = 0; x < width; ++x) {
            // The buttons' pictures lie side by side in the strip, one character per pixel. With a
            // width of 16, pixel 3 of button 2 is column 2 * 16 + 3 = 35.
            char c = row[index * width + x];
            // A hexadecimal digit is a palette index, so 'A' is 10 and 'F' is 15. Any other
            // character gives -1 and is drawn as transparent.
            int colour = (c >= '0' && c <= '9') ? c - '0' : ((c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1);
            // Silver is the button face, as the framework's toolbars take it.
            if (colour < 0 || colour == 7) {
                image.setPixel(x, y, 0);
                continue;
            }
            const RGBQUAD& q = strip.palette[colour];
            image.setPixel(x, y, qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
    }
    // Scaling by a whole factor without smoothing turns each pixel into a factor-by-factor square,
    // which keeps the edges hard.
    const int factor = ArtworkFactor();
    if (factor > 1)
        image = image.scaled(width * factor, height * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    // Tells Qt that these are device pixels. Without it Qt would take the enlarged picture for a
    // logical size and enlarge it again on a dense screen.
    pixmap.setDevicePixelRatio(DevicePixelRatio());
    return pixmap;
}

// The status bar's idle text, which takes back the place of a prompt once the pointer leaves
// what the prompt was about.
void ShowIdleText(HWND frame)
{
    // The frame is looked up by its handle at the moment of use, so a callback that outlives the
    // frame object holds no pointer to it; when the lookup finds nothing, nothing is done.
    if (auto* wnd = static_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame))) {
        const char* idle = FindStringResource(AFX_IDS_IDLEMESSAGE_ID);
        wnd->SetMessageText(idle ? idle : "");
    }
}

// A toolbar button's prompt lasts while the pointer is over the button (Qt reports the
// entry through the action's hover, but nothing for the way out).
class ButtonLeaveFilter : public QObject {
public:
    ButtonLeaveFilter(HWND frame, QObject* parent) : QObject(parent), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave)
            ShowIdleText(m_frame);
        // Passing the event on to the base leaves it unconsumed, so the button still sees the
        // leave and drops its hover look.
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_frame;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Toolbar

struct CToolBar::Impl {
    QToolBar* bar = nullptr;
    // Kept in resource order. The index taken by GetItemID, GetButtonTip and the other accessors
    // is a position in this vector, separators included.
    std::vector<std::pair<UINT, QAction*>> buttons;  // separators have id 0 and no action
};

CToolBar::CToolBar() = default;
CToolBar::~CToolBar() = default;

// Makes the child window first and the Qt bar inside its widget second. m_impl exists only once
// the window does, so the other methods take a null m_impl to mean "not created".
BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id)
{
    if (!parent)
        return FALSE;
    // The mask keeps the general window styles in the high word and drops the low word, where
    // toolbar-specific styles live. The rectangle is provisional: the frame's RecalcLayout sets
    // the real one.
    if (!Create(nullptr, nullptr, (style & 0xFFFF0000u) | WS_CHILD, CRect(0, 0, 100, 26), parent, id))
        return FALSE;
    m_impl = std::make_unique<Impl>();
    m_impl->bar = new QToolBar(WindowWidget(m_hWnd));
    // The artwork size is in device pixels and Qt wants logical ones. At factor 2 the icon is 32
    // by 30 device pixels before the conversion.
    m_impl->bar->setIconSize(QSize(ToLogicalSize(16 * ArtworkFactor()), ToLogicalSize(15 * ArtworkFactor())));
    m_impl->bar->setMovable(false);
    m_impl->bar->setFloatable(false);
    LayOutContent(100, CalcHeight());
    m_impl->bar->show();
    return TRUE;
}

// Fills the bar from the resource and returns FALSE if there is no such resource or CreateEx has
// not succeeded. Buttons are appended, so a second call adds to those already there.
BOOL CToolBar::LoadToolBar(UINT id)
{
    const ToolbarResource* resource = FindToolbar(id);
    if (!resource || !m_impl)
        return FALSE;
    HWND frame = ::GetParent(m_hWnd);
    // Counts pictures apart from entries, because a separator has no picture in the strip. For the
    // ids 5, 0, 9 the last entry is at i = 2 but uses picture 1.
    int image = 0;
    for (int i = 0; i < resource->count; ++i) {
        UINT command = resource->ids[i];
        if (command == 0) {
            m_impl->bar->addSeparator();
            m_impl->buttons.emplace_back(0, nullptr);
            continue;
        }
        QAction* action = m_impl->bar->addAction(QIcon(ButtonImage(resource->bitmap, image++, resource->buttonWidth, resource->buttonHeight)), TipText(command));
        action->setToolTip(TipText(command));
        // The callbacks capture the frame's handle, not a pointer to it. SendMessage runs the
        // command before it returns, so the click is fully handled inside this callback.
        QObject::connect(action, &QAction::triggered, [frame, command] {
            ::SendMessage(frame, WM_COMMAND, command, 0);
        });
        QObject::connect(action, &QAction::hovered, [frame, command] {
            if (auto* wnd = static_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame)))
                wnd->SetMessageText(CFrameWnd::GetPromptText(command));
        });
        // Qt makes the button widget for an action itself, so it has to be asked for after
        // addAction. The filter's parent is that button, which therefore deletes it.
        if (QWidget* button = m_impl->bar->widgetForAction(action))
            button->installEventFilter(new ButtonLeaveFilter(frame, button));
        m_impl->buttons.emplace_back(command, action);
    }
    // The bar's preferred height can change once it has buttons, so the content is laid out again.
    LayOutContent(100, CalcHeight());
    return TRUE;
}

// The height in device pixels, which RecalcLayout uses to divide the client area. Before the Qt
// bar exists a scaled default stands in.
int CToolBar::CalcHeight() const
{
    return m_impl && m_impl->bar ? ToDevice(m_impl->bar->sizeHint().height()) : ScaledForDensity(26);
}

// Takes device pixels, as the window layer does, and converts them for Qt. The bar is not in a Qt
// layout, so it keeps its old size until this is called.
void CToolBar::LayOutContent(int cx, int cy)
{
    if (m_impl && m_impl->bar)
        m_impl->bar->setGeometry(0, 0, ToLogicalSize(cx), ToLogicalSize(cy));
}

// Asks the frame's command route about each button, so the state follows the active view and
// document. Separators have no action and are passed over.
void CToolBar::UpdateButtons(CFrameWnd* frame)
{
    if (!m_impl)
        return;
    for (auto& [id, action] : m_impl->buttons) {
        if (action)
            action->setEnabled(frame->IsCommandEnabled(id));
    }
}

int CToolBar::GetButtonCount() const
{
    return m_impl ? static_cast<int>(m_impl->buttons.size()) : 0;
}

// Gives 0 for a separator. The index must be below GetButtonCount: at() throws for one beyond the
// end.
UINT CToolBar::GetItemID(int index) const
{
    return m_impl ? m_impl->buttons.at(index).first : 0;
}

BOOL CToolBar::IsButtonEnabled(int index) const
{
    // A separator yields a null action here and so counts as not enabled.
    QAction* action = m_impl ? m_impl->buttons.at(index).second : nullptr;
    return action && action->isEnabled() ? TRUE : FALSE;
}

CString CToolBar::GetButtonTip(int index) const
{
    QAction* action = m_impl ? m_impl->buttons.at(index).second : nullptr;
    return action ? CString(action->toolTip().toUtf8().toStdString()) : CString();
}

// Goes through the same triggered signal as a click. Qt ignores trigger() on an action that was
// disabled, and a separator has no action to trigger.
void CToolBar::PressButton(int index)
{
    if (QAction* action = m_impl ? m_impl->buttons.at(index).second : nullptr)
        action->trigger();
}

// ---------------------------------------------------------------------------------------
// Status bar

struct CStatusBar::Impl {
    QStatusBar* bar = nullptr;
    // In the order of the ids given to SetIndicators; the labels belong to the status bar once
    // they are added to it.
    std::vector<QLabel*> panes;
};

CStatusBar::CStatusBar() = default;
CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    if (!parent)
        return FALSE;
    // As with the toolbar, the low word of the style is dropped and m_impl is made only after the
    // window exists.
    if (!CWnd::Create(nullptr, nullptr, (style & 0xFFFF0000u) | WS_CHILD, CRect(0, 0, 100, 20), parent, id))
        return FALSE;
    m_impl = std::make_unique<Impl>();
    m_impl->bar = new QStatusBar(WindowWidget(m_hWnd));
    m_impl->bar->setSizeGripEnabled(false);
    m_impl->bar->show();
    return TRUE;
}

// Builds one pane per id and appends it. SetMessageText writes to pane 0, so the separator pane
// that holds messages should come first in the list.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    if (!m_impl)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        auto* pane = new QLabel;
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (ids[i] == ID_SEPARATOR) {
            const char* idle = FindStringResource(AFX_IDS_IDLEMESSAGE_ID);
            pane->setText(QString::fromUtf8(idle ? idle : ""));
            // The stretch of 1 gives this pane the room the indicators leave over.
            m_impl->bar->addWidget(pane, 1);
        } else {
            const char* text = FindStringResource(ids[i]);
            pane->setText(QString::fromUtf8(text ? text : ""));
            // The minimum width is taken from the indicator's own text plus a margin of 8, so the
            // pane does not shrink below its label.
            pane->setMinimumWidth(pane->sizeHint().width() + 8);
            pane->setAlignment(Qt::AlignCenter);
            // Lock states are not reported through Qt: the indicators stay dimmed.
            pane->setEnabled(false);
            m_impl->bar->addPermanentWidget(pane);
        }
        m_impl->panes.push_back(pane);
    }
    return TRUE;
}

// An index out of range is refused with FALSE rather than an exception, so a prompt sent to a bar
// without panes does no harm. Null text clears the pane.
BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL)
{
    if (!m_impl || index < 0 || index >= static_cast<int>(m_impl->panes.size()))
        return FALSE;
    m_impl->panes[index]->setText(QString::fromUtf8(text ? text : ""));
    return TRUE;
}

CString CStatusBar::GetPaneText(int index) const
{
    if (!m_impl || index < 0 || index >= static_cast<int>(m_impl->panes.size()))
        return CString();
    return CString(m_impl->panes[index]->text().toUtf8().toStdString());
}

void CStatusBar::LayOutContent(int cx, int cy)
{
    if (m_impl && m_impl->bar)
        m_impl->bar->setGeometry(0, 0, ToLogicalSize(cx), ToLogicalSize(cy));
}

int CStatusBar::GetPaneCount() const
{
    return m_impl ? static_cast<int>(m_impl->panes.size()) : 0;
}

int CStatusBar::CalcHeight() const
{
    return m_impl && m_impl->bar ? ToDevice(m_impl->bar->sizeHint().height()) : ScaledForDensity(20);
}

// ---------------------------------------------------------------------------------------
// Frame window

struct CFrameWnd::Impl {
    // Stays null when the frame's resource has no menu; popups and items are then empty too.
    QMenuBar* menuBar = nullptr;
    struct Item {
        QAction* action;
        UINT id;
    };
    std::vector<QMenu*> popups;
    // Runs parallel to popups: items[p] belongs to popups[p], so both must grow together.
    std::vector<std::vector<Item>> items;  // per popup, separators included with id 0
    // Each shortcut is kept with its table entry, so that PressAccelerator can find it by key and
    // flags.
    std::vector<std::pair<AccelResource, QShortcut*>> accelerators;
};

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_MESSAGE(WM_ACTIVATE, OnActivate)
    ON_COMMAND(ID_VIEW_TOOLBAR, OnBarCheckToolbar)
    ON_COMMAND(ID_VIEW_STATUS_BAR, OnBarCheckStatusBar)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : m_impl(std::make_unique<Impl>()) {}

CFrameWnd::~CFrameWnd()
{
    // Clears the application's pointer to this frame, so that AfxGetMainWnd does not hand out a
    // deleted window.
    if (AfxGetApp() && AfxGetApp()->m_pMainWnd == this)
        AfxGetApp()->m_pMainWnd = nullptr;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    // A class name already chosen by a derived frame is kept.
    if (!cs.lpszClass)
        cs.lpszClass = "AfxFrameOrView";
    // The menu travels in the creation record, so that the layer makes room for its bar.
    if (const MenuResource* menu = FindMenu(m_nIDHelp))
        cs.hMenu = const_cast<MenuResource*>(menu);
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD style, CWnd* parent, CCreateContext* context)
{
    // Has to be set before CreateEx: PreCreateWindow and OnCreate both run inside that call and
    // use this id to find the menu and the accelerators.
    m_nIDHelp = nIDResource;
    CString title;
    if (const char* docString = FindStringResource(nIDResource)) {
        std::string all = docString;
        // The title is the first line of the document string: "Paint\nUntitled" gives "Paint".
        // With no newline find() returns npos and the whole string is taken.
        title = CString(all.substr(0, all.find('\n')));
    }
    // The context is held just for the length of the creation call. It is also handed to CreateEx,
    // which is how OnCreate receives it.
    m_pCreateContext = context;
    BOOL created = CreateEx(0, nullptr, title, style, CRect(CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT),
        parent, 0, context);
    m_pCreateContext = nullptr;
    if (!created) {
        PostNcDestroy();  // the frame goes when its window could not be made
        return FALSE;
    }
    // The first frame loaded becomes the main window, which OnClose later uses to decide whether
    // closing it ends the program.
    if (AfxGetApp() && !AfxGetApp()->m_pMainWnd)
        AfxGetApp()->m_pMainWnd = this;
    return TRUE;
}

// Builds the menu, then the shortcuts, then the client view. A result of -1 makes the window's
// creation fail, which LoadFrame sees as CreateEx returning FALSE.
int CFrameWnd::OnCreate(LPCREATESTRUCT cs)
{
    if (const MenuResource* menu = FindMenu(m_nIDHelp)) {
        m_impl->menuBar = new QMenuBar;
        HWND frame = m_hWnd;
        for (int p = 0; p < menu->count; ++p) {
            const MenuItemResource& popupItem = menu->items[p];
            QMenu* popup = m_impl->menuBar->addMenu(MenuText(popupItem.text));
            m_impl->popups.push_back(popup);
            m_impl->items.emplace_back();
            for (int i = 0; i < popupItem.popupCount; ++i) {
                const MenuItemResource& item = popupItem.popup[i];
                // An entry without text is a separator. It is stored with id 0, so that item
                // positions match the resource and UpdateMenus can skip it.
                if (!item.text) {
                    m_impl->items.back().push_back({popup->addSeparator(), 0});
                    continue;
                }
                QAction* action = popup->addAction(MenuText(item.text));
                UINT id = item.id;
                // The handle and the id are captured by value, since the loop's variables are gone
                // by the time the user chooses an item.
                QObject::connect(action, &QAction::triggered, [frame, id] { ::SendMessage(frame, WM_COMMAND, id, 0); });
                QObject::connect(action, &QAction::hovered, [frame, id] {
                    if (auto* wnd = static_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame)))
                        wnd->SetMessageText(GetPromptText(id));
                });
                m_impl->items.back().push_back({action, id});
            }
            // Item states are worked out just before a popup appears, so nothing has to refresh
            // the menu when a view or document changes.
            QObject::connect(popup, &QMenu::aboutToShow, [frame] {
                if (auto* wnd = static_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame)))
                    wnd->UpdateMenus();
            });
            QObject::connect(popup, &QMenu::aboutToHide, [frame] { ShowIdleText(frame); });
        }
        SetWindowMenuBar(m_hWnd, m_impl->menuBar);
        NoteStartupPhase("menu made");
    }
    if (const AcceleratorTable* table = FindAccelerators(m_nIDHelp)) {
        HWND frame = m_hWnd;
        for (int i = 0; i < table->count; ++i) {
            const AccelResource& accel = table->entries[i];
            // The shortcut's parent is the top-level widget, and the window context makes it fire
            // whichever child of that window has the focus.
            auto* shortcut = new QShortcut(AcceleratorKeys(accel), TopWidget(m_hWnd));
            shortcut->setContext(Qt::WindowShortcut);
            UINT id = accel.cmd;
            QObject::connect(shortcut, &QShortcut::activated, [frame, id] {
                auto* wnd = static_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame));
                // As the framework does, a disabled command's accelerator does nothing.
                if (wnd && wnd->IsCommandEnabled(id))
                    ::SendMessage(frame, WM_COMMAND, id, 0);
            });
            m_impl->accelerators.emplace_back(accel, shortcut);
        }
    }
    NoteStartupPhase("accelerators made");
    if (Default() == -1)
        return -1;
    // The creation parameter is the context LoadFrame passed on. It may be null, in which case
    // OnCreateClient makes no view and still succeeds.
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    return OnCreateClient(cs, context) ? 0 : -1;
}

// Creates the view named by the context. Passing the context on to the view's Create is what lets
// CView::OnCreate attach the view to its document.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (!context || !context->m_pNewViewClass)
        return TRUE;
    auto* view = static_cast<CView*>(context->m_pNewViewClass->CreateObject());
    if (!view)
        return FALSE;
    // No border: the view's client area is exactly the frame's, less the bars.
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST, context))
        return FALSE;  // the view deleted itself
    // Set only after the window was made, as a view that failed has deleted itself and the pointer
    // would dangle.
    m_pViewActive = view;
    return TRUE;
}

// The order matters: the layout gives the view its size before OnInitialUpdate, the buttons are
// updated once the view has settled, and the window is shown last so that it first appears
// complete.
void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible)
{
    RecalcLayout();
    if (m_pViewActive)
        m_pViewActive->OnInitialUpdate();
    if (CToolBar* toolbar = static_cast<CToolBar*>(FindBar(AFX_IDW_TOOLBAR)))
        toolbar->UpdateButtons(this);
    NoteStartupPhase("view updated");
    if (makeVisible) {
        ShowWindow(SW_SHOW);
        // Paints at once rather than when the message loop next gets to it.
        UpdateWindow();
        NoteStartupPhase("shown");
    }
}

CControlBar* CFrameWnd::FindBar(UINT id) const
{
    HWND child = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    // The dynamic cast gives null for a child that has this id but is not a control bar, so
    // callers need to test just for null.
    return child ? dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(child)) : nullptr;
}

// Gives the toolbar the top, the status bar the bottom and the view the rest. With a client height
// of 600, a toolbar of 30 and a status bar of 22, the status bar starts at 578 and the view gets
// 548 from y = 30.
void CFrameWnd::RecalcLayout(BOOL)
{
    CRect client;
    GetClientRect(&client);
    int top = 0;
    int bottom = client.bottom;
    // A bar takes room when its own style says visible, whether or not the frame is shown yet.
    if (CControlBar* toolbar = FindBar(AFX_IDW_TOOLBAR); toolbar && (toolbar->GetStyle() & WS_VISIBLE)) {
        int height = toolbar->CalcHeight();
        toolbar->MoveWindow(0, 0, client.Width(), height, TRUE);
        toolbar->LayOutContent(client.Width(), height);
        top = height;
    }
    if (CControlBar* status = FindBar(AFX_IDW_STATUS_BAR); status && (status->GetStyle() & WS_VISIBLE)) {
        int height = status->CalcHeight();
        bottom = client.bottom - height;
        status->MoveWindow(0, bottom, client.Width(), height, TRUE);
        status->LayOutContent(client.Width(), height);
    }
    // In a very low window the bars can overlap: at height 40 with the same bars, bottom is 18 and
    // top is 30, so the view's height is held at 0 instead of -12.
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->MoveWindow(0, top, client.Width(), std::max(bottom - top, 0), TRUE);
}

void CFrameWnd::OnSize(UINT type, int, int)
{
    // A minimised frame has no useful client size, so the last layout is left as it is.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

// The frame takes no typing itself and hands the focus to the view.
void CFrameWnd::OnSetFocus(CWnd*)
{
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
}

LRESULT CFrameWnd::OnActivate(WPARAM wParam, LPARAM)
{
    // wParam is zero when the window is being deactivated, and the focus is then left alone.
    if (wParam && m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    return 0;
}

void CFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    // Decided before DestroyWindow, which may delete this object. After that call only the local
    // variable is read.
    bool mainWindow = app && app->m_pMainWnd == this;
    // Documents go first, while their views still exist. The document's destructor clears each
    // view's pointer to it, so the views destroyed next do not call back into it.
    if (mainWindow)
        app->CloseAllDocuments();
    DestroyWindow();
    // Ends the message loop that CWinApp::Run is in; closing a frame other than the main one
    // leaves the program running.
    if (mainWindow)
        PostQuitMessage(0);
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL)
{
    // The toggle handlers pass on whatever FindBar returned, so null is an expected argument.
    if (!bar)
        return;
    bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

void CFrameWnd::OnBarCheckToolbar()
{
    CControlBar* bar = FindBar(AFX_IDW_TOOLBAR);
    // Shows the bar if its style says hidden and hides it otherwise. The test of bar first keeps a
    // missing one from being dereferenced.
    ShowControlBar(bar, bar && !(bar->GetStyle() & WS_VISIBLE), FALSE);
}

void CFrameWnd::OnBarCheckStatusBar()
{
    CControlBar* bar = FindBar(AFX_IDW_STATUS_BAR);
    ShowControlBar(bar, bar && !(bar->GetStyle() & WS_VISIBLE), FALSE);
}

// Without a status bar the text is dropped, so callers need not check for one.
void CFrameWnd::SetMessageText(LPCSTR text)
{
    if (auto* status = dynamic_cast<CStatusBar*>(FindBar(AFX_IDW_STATUS_BAR)))
        status->SetPaneText(0, text);
}

// The counterpart of TipText: from "Open a document\nOpen" this returns "Open a document" and
// TipText returns "Open".
CString CFrameWnd::GetPromptText(UINT id)
{
    const char* prompt = FindStringResource(id);
    if (!prompt)
        return CString();
    std::string text = prompt;
    return CString(text.substr(0, text.find('\n')));
}

// The first target that answers ends the search, so a view's handler takes precedence over the
// frame's for the same id. A probe follows the same order, which keeps the enabled state in step
// with where the command would go.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, bool probeOnly)
{
    // The route: the active view (and its document), the frame, the application.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, probeOnly))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, probeOnly))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, probeOnly) ? TRUE : FALSE;
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Copied before the command runs, because the command may delete this object and m_hWnd could
    // then no longer be read.
    HWND self = m_hWnd;
    BOOL handled = CWnd::OnCommand(wParam, lParam);
    // A command may have closed the frame; otherwise its buttons follow the new state.
    if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) {
        if (auto* toolbar = dynamic_cast<CToolBar*>(FindBar(AFX_IDW_TOOLBAR)))
            toolbar->UpdateButtons(this);
    }
    return handled;
}

// Probes the route without running the command; a command counts as enabled when some target on
// the route answers for it.
BOOL CFrameWnd::IsCommandEnabled(UINT id)
{
    return OnCmdMsg(id, 0, true);
}

// Only the two bar commands carry a check mark, and it follows the same style bit that
// RecalcLayout uses.
BOOL CFrameWnd::IsCommandChecked(UINT id)
{
    if (id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR) {
        CControlBar* bar = FindBar(id == ID_VIEW_TOOLBAR ? AFX_IDW_TOOLBAR : AFX_IDW_STATUS_BAR);
        return bar && (bar->GetStyle() & WS_VISIBLE) ? TRUE : FALSE;
    }
    return FALSE;
}

void CFrameWnd::UpdateMenus()
{
    for (auto& popup : m_impl->items) {
        for (auto& item : popup) {
            if (item.id == 0)
                continue;
            item.action->setEnabled(IsCommandEnabled(item.id));
            bool checked = IsCommandChecked(item.id);
            // The two bar items stay checkable while unchecked, so that they keep their toggle
            // look. This comes before setChecked because Qt lets only checkable actions be
            // checked.
            item.action->setCheckable(checked || item.id == ID_VIEW_TOOLBAR || item.id == ID_VIEW_STATUS_BAR);
            item.action->setChecked(checked);
        }
    }
}

int CFrameWnd::GetMenuPopupCount() const
{
    return static_cast<int>(m_impl->popups.size());
}

CString CFrameWnd::GetMenuPopupText(int popup) const
{
    return CString(m_impl->popups.at(popup)->title().toUtf8().toStdString());
}

int CFrameWnd::GetMenuItemCount(int popup) const
{
    return static_cast<int>(m_impl->items.at(popup).size());
}

// Gives 0 for a separator; at() throws for a popup or item out of range.
UINT CFrameWnd::GetMenuItemID(int popup, int item) const
{
    return m_impl->items.at(popup).at(item).id;
}

CString CFrameWnd::GetMenuItemText(int popup, int item) const
{
    return CString(m_impl->items.at(popup).at(item).action->text().toUtf8().toStdString());
}

BOOL CFrameWnd::ChooseMenuItem(int popup, int item)
{
    // No popup opens on this path, so the states that aboutToShow would have refreshed are
    // refreshed here.
    UpdateMenus();
    QAction* action = m_impl->items.at(popup).at(item).action;
    if (!action->isEnabled() || action->isSeparator())
        return FALSE;
    // The command runs before trigger() returns and may close the frame, so no member is used
    // afterwards. TRUE means the item was triggered, not that the command succeeded.
    action->trigger();
    return TRUE;
}

BOOL CFrameWnd::PressAccelerator(BYTE fVirt, WORD key)
{
    for (auto& [accel, shortcut] : m_impl->accelerators) {
        // FVIRTKEY is OR-ed into both sides so that it plays no part in the match. The other flags
        // must agree exactly: Ctrl+Z does not match an entry for Ctrl+Shift+Z.
        if (accel.key == key && (accel.fVirt | FVIRTKEY) == (fVirt | FVIRTKEY)) {
            // Emitting the signal runs the same callback as a real key press. TRUE is returned
            // even if that callback finds the command disabled.
            emit shortcut->activated();
            return TRUE;
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// Finding frames

CFrameWnd* CWnd::GetParentFrame() const
{
    // The search begins at the parent, so a frame asked for its parent frame does not get itself.
    for (CWnd* parent = GetParent(); parent; parent = parent->GetParent()) {
        if (parent->IsFrameWnd())
            return static_cast<CFrameWnd*>(parent);
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const
{
    if (!m_hWnd)
        return nullptr;
    // Starts from this window if it is a frame itself, then climbs from frame to enclosing frame
    // until there is none further out.
    CFrameWnd* frame = IsFrameWnd() ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
    while (frame) {
        CFrameWnd* outer = frame->GetParentFrame();
        if (!outer)
            break;
        frame = outer;
    }
    return frame;
}
