// The old-style Open dialog the layer runs for a template of the program's: what it lists,
// what it tells the program, what OK answers, and how it moves through the folders.
#include "platform/qt/app.h"
#include "platform/dialogs/commdlg.h"
#include "platform/controls/listbox.h"
#include "platform/testing/testing.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/jpeg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test works in a temporary folder of its own, makes it the current directory, and runs a
// Recorder through Run, whose action drives the dialog from inside and must end it. The action
// reads the controls by their standard numbers and the recorded notices. The answer is read from
// m_ofn and m_buffer after DoModal returns. The process's current directory is shared state:
// opening a folder in the dialog changes it, tests check it with CurrentFolder, and TearDown puts
// it back.
constexpr UINT kOpenTemplate = 9301;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// LBS_HASSTRINGS makes the owner-drawn lists keep their texts, so they can sort by them and the
// tests can read them back.
constexpr DWORD kList = kChild | LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_DISABLENOSCROLL |
    WS_VSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kCombo = kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// The standard controls at their numbers, as a program's template keeps them.
const DialogItemTemplate kItems[] = {
    {stc3, "static", "File &Name:", 6, 6, 76, 9, kChild},
    {edt1, "edit", "", 6, 16, 90, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {lst1, "listbox", "", 6, 32, 90, 68, kList},
    {-1, "static", "&Directories:", 110, 6, 92, 9, kChild},
    {stc1, "static", "", 110, 18, 92, 9, kChild | SS_NOPREFIX},
    {lst2, "listbox", "", 110, 32, 92, 68, kList},
    {stc2, "static", "List Files of &Type:", 6, 104, 90, 9, kChild},
    {cmb1, "combobox", "", 6, 114, 90, 36, kCombo},
    {stc4, "static", "Dri&ves:", 110, 104, 92, 9, kChild},
    {cmb2, "combobox", "", 110, 114, 92, 68, kCombo | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS},
    {IDOK, "button", "OK", 208, 6, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "button", "Cancel", 208, 24, 50, 14, kChild | WS_TABSTOP},
    {pshHelp, "button", "&Help", 208, 46, 50, 14, kChild | WS_TABSTOP},
    {chx1, "button", "&Read Only", 208, 68, 50, 12, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
};
const DialogTemplate kTemplate = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 36, 24, 264, 140,
    "Open", 8, "Helv", kItems, std::size(kItems)};

// A filter is made of pairs, the text shown and then its pattern, separated by bars and closed by
// a double bar.
constexpr const char* kJpegFilter = "Jpeg Files (*.jpg)|*.jpg||";

// The generated comparison lets a test check box, index and code in a single expectation.
struct Notice {
    UINT box, index, code;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// A file dialog on the test template that records what it is told.
class Recorder : public CFileDialog {
public:
    // OFN_ENABLETEMPLATE is always added, because the tests read and click controls of kTemplate.
    // m_ofn.lpstrFile points into this same object, so a Recorder must not be copied: the copy
    // would still answer into the first one's buffer.
    explicit Recorder(DWORD flags = OFN_HIDEREADONLY, const char* filter = kJpegFilter)
        : CFileDialog(TRUE, nullptr, nullptr, flags | OFN_ENABLETEMPLATE, filter)
    {
        m_ofn.lpTemplateName = MAKEINTRESOURCE(kOpenTemplate);
        m_ofn.lpstrFile = m_buffer;
        // The limit is set apart from the array, so a test can lower it and watch the bytes
        // beyond.
        m_ofn.nMaxFile = sizeof m_buffer;
    }
    std::vector<Notice> notices;
    char m_buffer[2048] = {};

protected:
    void OnLBSelChangedNotify(UINT box, UINT index, UINT code) override { notices.push_back({box, index, code}); }
};

using fixture::Click;
using fixture::ClickButton;
using fixture::ClickItem;
using fixture::Items;

std::string Text(HWND dialog, int id)
{
    char text[1024] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// Answers an empty string if the system cannot name the directory.
std::string CurrentFolder()
{
    char folder[4096] = {};
    return getcwd(folder, sizeof folder) ? folder : "";
}

class FileDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterDialogTemplate(kOpenTemplate, &kTemplate); }

    void SetUp() override
    {
        // The starting directory must be saved before chdir, since TearDown has no other way back.
        m_home = CurrentFolder();
        ASSERT_EQ(chdir(m_folder.path().c_str()), 0);
        // The temporary path may lead through symbolic links, while getcwd gives the resolved
        // name. Comparing with that name keeps such links from failing the tests.
        m_path = CurrentFolder();  // as the system names it
    }
    void TearDown() override
    {
        // A failure is only printed here, since the test's own result is already known.
        if (chdir(m_home.c_str()) != 0)
            std::perror("chdir");
    }

    // The folder of the usual cases: pictures, other files, hidden ones, folders and things
    // that only look like pictures.
    void MakeFolder()
    {
        // With the pattern *.jpg only "PHOTO.JPG" and "a.jpg" of these should be listed: case is
        // ignored, "b.jpeg" does not match, and names starting with a dot are left out.
        for (const char* name : {"PHOTO.JPG", "a.jpg", "b.jpeg", "notes.txt", ".hidden.jpg"})
            fixture::WriteFile(m_folder.file(name), std::string("x"));
        // "x.jpg" is a folder whose name matches the pattern, so it belongs in the folder list and
        // not among the files.
        for (const char* name : {"sub", "with space", ".dot", "x.jpg"})
            std::filesystem::create_directory(m_folder.file(name));
        fixture::WriteFile(m_folder.file("sub/inner.jpg"), std::string("x"));
        fixture::WriteFile(m_folder.file("with space/x y.jpg"), std::string("x"));
        // The pipe is listed by its name like a file. Opening it to read would block until
        // something writes to it, so a dialog that opened the files it lists would hang here.
        ASSERT_EQ(mkfifo(m_folder.file("fifo.jpg").c_str(), 0600), 0);
    }

    // Runs the dialog with `action` inside it once it shows.
    static int Run(Recorder& dialog, std::function<void(HWND)> action)
    {
        // The action is copied into the callback, and its captured locals stay valid because
        // DoModal returns before the test leaves their scope.
        RunWhenModal([action](HWND window) {
            PumpMessages();
            action(window);
        });
        return dialog.DoModal();
    }

    // The folder list's path items for a folder: "/" and each folder on the way.
    static std::vector<std::string> PathItems(const std::string& folder)
    {
        // relative_path drops the root, so "/" is put in by hand: "/tmp/ab" gives "/", "tmp" and
        // "ab".
        std::vector<std::string> items{"/"};
        for (const auto& part : std::filesystem::path(folder).relative_path())
            items.push_back(part.string());
        return items;
    }

    fixture::TempDir m_folder;
    std::string m_home;
    std::string m_path;
};

TEST_F(FileDialogTest, ListsTheFolderItStartsIn)
{
    MakeFolder();
    Recorder dialog;
    const int result = Run(dialog, [&](HWND window) {
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), (std::vector<std::string>{"a.jpg", "fifo.jpg", "PHOTO.JPG"}));
        std::vector<std::string> folders = PathItems(m_path);
        // Taken before the subfolders are appended, so this is the index of the last path item,
        // the current folder: 2 for "/tmp/ab".
        const LRESULT current = static_cast<LRESULT>(folders.size()) - 1;
        folders.insert(folders.end(), {"sub", "with space", "x.jpg"});
        EXPECT_EQ(Items(GetDlgItem(window, lst2)), folders);
        EXPECT_EQ(SendMessage(GetDlgItem(window, lst2), LB_GETCURSEL, 0, 0), current);
        // A long path may be shown shortened, so only its first character and its last part are
        // compared.
        const std::string shown = Text(window, stc1);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), '/');
        EXPECT_EQ(shown.substr(shown.rfind('/')), m_path.substr(m_path.rfind('/')));
        EXPECT_EQ(Text(window, edt1), "*.jpg");
        EXPECT_EQ(Items(GetDlgItem(window, cmb1), true), std::vector<std::string>{"Jpeg Files (*.jpg)"});
        EXPECT_EQ(SendMessage(GetDlgItem(window, cmb1), CB_GETCURSEL, 0, 0), 0);
        const std::vector<std::string> drives = Items(GetDlgItem(window, cmb2), true);
        const LRESULT drive = SendMessage(GetDlgItem(window, cmb2), CB_GETCURSEL, 0, 0);
        ASSERT_GE(drive, 0);
        // The path must begin with the chosen drive. A slash is added so that "/mnt/a" does not
        // match "/mnt/ab", except for the root, which already is one.
        EXPECT_EQ(m_path.rfind(drives[static_cast<std::size_t>(drive)] == "/" ? "/" : drives[static_cast<std::size_t>(drive)] + "/", 0), 0u);
        EXPECT_EQ(drives.front(), "/");
        EXPECT_EQ(CurrentFolder(), m_path);
        ClickButton(window, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Filling the lists and setting the first selections must not be reported to the program.
    EXPECT_TRUE(dialog.notices.empty());
    EXPECT_STREQ(dialog.m_buffer, "");
}

