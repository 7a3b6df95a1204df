// The main frame's resources: menu, accelerators and toolbar 128, and the version record.
#include "platform/base/resources.h"
#include "platform/window/winuser.h"  // virtual keys
#include "res/artwork.h"
#include "res/register.h"
#include "res/resource.h"

#include <iterator>

namespace {

// Framework command numbers.
constexpr UINT ID_FILE_NEW = 57600;
// Ctrl+O sends this one; the menu and the toolbar send ID_FILE_OPENPICTURES, which CMainFrame
// handles itself.
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_CUT = 57635;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_EDIT_UNDO = 57643;
// The string table lists the prompts of this command, of Exit and of the two bar toggles under the
// bare numbers, so a change here must be made there too.
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_NEXT_PANE = 57680;
constexpr UINT ID_PREV_PANE = 57681;
// This and the next number equal AFX_IDW_TOOLBAR and AFX_IDW_STATUS_BAR, the window ids CMainFrame
// gives its bars; the framework finds the bar to toggle by that match.
constexpr UINT ID_VIEW_TOOLBAR = 59392;
constexpr UINT ID_VIEW_STATUS_BAR = 59393;

// A null text with command 0 is a separator line. The letter after '&' is the item's keyboard
// mnemonic and should be unique within its menu.
const MenuItemResource kFileMenu[] = {
    {"&Open", ID_FILE_OPENPICTURES, nullptr, 0},
    {nullptr, 0, nullptr, 0},
    {"E&xit", ID_APP_EXIT, nullptr, 0},
};
const MenuItemResource kActionMenu[] = {
    {"&Run", ID_ACTION_RUN, nullptr, 0},
    {"&Stop", ID_ACTION_STOP, nullptr, 0},
    {nullptr, 0, nullptr, 0},
    {"O&ptions", ID_ACTION_OPTIONS, nullptr, 0},
};
const MenuItemResource kViewMenu[] = {
    {"&Toolbar", ID_VIEW_TOOLBAR, nullptr, 0},
    {"&Status Bar", ID_VIEW_STATUS_BAR, nullptr, 0},
    {nullptr, 0, nullptr, 0},
    {"&Close All", ID_VIEW_CLOSEALL, nullptr, 0},
    {"&Minimize All", ID_VIEW_MINIMIZEALL, nullptr, 0},
};
const MenuItemResource kHelpMenu[] = {
    {"&About Tessella...", ID_APP_ABOUT, nullptr, 0},
};
// A top-level entry carries no command of its own, hence the 0; it points to its submenu and gives
// the item count, taken with std::size so that it follows the array.
const MenuItemResource kMenuBar[] = {
    {"&File", 0, kFileMenu, static_cast<int>(std::size(kFileMenu))},
    {"&Action", 0, kActionMenu, static_cast<int>(std::size(kActionMenu))},
    {"&View", 0, kViewMenu, static_cast<int>(std::size(kViewMenu))},
    {"&Help", 0, kHelpMenu, static_cast<int>(std::size(kHelpMenu))},
};
const MenuResource kMainMenu = {kMenuBar, static_cast<int>(std::size(kMenuBar))};

// FVIRTKEY makes the letters virtual-key codes, so Caps Lock does not matter. Modifiers must match
// exactly, which keeps F6 and Shift+F6 apart. Undo, cut, copy and paste each have two key
// combinations.
const AccelResource kAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
    {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
};
const AcceleratorTable kAcceleratorTable = {kAccelerators, static_cast<int>(std::size(kAccelerators))};

// Zeros are separators and use no image. The seven commands take the bitmap's images in order:
// ID_VIEW_CLOSEALL is entry 7 here but image 4, so moving a button means moving its picture.
const UINT kToolbarButtons[] = {
    ID_FILE_OPENPICTURES, 0, ID_ACTION_RUN, 0, ID_ACTION_STOP, 0,
    ID_VIEW_MINIMIZEALL, ID_VIEW_CLOSEALL, 0, ID_ACTION_OPTIONS, 0, ID_APP_ABOUT,
};
// The art's fields are copied during static initialisation from an object defined elsewhere, so
// kToolbarArt128 must be constant-initialised; otherwise zero sizes and null rows could be copied.
const ToolbarResource kToolbar = {
    16, 15, kToolbarButtons, static_cast<int>(std::size(kToolbarButtons)),
    IndexedImage{kToolbarArt128.width, kToolbarArt128.height, kToolbarArt128.rows, kArtPalette},
};

// The version stands here twice, as numbers and as text, and the About box has its own wording;
// change them together.
const VersionResource kVersion = {
    {1, 0, 0, 1}, "1, 0, 0, 1", "Tessella MFC Application", "Tessella Application",
};

}  // namespace

void RegisterProgramFrameResources()
{
    // One number serves the menu, the accelerators and the toolbar because each kind of resource
    // is numbered separately.
    RegisterMenu(IDR_MAINFRAME, &kMainMenu);
    RegisterAccelerators(IDR_MAINFRAME, &kAcceleratorTable);
    RegisterToolbar(IDR_MAINFRAME, &kToolbar);
    RegisterVersion(&kVersion);
}
