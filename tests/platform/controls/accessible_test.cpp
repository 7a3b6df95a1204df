// The controls as a screen reader meets them: role, name (their own or their label's), states
// and actions of each class, what the actions do, values set from outside, and the events
// that let a screen reader follow.
#include "platform/qt/app.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/listbox.h"
#include "platform/dialogs/dialog.h"
#include "platform/testing/testing.h"
#include "tests/support/control_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The ids run on from 20 and say nothing about position: kFixed has the last id here but is tenth
// in the table below. Use Index to get from an id to a child's place.
enum : int {
    kNameLabel = 20, kName, kFiles, kFolderLabel, kFolder, kFolders, kGo, kStray, kCheck, kGroup, kOne, kTwo,
    kSpeedLabel, kSpeed, kKindLabel, kKind, kFixed
};
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Neither this style nor the combo box's asks for sorting, so strings keep the order they were
// added in and "beta" stays before "alpha". LBS_NOTIFY is what makes the list report the
// LBN_SELCHANGE that a test counts.
constexpr DWORD kList = kChild | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// One control of each kind; the order is the template's, which names the unnamed controls.
const DialogItemTemplate kItems[] = {
    {kNameLabel, "static", "File &Name:", 5, 5, 60, 9, kChild | SS_LEFT | WS_GROUP},
    {kName, "edit", "", 5, 15, 60, 12, kChild | WS_BORDER | WS_TABSTOP},
    {kFiles, "listbox", "", 5, 30, 60, 40, kList},  // after the edit: named by the same label
    {kFolderLabel, "static", "&Folders:", 70, 5, 60, 9, kChild | SS_LEFT | WS_GROUP},
    {kFolder, "static", "/home/some&one", 70, 15, 60, 9, kChild | SS_LEFT | SS_NOPREFIX},  // data, no label
    {kFolders, "listbox", "", 70, 30, 60, 40, kList},
    {IDOK, "button", "OK", 140, 5, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {kGo, "button", "&Go", 140, 22, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {kStray, "edit", "", 140, 40, 50, 12, kChild | WS_BORDER | WS_TABSTOP},  // a button before it: no name
    {kFixed, "edit", "2", 140, 55, 20, 12, kChild | ES_READONLY | WS_TABSTOP},
    {kCheck, "button", "&Check && see", 140, 70, 50, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {kGroup, "button", "&Mode", 5, 75, 100, 40, kChild | BS_GROUPBOX | WS_GROUP},
    {kOne, "button", "One", 10, 85, 40, 10, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP},
    {kTwo, "button", "Two", 10, 100, 40, 10, kChild | BS_AUTORADIOBUTTON},
    {kSpeedLabel, "static", "Speed", 110, 75, 40, 9, kChild | SS_LEFT | WS_GROUP},
    {kSpeed, TRACKBAR_CLASS, "Slider1", 110, 85, 80, 20, kChild | WS_TABSTOP},
    {kKindLabel, "static", "&Kind:", 110, 110, 40, 9, kChild | SS_LEFT},
    {kKind, "combobox", "", 110, 120, 80, 50, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
};
// The caption is also the name the dialog is expected to have for a screen reader. The item count
// comes from the array, so a control added there needs no change here, but it does need a case in
// the role test.
const DialogTemplate kTemplate = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 200, 140, "Every kind", 8,
    "MS Sans Serif", kItems, std::size(kItems)};

// Turns a control id into its position in the template, which is also its position among the
// dialog's accessible children and so the first step of an action path. For example, kGo gives 7.
// An id that is not in the table gives -1, which Node checks for.
int Index(int id)
{
    for (std::size_t i = 0; i < std::size(kItems); ++i) {
        if (kItems[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

using Host = fixture::ControlHost;

// Gives each test its own shown dialog with known contents: "beta" and "alpha" in the file list
// and the combo box, "beta" chosen in the combo box, and the slider at 2 in a range of 1 to 30.
// The expected values in the tests rest on these.
class AccessibleControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dialog = CreateDialogFromTemplate(&kTemplate, nullptr, AfxWndProc, &m_host, 0);
        // A fatal failure here skips the test body, so the tests can use the dialog without
        // checking it again.
        ASSERT_NE(m_dialog, nullptr);
        for (const char* name : {"beta", "alpha"}) {
            SendMessage(Item(kFiles), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            SendMessage(Item(kKind), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        SendMessage(Item(kKind), CB_SETCURSEL, 0, 0);
        SendMessage(Item(kSpeed), TBM_SETRANGEMIN, FALSE, 1);
        SendMessage(Item(kSpeed), TBM_SETRANGEMAX, TRUE, 30);
        // The position is set after both ends of the range, because the slider clamps a position
        // to the range it has at that moment.
        SendMessage(Item(kSpeed), TBM_SETPOS, TRUE, 2);
        ShowWindow(m_dialog, SW_SHOW);
        // Lets the messages caused by showing the dialog run now, so that they do not turn up
        // among the events a test records.
        PumpMessages();
    }
    void TearDown() override
    {
        // Recording ends before the window goes, so its destruction is not recorded. The call is
        // made after each test, also after those that never started recording.
        StopRecordingAccessibleEvents();
        DestroyWindow(m_dialog);
    }

    HWND Item(int id) const { return GetDlgItem(m_dialog, id); }
    // Describes the whole dialog anew and returns a copy of one child, so a node taken before an
    // action has to be fetched again to see its effect. An unknown id, or a position past the
    // children, gives an empty node, which then fails the caller's comparisons instead of reading
    // out of bounds.
    AccessibleNode Node(int id) const
    {
        AccessibleNode dialog = DescribeAccessible(m_dialog);
        const int index = Index(id);
        return index >= 0 && index < static_cast<int>(dialog.children.size()) ? dialog.children[index] : AccessibleNode{};
    }
    // Looks for one event by its full text, anywhere among those recorded since the last
    // RecordAccessibleEvents. It says nothing about order or number; tests that care about these
    // compare the whole list.
    static bool Recorded(const std::string& event)
    {
        const std::vector<std::string> events = RecordedAccessibleEvents();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // The dialog sends its messages to this object, so the window has to be destroyed first.
    // TearDown does that while the members are still alive.
    Host m_host;
    HWND m_dialog = nullptr;
};

// What one control is expected to look like. The two state lists are checked entry by entry, so a
// state in neither list is left open, while the actions must match exactly, order included. An
// empty labelledBy means that no label names the control.
struct ControlCase {
    int id;
    const char* role;
    const char* name;
    std::vector<std::string> states;   // it has each of these
    std::vector<std::string> without;  // and none of these
    std::vector<std::string> actions;
    const char* labelledBy;
};

TEST_F(AccessibleControlsTest, EachClassHasItsRoleNameStatesAndActions)
{
    // The expected names are without the mnemonic mark: "&Go" becomes "Go", and a doubled mark
    // stands for one character, so "&Check && see" becomes "Check & see".
    const ControlCase cases[] = {
        {kNameLabel, "StaticText", "File Name:", {"readOnly"}, {"focusable"}, {}, ""},
        {kName, "EditableText", "File Name:", {"focusable", "editable"}, {"readOnly"}, {"SetFocus"}, "File Name:"},
        {kFiles, "List", "File Name:", {"focusable"}, {}, {"SetFocus"}, "File Name:"},
        {kFolderLabel, "StaticText", "Folders:", {}, {}, {}, ""},
        // A static with SS_NOPREFIX shows its text as it is, "&" and all.
        {kFolder, "StaticText", "/home/some&one", {}, {}, {}, ""},
        {kFolders, "List", "Folders:", {}, {}, {"SetFocus"}, "Folders:"},
        {IDOK, "Button", "OK", {"focusable", "defaultButton"}, {"checkable"}, {"Press", "SetFocus"}, ""},
        {kGo, "Button", "Go", {"focusable"}, {"defaultButton"}, {"Press", "SetFocus"}, ""},
        {kStray, "EditableText", "", {"editable"}, {}, {"SetFocus"}, ""},
        {kFixed, "EditableText", "", {"readOnly"}, {"editable"}, {"SetFocus"}, ""},
        {kCheck, "CheckBox", "Check & see", {"checkable"}, {"checked"}, {"Toggle", "SetFocus"}, ""},
        {kGroup, "Grouping", "Mode", {}, {"focusable"}, {}, ""},
        {kOne, "RadioButton", "One", {"checkable"}, {"checked"}, {"Toggle", "SetFocus"}, ""},
        {kTwo, "RadioButton", "Two", {"checkable"}, {"checked"}, {"Toggle", "SetFocus"}, ""},
        {kSpeedLabel, "StaticText", "Speed", {}, {}, {}, ""},
        // The trackbar's own text ("Slider1") is not shown, so not its name either.
        {kSpeed, "Slider", "Speed", {"focusable"}, {}, {"SetFocus"}, "Speed"},
        {kKindLabel, "StaticText", "Kind:", {}, {}, {}, ""},
        {kKind, "ComboBox", "Kind:", {"expandable", "collapsed", "hasPopup"}, {"expanded"}, {"ShowMenu", "SetFocus"}, "Kind:"},
    };
    const AccessibleNode dialog = DescribeAccessible(m_dialog);
    EXPECT_EQ(dialog.role, "Dialog");
    EXPECT_EQ(dialog.name, "Every kind");
    // This has to be fatal: Node picks children by template position, so with one child missing or
    // extra the later cases would be compared with the wrong controls.
    ASSERT_EQ(dialog.children.size(), std::size(kItems)) << "every control, in the template's order";
    for (const ControlCase& c : cases) {
        // Adds the control's id to the failure messages below, which would otherwise not tell
        // which case they belong to.
        SCOPED_TRACE(c.id);
        const AccessibleNode node = Node(c.id);
        EXPECT_EQ(node.role, c.role);
        EXPECT_EQ(node.name, c.name);
        for (const std::string& state : c.states)
            EXPECT_TRUE(node.Has(state)) << state;
        for (const std::string& state : c.without)
            EXPECT_FALSE(node.Has(state)) << state;
        EXPECT_EQ(node.actions, c.actions);
        EXPECT_EQ(node.labelledBy, c.labelledBy);
    }
    // A label says whom it labels.
    EXPECT_EQ(Node(kNameLabel).labelFor, (std::vector<std::string>{"EditableText", "List"}));
    // The static with the path stands between this label and its list, yet the label still belongs
    // to the list and the path labels nothing.
    EXPECT_EQ(Node(kFolderLabel).labelFor, (std::vector<std::string>{"List"}));
    EXPECT_TRUE(Node(kFolder).labelFor.empty());
}

// Actions are addressed by a path of child positions from the window given, here one step from the
// dialog to the control. The clicks run later from the message queue, hence the PumpMessages
// before their effects are checked.
TEST_F(AccessibleControlsTest, PressAndToggleActAsAClick)
{
    EXPECT_TRUE(DoAccessibleAction(m_dialog, {Index(kGo)}, "Press"));
    EXPECT_TRUE(DoAccessibleAction(m_dialog, {Index(kCheck)}, "Toggle"));
    EXPECT_TRUE(DoAccessibleAction(m_dialog, {Index(kTwo)}, "Toggle"));
    EXPECT_EQ(m_host.Count(kGo, BN_CLICKED), 0) << "the request returns before the click runs";
    PumpMessages();
    EXPECT_EQ(m_host.Count(kGo, BN_CLICKED), 1);
    EXPECT_TRUE(Node(kCheck).Has("checked"));
    EXPECT_TRUE(Node(kTwo).Has("checked"));
    // Two is checked at this point, so choosing One shows both halves of the exclusion: the new
    // button goes on and the old one goes off.
    EXPECT_TRUE(DoAccessibleAction(m_dialog, {Index(kOne)}, "Toggle"));
    PumpMessages();
    EXPECT_TRUE(Node(kOne).Has("checked"));
    EXPECT_FALSE(Node(kTwo).Has("checked")) << "the radio buttons of a group exclude each other";
    // A disabled button does nothing; a group box has nothing to do.
    EnableWindow(Item(kGo), FALSE);
    EXPECT_TRUE(Node(kGo).Has("disabled"));
    // The return value is left unchecked on purpose of the next count: what matters is that the
    // number of clicks stays at 1 after the queue has run.
    DoAccessibleAction(m_dialog, {Index(kGo)}, "Press");
    PumpMessages();
    EXPECT_EQ(m_host.Count(kGo, BN_CLICKED), 1);
    // A group box offers no actions, so the request itself is refused, and nothing needs pumping.
    EXPECT_FALSE(DoAccessibleAction(m_dialog, {Index(kGroup)}, "Press"));
    // SetFocus moves the layer's focus.
    EXPECT_TRUE(DoAccessibleAction(m_dialog, {Index(kSpeed)}, "SetFocus"));
    EXPECT_EQ(GetFocus(), Item(kSpeed));
    EXPECT_TRUE(Node(kSpeed).Has("focused"));
}

TEST_F(AccessibleControlsTest, AnEditsTextIsItsValueAndEveryChangeIsTold)
{
    SetWindowText(Item(kName), "*.jpg");
    // The returned node is dropped. The edit is looked at once before recording starts, as a
    // screen reader would have done.
    DescribeAccessible(Item(kName));
    RecordAccessibleEvents();
    SetFocus(Item(kName));
    // Selects "jpg", characters 2 up to but not including 5 of "*.jpg". Typing "p" then replaces
    // it in two steps, a removal that leaves "*." and an insertion that gives "*.p", and each step
    // has its own value event.
    SendMessage(Item(kName), EM_SETSEL, 2, 5);
    SimulateTyping(Item(kName), "p");
    SimulateKey(Item(kName), VK_BACK);
    SimulateTyping(Item(kName), "ng");
    EXPECT_EQ(Node(kName).value, "*.ng");
    // Only what changed, where it changed: as typed, not the whole text each time.
    EXPECT_EQ(RecordedAccessibleEvents(), (std::vector<std::string>{
        "TextRemoved EditableText File Name: -jpg", "ValueChanged EditableText File Name: *.",
        "TextInserted EditableText File Name: +p", "ValueChanged EditableText File Name: *.p",
        "TextRemoved EditableText File Name: -p", "ValueChanged EditableText File Name: *.",
        "TextInserted EditableText File Name: +n", "ValueChanged EditableText File Name: *.n",
        "TextInserted EditableText File Name: +g", "ValueChanged EditableText File Name: *.ng"}));
    // Set from outside, it is told the same way.
    RecordAccessibleEvents();
    // Starting the recording again dropped the earlier events, so the whole list can be compared.
    // A replacement from outside gives one ValueChanged after both text events, not one after
    // each. The double spaces in the expected strings are there because this edit has no name.
    SetWindowText(Item(kFixed), "17");
    EXPECT_EQ(Node(kFixed).value, "17");
    EXPECT_EQ(RecordedAccessibleEvents(), (std::vector<std::string>{"TextRemoved EditableText  -2",
        "TextInserted EditableText  +17", "ValueChanged EditableText  17"}));
}

// A value set by a screen reader goes through the same notifications as the end of a drag, so the
// parent reacts as it would to the user.
TEST_F(AccessibleControlsTest, ASlidersValueIsSetAsByADragAndClampedToItsRange)
{
    AccessibleNode slider = Node(kSpeed);
    EXPECT_TRUE(slider.hasRange);
    EXPECT_EQ(slider.minimum, 1);
    EXPECT_EQ(slider.maximum, 30);
    EXPECT_EQ(slider.value, "2");
    RecordAccessibleEvents();
    ASSERT_TRUE(SetAccessibleValue(Item(kSpeed), 7));
    EXPECT_EQ(SendMessage(Item(kSpeed), TBM_GETPOS, 0, 0), 7);
    // The exact list also shows that the TBM_SETPOS in SetUp sent the parent no scroll code:
    // setting the position by message is silent, and setting it as a user is not.
    EXPECT_EQ(m_host.scrollCodes, (std::vector<UINT>{TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_TRUE(Recorded("ValueChanged Slider Speed 7"));
    // 99 lies above the range and ends at the maximum of 30, which is why the left key below gives
    // 29.
    SetAccessibleValue(Item(kSpeed), 99);
    EXPECT_EQ(Node(kSpeed).value, "30");
    // Keys move it too, and are told the same way.
    SetFocus(Item(kSpeed));
    SimulateKey(Item(kSpeed), VK_LEFT);
    EXPECT_TRUE(Recorded("ValueChanged Slider Speed 29"));
    // Disabled, it keeps its value.
    EnableWindow(Item(kSpeed), FALSE);
    // The return value is not looked at; the check is that the position stays at the 29 left by
    // the key.
    SetAccessibleValue(Item(kSpeed), 5);
    EXPECT_EQ(SendMessage(Item(kSpeed), TBM_GETPOS, 0, 0), 29);
}

TEST_F(AccessibleControlsTest, AListsItemsAreChosenAsByAClick)
{
    AccessibleNode files = Node(kFiles);
    ASSERT_EQ(files.children.size(), 2u);
    EXPECT_EQ(files.children[0].role, "ListItem");
    EXPECT_EQ(files.children[0].name, "beta");
    EXPECT_EQ(files.children[1].name, "alpha");
    EXPECT_TRUE(files.children[1].Has("selectable"));
    EXPECT_FALSE(files.children[1].Has("selected"));
    EXPECT_EQ(files.children[1].actions, (std::vector<std::string>{"Select"}));

    SetFocus(Item(kFiles));
    RecordAccessibleEvents();
    // The path has two steps: the list among the dialog's children, then its item 1, which is
    // "alpha".
    ASSERT_TRUE(DoAccessibleAction(m_dialog, {Index(kFiles), 1}, "Select"));
    EXPECT_TRUE(Recorded("SelectionAdd ListItem alpha"));
    EXPECT_FALSE(Recorded("Focus ListItem alpha")) << "told after Qt's focus on the list";
    // The selection event is there at once, but the focus event for the item needs the queue to
    // run.
    PumpMessages();
    EXPECT_EQ(SendMessage(Item(kFiles), LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(m_host.Count(kFiles, LBN_SELCHANGE), 1);
    files = Node(kFiles);
    EXPECT_TRUE(files.children[1].Has("selected"));
    EXPECT_TRUE(files.children[1].Has("focused"));
    EXPECT_TRUE(Recorded("Focus ListItem alpha"));
    // The keys choose too, and are told the same way.
    SimulateKey(Item(kFiles), VK_UP);
    // Up goes from "alpha" at index 1 to "beta" at index 0.
    EXPECT_TRUE(Recorded("SelectionAdd ListItem beta"));
    // Coming back to the list, the screen reader is told of the item it is on.
    SetFocus(Item(kName));
    // Recording starts again after the focus has left the list. Otherwise an event from the key
    // press above could satisfy the check for "beta" below.
    RecordAccessibleEvents();
    SetFocus(Item(kFiles));
    PumpMessages();
    EXPECT_TRUE(Recorded("Focus ListItem beta"));

    // Items that come and go are there at once, and a screen reader that looked is told.
    SendMessage(Item(kFiles), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("gamma"));
    // No messages are pumped in between: the event is told within the LB_ADDSTRING call.
    EXPECT_TRUE(Recorded("ObjectCreated ListItem gamma"));
    EXPECT_EQ(Node(kFiles).children.size(), 3u);
    SendMessage(Item(kFiles), LB_RESETCONTENT, 0, 0);
    EXPECT_TRUE(Node(kFiles).children.empty());
    // The path was valid before the reset. With no item 1 left, the action is refused.
    EXPECT_FALSE(DoAccessibleAction(m_dialog, {Index(kFiles), 1}, "Select"));
}

// The combo box has its list as a single child even while closed, with the items one level further
// down.
TEST_F(AccessibleControlsTest, AComboBoxShowsItsChoiceAndItsList)
{
    AccessibleNode kind = Node(kKind);
    EXPECT_EQ(kind.value, "beta");
    ASSERT_EQ(kind.children.size(), 1u);
    const AccessibleNode& list = kind.children[0];
    EXPECT_EQ(list.role, "List");
    EXPECT_TRUE(list.Has("invisible")) << "the list is up only when dropped";
    ASSERT_EQ(list.children.size(), 2u);
    EXPECT_TRUE(list.children[0].Has("selected"));
    EXPECT_EQ(list.children[1].name, "alpha");

    RecordAccessibleEvents();
    // The three steps lead to the combo box, its list and the second item. The choice, its
    // notification and its event are all there without pumping, and the list does not have to be
    // dropped first.
    ASSERT_TRUE(DoAccessibleAction(m_dialog, {Index(kKind), 0, 1}, "Select"));
    EXPECT_EQ(Node(kKind).value, "alpha");
    EXPECT_EQ(m_host.Count(kKind, CBN_SELCHANGE), 1);
    EXPECT_TRUE(Recorded("ValueChanged ComboBox Kind: alpha"));

    ASSERT_TRUE(DoAccessibleAction(m_dialog, {Index(kKind)}, "ShowMenu"));
    PumpMessages();
    EXPECT_TRUE(Node(kKind).Has("expanded"));
    EXPECT_FALSE(Node(kKind).children[0].Has("invisible"));
    // The same action opens and closes: a second ShowMenu on the dropped list takes it up again.
    DoAccessibleAction(m_dialog, {Index(kKind)}, "ShowMenu");
    PumpMessages();
    EXPECT_TRUE(Node(kKind).Has("collapsed"));
}

// A push button with the focus takes over as the default button, and the mark returns to OK when
// the focus moves on to a control that is not a button. Both buttons change, so both have to tell
// it.
TEST_F(AccessibleControlsTest, TheDefaultButtonFollowsTheFocusAsTheDialogShowsIt)
{
    RecordAccessibleEvents();
    SetFocus(Item(kGo));
    EXPECT_TRUE(Node(kGo).Has("defaultButton"));
    EXPECT_FALSE(Node(IDOK).Has("defaultButton"));
    EXPECT_TRUE(Recorded("StateChanged Button Go"));
    EXPECT_TRUE(Recorded("StateChanged Button OK"));
    SetFocus(Item(kName));
    EXPECT_TRUE(Node(IDOK).Has("defaultButton"));
}

// Needs no fixture, because the dialog must not be shown before the modal loop starts it.
// Recording begins before the dialog is created, so that its start cannot be missed.
TEST(AccessibleDialog, AModalDialogIsAnnouncedAsItStarts)
{
    RecordAccessibleEvents();
    Host host;
    std::vector<std::string> events;
    // This has to be set up before RunModalDialog, which does not return until the dialog ends.
    // The callback runs inside that loop, and its EndDialog is what lets the test go on.
    RunWhenModal([&](HWND dialog) {
        PumpMessages();
        // Copied while the dialog is still up, so events from its closing cannot play a part in
        // the check.
        events = RecordedAccessibleEvents();
        EXPECT_TRUE(DescribeAccessible(dialog).Has("modal"));
        EndDialog(dialog, IDCANCEL);
    });
    HWND dialog = CreateDialogFromTemplate(&kTemplate, nullptr, AfxWndProc, &host, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(RunModalDialog(dialog, nullptr), IDCANCEL);
    StopRecordingAccessibleEvents();
    // Gives the position of an event, or the number of events if it is not there, so "less than
    // the size" below means found.
    const auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    EXPECT_LT(at("DialogStart Dialog Every kind"), static_cast<long>(events.size())) << "the dialog's start is told";
}

}  // namespace