TEST_F(FileDialogTest, HelpAndReadOnlyFollowTheFlags)
{
    fixture::WriteFile(m_folder.file("a.jpg"), std::string("x"));
    struct Case {
        DWORD flags;
        bool help, readOnly, checked;
        bool clickReadOnly;  // before OK
        bool answersReadOnly;
    };
    // The check box shows unless OFN_HIDEREADONLY is given, so the help case has it too.
    // OFN_READONLY checks it from the start, and one click in the last case clears it and removes
    // the flag from the answer.
    const Case cases[] = {
        {OFN_HIDEREADONLY, false, false, false, false, false},
        {OFN_SHOWHELP, true, true, false, true, true},
        {OFN_READONLY, false, true, true, false, true},
        {OFN_READONLY, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Recorder dialog(c.flags);
        const int result = Run(dialog, [&](HWND window) {
            EXPECT_EQ(IsWindowVisible(GetDlgItem(window, pshHelp)) != FALSE, c.help);
            EXPECT_EQ(IsWindowVisible(GetDlgItem(window, chx1)) != FALSE, c.readOnly);
            EXPECT_EQ(SendMessage(GetDlgItem(window, chx1), BM_GETCHECK, 0, 0) == BST_CHECKED, c.checked);
            if (c.clickReadOnly)
                ClickButton(window, chx1);
            ClickItem(window, lst1, "a.jpg");
            ClickButton(window, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        // The dialog writes its answer back into the same Flags it was started with, so each case
        // needs a new Recorder.
        EXPECT_EQ((dialog.m_ofn.Flags & OFN_READONLY) != 0, c.answersReadOnly);
    }
}

TEST_F(FileDialogTest, SelectionsReachTheProgramWithTheirBoxAndCode)
{
    MakeFolder();
    Recorder dialog(OFN_HIDEREADONLY, "Jpeg Files (*.jpg)|*.jpg|All Files (*.*)|*.*||");
    Run(dialog, [&](HWND window) {
        ASSERT_TRUE(ClickItem(window, lst1, "fifo.jpg"));
        // The files are a.jpg, fifo.jpg and PHOTO.JPG, so the index is 1. The file list reports
        // CD_LBSELADD, while the other three boxes report CD_LBSELCHANGE.
        EXPECT_EQ(dialog.notices.back(), (Notice{static_cast<UINT>(lst1), 1, CD_LBSELADD}));
        EXPECT_EQ(Text(window, edt1), "fifo.jpg");

        // A click in the folder list only tells; it opens nothing.
        ASSERT_TRUE(ClickItem(window, lst2, "sub"));
        // The index depends on how deep the temporary folder lies, so it is read from the list and
        // not written down.
        const UINT sub = static_cast<UINT>(SendMessage(GetDlgItem(window, lst2), LB_GETCURSEL, 0, 0));
        EXPECT_EQ(dialog.notices.back(), (Notice{static_cast<UINT>(lst2), sub, CD_LBSELCHANGE}));
        EXPECT_EQ(CurrentFolder(), m_path);

        // Another type lists its files and puts its pattern in the name box.
        HWND types = GetDlgItem(window, cmb1);
        SetFocus(types);
        // On a closed combo box the arrow changes the selection at once, here from type 0 to type
        // 1.
        SimulateKey(types, VK_DOWN);
        EXPECT_EQ(dialog.notices.back(), (Notice{static_cast<UINT>(cmb1), 1, CD_LBSELCHANGE}));
        EXPECT_EQ(Text(window, edt1), "*.*");
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), (std::vector<std::string>{"a.jpg", "b.jpeg", "fifo.jpg", "notes.txt", "PHOTO.JPG"}));

        // Another drive shows the folder it stands for.
        HWND drives = GetDlgItem(window, cmb2);
        // How many drives there are depends on the machine, and with a single one there is nothing
        // to change to.
        if (SendMessage(drives, CB_GETCOUNT, 0, 0) > 1) {
            SetFocus(drives);
            // Selecting by message sends no notification. It sets a known start, so that the key
            // press moves to drive 1 and causes the notice checked next.
            SendMessage(drives, CB_SETCURSEL, 0, 0);
            SimulateKey(drives, VK_DOWN);
            EXPECT_EQ(dialog.notices.back(), (Notice{static_cast<UINT>(cmb2), 1, CD_LBSELCHANGE}));
            const std::vector<std::string> path = PathItems(Items(drives, true)[1]);
            std::vector<std::string> shown = Items(GetDlgItem(window, lst2));
            // The new folder's own subfolders follow its path items, so the list is cut to the
            // length of the path. The minimum avoids padding a shorter list with empty strings.
            shown.resize(std::min(shown.size(), path.size()));
            EXPECT_EQ(shown, path);
        }
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(FileDialogTest, OkAnswersTheChosenNameWhole)
{
    // These names would break if the answer were split at blanks, cut at the first dot, trimmed or
    // converted from bytes to another encoding.
    const char* const names[] = {"beach.jpg", "my holiday photo.jpg", "a.b.c.jpg", "caf\xe9.jpg", " leading.jpg"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fixture::TempDir folder;
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        const std::string path = CurrentFolder() + "/" + name;
        fixture::WriteFile(path, std::string("x"));
        // Several names may be chosen, but with just one the buffer must still hold a single whole
        // path and not a folder followed by names.
        Recorder dialog(OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT);
        const int result = Run(dialog, [&](HWND window) {
            EXPECT_TRUE(ClickItem(window, lst1, name));
            ClickButton(window, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(std::string(dialog.m_ofn.lpstrFile), path);
        // Both are offsets into the path. In "/t/a.b.c.jpg" the name starts at 3 and the extension
        // at 9, after the last of the three dots.
        EXPECT_EQ(dialog.m_ofn.nFileOffset, path.rfind('/') + 1);
        EXPECT_EQ(dialog.m_ofn.nFileExtension, path.rfind('.') + 1);
        POSITION position = dialog.GetStartPosition();
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(dialog.GetNextPathName(position).str(), path);
        // The position becomes null after the first name, which shows that exactly one was
        // answered.
        EXPECT_EQ(position, nullptr);
        // Steps out of the folder before its TempDir goes out of scope at the end of the round.
        ASSERT_EQ(chdir(m_path.c_str()), 0);
    }
}

TEST_F(FileDialogTest, OkWithAnEmptyNameKeepsTheDialogOpen)
{
    fixture::WriteFile(m_folder.file("a.jpg"), std::string("x"));
    Recorder dialog;
    const int result = Run(dialog, [&](HWND window) {
        SetDlgItemText(window, edt1, "");
        ClickButton(window, IDOK);
        // OK with nothing to open must leave the dialog running, so a separate Cancel is needed to
        // end it.
        EXPECT_TRUE(IsWindow(window));
        ClickButton(window, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_STREQ(dialog.m_buffer, "");
}

TEST_F(FileDialogTest, AnAnswerLongerThanTheBufferFailsTheDialog)
{
    fixture::WriteFile(m_folder.file("a.jpg"), std::string("x"));
    const std::string path = m_path + "/a.jpg";
    struct Case {
        DWORD size;
        int result;
    };
    // nMaxFile counts the terminator as well. A limit equal to the path's length is one byte
    // short, and one more byte just fits.
    const Case cases[] = {{static_cast<DWORD>(path.size()), IDCANCEL}, {static_cast<DWORD>(path.size() + 1), IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Recorder dialog;
        // The filler shows any byte written where it should not be. The first byte is set to zero
        // again so that the dialog starts without a file name.
        std::fill(std::begin(dialog.m_buffer), std::end(dialog.m_buffer), 'z');
        dialog.m_buffer[0] = '\0';
        dialog.m_ofn.nMaxFile = c.size;
        const int result = Run(dialog, [&](HWND window) {
            ClickItem(window, lst1, "a.jpg");
            ClickButton(window, IDOK);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(dialog.m_buffer), c.result == IDOK ? path : "");
        EXPECT_EQ(dialog.m_buffer[c.size], 'z') << "nothing is written past nMaxFile";
    }
}

TEST_F(FileDialogTest, FoldersOpenByDoubleClickEnterAndName)
{
    MakeFolder();
    // This file does not match *.jpg, so "sub" must list only "inner.jpg".
    fixture::WriteFile(m_folder.file("sub/deeper.txt"), std::string("x"));
    Recorder dialog;
    const std::string spaced = m_path + "/with space";
    const int result = Run(dialog, [&](HWND window) {
        HWND folders = GetDlgItem(window, lst2);
        // Into a folder whose name has a space, and back up by its parent's item.
        ASSERT_TRUE(ClickItem(window, lst2, "with space", true));
        EXPECT_EQ(CurrentFolder(), spaced);
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), std::vector<std::string>{"x y.jpg"});
        // The folder has no subfolders, so its list is exactly the path, with the current folder
        // selected as the last item.
        EXPECT_EQ(Items(folders), PathItems(spaced));
        EXPECT_EQ(SendMessage(folders, LB_GETCURSEL, 0, 0), SendMessage(folders, LB_GETCOUNT, 0, 0) - 1);
        EXPECT_EQ(Text(window, edt1), "*.jpg");
        // The parent's item carries only the last part of its path, and that is the text ClickItem
        // looks for.
        const std::string parent = m_path.substr(m_path.rfind('/') + 1);
        ASSERT_TRUE(ClickItem(window, lst2, parent, true));
        EXPECT_EQ(CurrentFolder(), m_path);
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), (std::vector<std::string>{"a.jpg", "fifo.jpg", "PHOTO.JPG"}));

        // Enter in the folder list opens the folder selected there.
        ASSERT_TRUE(ClickItem(window, lst2, "sub"));
        // Enter has to go to the folder selected in this list. The name box still holds a pattern
        // at this point.
        SimulateKey(folders, VK_RETURN);
        PumpMessages();
        EXPECT_EQ(CurrentFolder(), m_path + "/sub");
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), std::vector<std::string>{"inner.jpg"});

        // A folder typed as the name opens too; a pattern changes what is listed.
        SetDlgItemText(window, edt1, m_path.c_str());
        // When the name is a folder, OK moves there and leaves the dialog open. When it is a
        // pattern, as in the next step, OK lists the current folder again by it.
        ClickButton(window, IDOK);
        EXPECT_EQ(CurrentFolder(), m_path);
        SetDlgItemText(window, edt1, "*.txt");
        ClickButton(window, IDOK);
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), std::vector<std::string>{"notes.txt"});

        // The root's item shows the root.
        ASSERT_TRUE(ClickItem(window, lst2, "/", true));
        EXPECT_EQ(CurrentFolder(), "/");
        EXPECT_EQ(Items(folders).front(), "/");
        EXPECT_EQ(Text(window, stc1), "/");
        EXPECT_TRUE(IsWindow(window));
        ClickButton(window, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(FileDialogTest, ALongFolderIsShortenedInTheMiddle)
{
    const std::string deep = m_path + "/a rather long folder name/and another long one/pictures";
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    Recorder dialog;
    Run(dialog, [&](HWND window) {
        const std::string shown = Text(window, stc1);
        EXPECT_EQ(shown.rfind("/...", 0), 0u) << shown;
        // "/pictures" has nine characters. The last folder must survive whole, because the
        // shortening takes its space from the middle.
        EXPECT_EQ(shown.substr(shown.size() - 9), "/pictures");
        EXPECT_LT(shown.size(), deep.size());
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(FileDialogTest, AFolderThatCannotBeReadShowsEmptyLists)
{
    MakeFolder();
    Recorder dialog;
    Run(dialog, [&](HWND window) {
        // The folder goes away between the listing and the double-click.
        std::filesystem::remove_all(m_folder.file("sub"));
        ASSERT_TRUE(ClickItem(window, lst2, "sub", true));
        EXPECT_TRUE(Items(GetDlgItem(window, lst1)).empty());
        EXPECT_EQ(Items(GetDlgItem(window, lst2)).back(), "sub");
        // The change of directory fails, so the process stays where it was even though the lists
        // show the missing folder.
        EXPECT_EQ(CurrentFolder(), m_path);
        // The way back is open.
        ASSERT_TRUE(ClickItem(window, lst2, m_path.substr(m_path.rfind('/') + 1), true));
        EXPECT_EQ(Items(GetDlgItem(window, lst1)).size(), 3u);
        ClickButton(window, IDCANCEL);
    });
}

// The files a folder dialog lists, counted where they go in: every insertion into lst1, and
// every item of lst1 the dialog is asked to draw.
class CountingRecorder : public Recorder {
public:
    // Subclassing puts this object in front of the list's own window procedure, so it sees each
    // message before passing it on unchanged.
    class Insertions : public CWnd {
    public:
        int count = 0;
        int resets = 0;

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            // The comparison adds 1 when it holds and 0 otherwise. Both ways of inserting count,
            // so it does not matter which one the dialog uses.
            count += message == LB_ADDSTRING || message == LB_INSERTSTRING;
            resets += message == LB_RESETCONTENT;
            return CWnd::WindowProc(message, wParam, lParam);
        }
    };
    Insertions files;
    int drawnFiles = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_INITDIALOG)
            files.SubclassDlgItem(lst1, this);  // before the dialog fills it
        // For WM_DRAWITEM wParam is the control's number. The test is needed because the folder
        // list is owner-drawn too and sends the same message.
        drawnFiles += message == WM_DRAWITEM && wParam == static_cast<WPARAM>(lst1);
        return Recorder::WindowProc(message, wParam, lParam);
    }
};

// A large folder costs work in proportion to it, never to its square: the folder is read a
// few times in all (not once a file), each name goes into the list once, its place in the
// sorted list is found by halving, and a paint draws the rows shown, not the whole list.
TEST_F(FileDialogTest, FiveThousandFilesAreListedWithWorkInProportionToThem)
{
    constexpr int kCount = 5000;
    char name[32];
    for (int i = 0; i < kCount; ++i) {
        // Padding with zeros makes text order equal number order, so the last item is "p4999.jpg",
        // which the End key must put in the name box.
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        fixture::WriteFile(m_folder.file(name), std::string());
    }
    CountingRecorder dialog;
    // The counters run on for the whole process, so the test works with differences from these
    // starting values.
    const long long entriesBefore = FolderEntriesReadForTesting();
    const long long comparisonsBefore = SortedListComparisonsForTesting();
    long long entriesRead = 0;
    long long comparisons = 0;
    int insertions = 0;
    int drawn = 0;
    int rowsShown = 0;
    Run(dialog, [&](HWND window) {
        // The counts are taken first, before the test's own keys and paints can add to them.
        entriesRead = FolderEntriesReadForTesting() - entriesBefore;
        comparisons = SortedListComparisonsForTesting() - comparisonsBefore;
        insertions = dialog.files.count;
        EXPECT_EQ(dialog.files.resets, 1);
        HWND files = GetDlgItem(window, lst1);
        ASSERT_EQ(SendMessage(files, LB_GETCOUNT, 0, 0), kCount);
        RECT client{};
        GetClientRect(files, &client);
        const auto itemHeight = static_cast<int>(SendMessage(files, LB_GETITEMHEIGHT, 0, 0));
        // Rounds up so that a partly shown row counts: 110 pixels with rows of 13 give (110 + 12)
        // / 13 = 9.
        rowsShown = (client.bottom + itemHeight - 1) / itemHeight;
        SetFocus(files);
        // Finishes any paint still waiting, so that it is not counted after the reset.
        UpdateWindow(files);
        dialog.drawnFiles = 0;
        InvalidateRect(files, nullptr, FALSE);
        UpdateWindow(files);  // at the top of the list
        SimulateKey(files, VK_END);
        // Each paint is forced by its own UpdateWindow. Without the one before End, the two would
        // merge into a single paint.
        UpdateWindow(files);  // and at its end
        drawn = dialog.drawnFiles;
        EXPECT_EQ(Text(window, edt1), "p4999.jpg");
        ClickButton(window, IDCANCEL);
    });
    // The folder (the files, "." and "..") is read twice, for its folders and for its files;
    // four readings leave room, one a file does not.
    EXPECT_LE(entriesRead, 4 * (kCount + 2)) << "folder entries read for " << kCount << " files";
    // Every name goes in once. For the comparisons, bit_width(5000) is 13 and one is added, so the
    // limit is 5000 * 14 = 70000, while searching from the top for each name could take millions.
    EXPECT_EQ(insertions, kCount);
    // Halving a list of n names takes at most bit_width(n) comparisons a name.
    EXPECT_LE(comparisons, kCount * (std::bit_width(static_cast<unsigned>(kCount)) + 1));
    // More than one screenful shows that both paints took place, and the upper limit shows that
    // neither went through the whole list.
    EXPECT_GT(drawn, rowsShown) << "the list painted at its top and at its end";
    EXPECT_LE(drawn, 2 * rowsShown);
}

}  // namespace
