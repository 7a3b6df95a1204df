// The old-style Open dialog, standing in for the common dialog that runs a program's own
// template: the layer fills and runs the template's standard controls by their numbers.
//
//   edt1  the name: the filter's pattern at the start, then the file selected in lst1
//   lst1  the files of the folder shown that match the type, sorted without regard to case
//   lst2  the folders from the root down to the one shown, then its subfolders
//   stc1  the folder shown, shortened in the middle when it is too wide
//   cmb1  the types of the filter; cmb2 the "drives": the root, home and mounted volumes
//
// Selections in the lists and boxes reach the program's OnLBSelChangedNotify (lst1 with
// CD_LBSELADD, as the common dialog reports a list that allows several names). A double-click
// on a folder or Enter in lst2 opens it; a double-click on a file is OK. OK takes the name in
// edt1: a pattern changes the type shown, a folder is opened, anything else is the answer.
//
// Index:
//   state and folders  - the folder shown, reading it, the drives
//   filling            - the lists, the folder text, the drives box
//   drawing            - folder and drive items with their icons
//   running            - DoModal, WM_INITDIALOG, the procedure, OK
#include "platform/dialogs/commdlg.h"

#include "platform/controls/control_internal.h"
#include "platform/system/files.h"
#include "platform/controls/list_internal.h"
#include "platform/gdi/paint_internal.h"
#include "platform/window/window_internal.h"

#include <QFontMetrics>
#include <QIcon>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------------------
// State and folders

namespace {

struct FileType {
    std::string description;
    std::vector<std::string> patterns;  // "*.jpg;*.jpeg" split at the semicolons
};

struct DialogState {
    std::string folder;  // the folder shown: "" is the root; no trailing "/"
    std::vector<FileType> types;
    std::size_t type = 0;
    std::vector<std::string> drives;  // "" (the root), home, mounted volumes
    std::size_t home = 0;             // which of the drives is home; 0 for none
    bool failed = false;              // the answer did not fit: the dialog fails
};

// An item of the folder list: its depth, and whether it is on the path to the folder shown
// (drawn open) or below it (drawn closed).
constexpr LPARAM kOnPath = 0x10000;

std::vector<std::string> SplitPatterns(const std::string& text)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string pattern = text.substr(start, end - start);
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.erase(pattern.begin());
        if (!pattern.empty())
            patterns.push_back(pattern);
        start = end + 1;
    }
    return patterns;
}

// The record's filter: pairs of zero-terminated strings, ending with an empty one.
std::vector<FileType> ReadFilter(const char* filter)
{
    std::vector<FileType> types;
    while (filter && *filter) {
        FileType type;
        type.description = filter;
        filter += type.description.size() + 1;
        type.patterns = SplitPatterns(filter);
        filter += std::strlen(filter) + 1;
        if (type.patterns.empty())
            type.patterns.push_back("*.*");
        types.push_back(std::move(type));
    }
    if (types.empty())
        types.push_back(FileType{"", {"*.*"}});
    return types;
}

std::string PatternText(const FileType& type)
{
    std::string text;
    for (const std::string& pattern : type.patterns)
        text += (text.empty() ? "" : ";") + pattern;
    return text;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// The folders of a path from the root: "/a/b" gives "a", "b".
std::vector<std::string> Components(const std::string& folder)
{
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start)
            parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A folder named without "." and ".." steps, without doubled or trailing separators.
std::string Normalize(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::string& part : Components(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string folder;
    for (const std::string& part : parts)
        folder += "/" + part;
    return folder;
}

std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return Normalize(buffer.data());
}

bool Hidden(const char* name)
{
    return name[0] == '.';
}

// The names a search finds, folders or files as asked, in the order found (sorted without
// regard to case); hidden names, "." and ".." and names already in `seen` left out.
void Search(const std::string& pattern, bool folders, std::vector<std::string>* names, std::set<std::string>* seen)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder == folders && !Hidden(found.cFileName) && seen->insert(found.cFileName).second)
            names->push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Where volumes are mounted for the user: mount points under /media, /run/media and /mnt.
std::vector<std::string> MountedVolumes()
{
    std::vector<std::string> volumes;
    std::FILE* mounts = std::fopen("/proc/self/mounts", "re");
    if (!mounts)
        return volumes;
    char line[4096];
    while (std::fgets(line, sizeof line, mounts)) {
        char* point = std::strchr(line, ' ');
        if (!point)
            continue;
        ++point;
        char* end = std::strchr(point, ' ');
        if (!end)
            continue;
        // The table writes blanks and the like as three octal digits after a backslash.
        std::string path;
        for (char* at = point; at < end; ++at) {
            if (*at == '\\' && end - at > 3) {
                path += static_cast<char>(std::strtol(std::string(at + 1, 3).c_str(), nullptr, 8));
                at += 3;
            } else {
                path += *at;
            }
        }
        for (const char* under : {"/media/", "/run/media/", "/mnt/"}) {
            if (path.rfind(under, 0) == 0 && path.size() > std::strlen(under)) {
                volumes.push_back(Normalize(path));
                break;
            }
        }
    }
    std::fclose(mounts);
    return volumes;
}

std::vector<std::string> Drives(std::size_t* homeIndex)
{
    std::vector<std::string> drives{""};
    *homeIndex = 0;
    if (const char* home = std::getenv("HOME"); home && *home && Normalize(home) != "") {
        *homeIndex = drives.size();
        drives.push_back(Normalize(home));
    }
    for (std::string& volume : MountedVolumes()) {
        if (std::find(drives.begin(), drives.end(), volume) == drives.end())
            drives.push_back(std::move(volume));
    }
    return drives;
}

// The drive a folder is on: the longest of them that holds it.
std::size_t DriveOf(const std::vector<std::string>& drives, const std::string& folder)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < drives.size(); ++i) {
        const std::string& drive = drives[i];
        const bool holds = folder == drive || (folder.rfind(drive, 0) == 0 && folder.size() > drive.size() && folder[drive.size()] == '/');
        if (holds && drive.size() > drives[best].size())
            best = i;
    }
    return best;
}

std::string ItemText(HWND control, UINT getLength, UINT getText, WPARAM index)
{
    const LRESULT length = SendMessage(control, getLength, index, 0);
    if (length < 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(control, getText, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string WindowTextOf(HWND window)
{
    std::string text(static_cast<std::size_t>(std::max(GetWindowTextLength(window), 0)) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowText(window, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The dialog

class OldStyleFileDialog {
public:
    static int Run(CFileDialog& dialog);
    static void Initialize(CFileDialog& dialog);
    static LRESULT Procedure(CFileDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static void Accept(CFileDialog& dialog);

private:
    static DialogState* StateOf(CFileDialog& dialog) { return static_cast<DialogState*>(dialog.m_pDialogState); }
    static void ShowFolder(CFileDialog& dialog, const std::string& folder);
    static void FillFiles(CFileDialog& dialog);
    static void ShowFolderText(HWND window, const std::string& folder);
    static void OpenFolderItem(CFileDialog& dialog, int index);
    static bool DrawItem(CFileDialog& dialog, const DRAWITEMSTRUCT& item);
    static bool Finish(CFileDialog& dialog, const std::string& path);
};

// ---------------------------------------------------------------------------------------
// Filling

void OldStyleFileDialog::ShowFolder(CFileDialog& dialog, const std::string& wanted)
{
    DialogState* state = StateOf(dialog);
    const HWND window = dialog.m_hWnd;
    const std::string folder = Normalize(wanted);
    // The program resolves the names of lst1 against the process's current folder. A folder
    // that cannot be entered is still shown, with nothing in it.
    const bool entered = chdir(folder.empty() ? "/" : folder.c_str()) == 0;
    state->folder = folder;

    HWND folders = GetDlgItem(window, lst2);
    SendMessage(folders, LB_RESETCONTENT, 0, 0);
    const std::vector<std::string> path = Components(folder);
    // Inserted, not added: the tree keeps its order even in a sorted list.
    auto insert = [folders](const char* text, LPARAM data) {
        const LRESULT index = SendMessage(folders, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
        SendMessage(folders, LB_SETITEMDATA, static_cast<WPARAM>(index), data);
        return index;
    };
    LRESULT current = insert("/", kOnPath);
    for (std::size_t level = 0; level < path.size(); ++level)
        current = insert(path[level].c_str(), kOnPath | static_cast<LPARAM>(level + 1));
    if (entered) {
        std::vector<std::string> names;
        std::set<std::string> seen;
        Search(Join(folder, "*.*"), true, &names, &seen);
        for (const std::string& name : names)
            insert(name.c_str(), static_cast<LPARAM>(path.size() + 1));
    }
    // The folder shown with its parent above it and as many of its own folders as fit below.
    SendMessage(folders, LB_SETTOPINDEX, static_cast<WPARAM>(current > 0 ? current - 1 : 0), 0);
    SendMessage(folders, LB_SETCURSEL, static_cast<WPARAM>(current), 0);

    ShowFolderText(window, folder);
    if (HWND drives = GetDlgItem(window, cmb2)) {
        const std::size_t drive = DriveOf(state->drives, folder);
        const LRESULT count = SendMessage(drives, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            if (SendMessage(drives, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == static_cast<LRESULT>(drive))
                SendMessage(drives, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        }
    }
    if (entered)
        FillFiles(dialog);
    else
        SendMessage(GetDlgItem(window, lst1), LB_RESETCONTENT, 0, 0);
}

void OldStyleFileDialog::FillFiles(CFileDialog& dialog)
{
    DialogState* state = StateOf(dialog);
    HWND files = GetDlgItem(dialog.m_hWnd, lst1);
    SendMessage(files, LB_RESETCONTENT, 0, 0);
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& pattern : state->types[state->type].patterns)
        Search(Join(state->folder, pattern), false, &names, &seen);
    for (const std::string& name : names)
        SendMessage(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// The folder in stc1; too wide, it keeps the root and as many of the last folders as fit.
void OldStyleFileDialog::ShowFolderText(HWND window, const std::string& folder)
{
    HWND label = GetDlgItem(window, stc1);
    if (!label)
        return;
    std::string text = folder.empty() ? "/" : folder;
    RECT client{};
    GetClientRect(label, &client);
    const QFontMetrics metrics(QFontFromHandle(reinterpret_cast<HFONT>(SendMessage(label, WM_GETFONT, 0, 0))));
    auto width = [&](const std::string& bytes) { return metrics.horizontalAdvance(TextFromBytes(bytes.c_str())); };
    const std::vector<std::string> parts = Components(folder);
    if (width(text) > client.right && !parts.empty()) {
        // At least the last folder, even if it is cut off.
        text = "/.../" + parts.back();
        std::string tail;
        for (std::size_t i = parts.size(); i-- > 1;) {
            tail = "/" + parts[i] + tail;
            if (width("/..." + tail) > client.right)
                break;
            text = "/..." + tail;
        }
    }
    SetWindowText(label, text.c_str());
}

void OldStyleFileDialog::OpenFolderItem(CFileDialog& dialog, int index)
{
    DialogState* state = StateOf(dialog);
    HWND folders = GetDlgItem(dialog.m_hWnd, lst2);
    const LRESULT data = SendMessage(folders, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    if (data == LB_ERR)
        return;
    std::string target;
    if (data & kOnPath) {
        const std::vector<std::string> path = Components(state->folder);
        const std::size_t depth = static_cast<std::size_t>(data & 0xFFFF);
        for (std::size_t i = 0; i < depth && i < path.size(); ++i)
            target += "/" + path[i];
    } else {
        target = Join(state->folder, ItemText(folders, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(index)));
    }
    ShowFolder(dialog, target);
    SetDlgItemText(dialog.m_hWnd, edt1, PatternText(state->types[state->type]).c_str());
}

// ---------------------------------------------------------------------------------------
// Drawing

// Folder items get an icon and their depth's indent; drives their icon. Other lists draw text.
bool OldStyleFileDialog::DrawItem(CFileDialog& dialog, const DRAWITEMSTRUCT& item)
{
    const bool folderList = item.CtlType == ODT_LISTBOX && item.CtlID == static_cast<UINT>(lst2);
    const bool driveBox = item.CtlType == ODT_COMBOBOX && item.CtlID == static_cast<UINT>(cmb2);
    if ((!folderList && !driveBox) || static_cast<int>(item.itemID) < 0)
        return false;
    DialogState* state = StateOf(dialog);
    std::string text = folderList ? ItemText(item.hwndItem, LB_GETTEXTLEN, LB_GETTEXT, item.itemID)
                                  : ItemText(item.hwndItem, CB_GETLBTEXTLEN, CB_GETLBTEXT, item.itemID);
    QStyle::StandardPixmap icon = QStyle::SP_DirClosedIcon;
    int indent = 0;
    const int height = item.rcItem.bottom - item.rcItem.top;
    const int iconSize = std::min(16, height);
    if (folderList) {
        const LPARAM data = static_cast<LPARAM>(item.itemData);
        indent = static_cast<int>(data & 0xFFFF) * (iconSize / 2 + 2);
        icon = (data & kOnPath) ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
    } else {
        const std::size_t drive = static_cast<std::size_t>(item.itemData);
        icon = state && state->home && drive == state->home ? QStyle::SP_DirHomeIcon : QStyle::SP_DriveHDIcon;
    }
    SurfacePainter painter(item.hDC);
    if (!painter.isActive())
        return true;
    const QPalette palette = ControlPalette();
    const int left = item.rcItem.left + 2 + indent;
    const int iconTop = item.rcItem.top + (height - iconSize) / 2;
    ControlStyle()->standardIcon(icon).paint(&painter.painter(), QRect(left, iconTop, iconSize, iconSize));
    const QString label = TextFromBytes(text.c_str(), static_cast<int>(text.size()));
    const int textLeft = left + iconSize + 3;
    const QFontMetrics metrics(painter->font());
    const QRect textBox(textLeft, item.rcItem.top, std::min<int>(metrics.horizontalAdvance(label) + 4, item.rcItem.right - textLeft), height);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (selected)
        painter->fillRect(textBox, palette.color(QPalette::Active, QPalette::Highlight));
    painter->setPen(selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : QColorFromColorRef(item.hDC->textColor));
    painter->drawText(textBox.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    if (item.itemState & ODS_FOCUS) {
        QStyleOptionFocusRect focus;
        focus.rect = textBox;
        focus.state = QStyle::State_KeyboardFocusChange;
        focus.palette = palette;
        ControlStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter.painter(), nullptr);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Running

int OldStyleFileDialog::Run(CFileDialog& dialog)
{
    OPENFILENAME& ofn = dialog.m_ofn;
    if (!(ofn.Flags & OFN_ENABLETEMPLATE) || (ofn.Flags & OFN_EXPLORER) || !IS_INTRESOURCE(ofn.lpTemplateName))
        return IDCANCEL;
    const DialogTemplate* dialogTemplate = FindDialogTemplate(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(ofn.lpTemplateName)));
    if (!dialogTemplate || !ofn.lpstrFile || ofn.nMaxFile == 0)
        return IDCANCEL;

    DialogState state;
    state.types = ReadFilter(ofn.lpstrFilter);
    state.type = std::min<std::size_t>(ofn.nFilterIndex ? ofn.nFilterIndex - 1 : 0, state.types.size() - 1);
    state.drives = Drives(&state.home);
    state.folder = CurrentFolder();

    HWND owner = ofn.hwndOwner;
    if (!LiveRecord(owner))
        owner = dialog.m_pParentWnd ? dialog.m_pParentWnd->m_hWnd : nullptr;
    if (!LiveRecord(owner))
        owner = GetActiveWindow();
    while (owner && !IsTopLevel(owner))
        owner = GetParent(owner);

    dialog.m_pDialogState = &state;
    HWND window = CreateDialogFromTemplate(dialogTemplate, owner, AfxWndProc, &dialog, 0);
    int result = window ? RunModalDialog(window, owner) : -1;
    dialog.m_pDialogState = nullptr;
    if (result == IDOK && !state.failed) {
        ofn.nFilterIndex = static_cast<DWORD>(state.type + 1);
        return IDOK;
    }
    return IDCANCEL;
}

void OldStyleFileDialog::Initialize(CFileDialog& dialog)
{
    DialogState* state = StateOf(dialog);
    if (!state)
        return;
    const HWND window = dialog.m_hWnd;
    const OPENFILENAME& ofn = dialog.m_ofn;
    if (!(ofn.Flags & OFN_SHOWHELP))
        ShowWindow(GetDlgItem(window, pshHelp), SW_HIDE);
    if (ofn.Flags & OFN_HIDEREADONLY)
        ShowWindow(GetDlgItem(window, chx1), SW_HIDE);
    else
        SendMessage(GetDlgItem(window, chx1), BM_SETCHECK, (ofn.Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED, 0);

    // Room for the folder and drive icons.
    for (int id : {lst2, cmb2}) {
        HWND control = GetDlgItem(window, id);
        const int height = std::max(DefaultItemHeight(reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0))), 18);
        SendMessage(control, id == lst2 ? LB_SETITEMHEIGHT : CB_SETITEMHEIGHT, 0, height);
    }
    HWND types = GetDlgItem(window, cmb1);
    for (const FileType& type : state->types)
        SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type.description.c_str()));
    SendMessage(types, CB_SETCURSEL, state->type, 0);
    HWND drives = GetDlgItem(window, cmb2);
    for (std::size_t i = 0; i < state->drives.size(); ++i) {
        const std::string& drive = state->drives[i];
        const LRESULT index = SendMessage(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.empty() ? "/" : drive.c_str()));
        SendMessage(drives, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(i));
    }
    SetDlgItemText(window, edt1, ofn.lpstrFile[0] ? ofn.lpstrFile : PatternText(state->types[state->type]).c_str());
    ShowFolder(dialog, state->folder);
}

LRESULT OldStyleFileDialog::Procedure(CFileDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogState* state = StateOf(dialog);
    const HWND window = dialog.m_hWnd;
    if (state && message == WM_DRAWITEM && lParam && DrawItem(dialog, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
        return TRUE;
    if (!state || message != WM_COMMAND)
        return dialog.CDialog::DefWindowProc(message, wParam, lParam);

    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    HWND control = GetDlgItem(window, id);
    if (id == lst1 && code == LBN_SELCHANGE) {
        const LRESULT selection = SendMessage(control, LB_GETCURSEL, 0, 0);
        if (selection != LB_ERR)
            SetDlgItemText(window, edt1, ItemText(control, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(selection)).c_str());
        dialog.OnLBSelChangedNotify(lst1, static_cast<UINT>(selection), CD_LBSELADD);
    } else if (id == lst1 && code == LBN_DBLCLK) {
        SendMessage(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    } else if (id == lst2 && code == LBN_SELCHANGE) {
        dialog.OnLBSelChangedNotify(lst2, static_cast<UINT>(SendMessage(control, LB_GETCURSEL, 0, 0)), CD_LBSELCHANGE);
    } else if (id == lst2 && code == LBN_DBLCLK) {
        const LRESULT selection = SendMessage(control, LB_GETCURSEL, 0, 0);
        if (selection != LB_ERR)
            OpenFolderItem(dialog, static_cast<int>(selection));
    } else if (id == cmb1 && code == CBN_SELCHANGE) {
        const LRESULT selection = SendMessage(control, CB_GETCURSEL, 0, 0);
        dialog.OnLBSelChangedNotify(cmb1, static_cast<UINT>(selection), CD_LBSELCHANGE);
        if (selection >= 0 && static_cast<std::size_t>(selection) < state->types.size()) {
            state->type = static_cast<std::size_t>(selection);
            SetDlgItemText(window, edt1, PatternText(state->types[state->type]).c_str());
            FillFiles(dialog);
        }
    } else if (id == cmb2 && code == CBN_SELCHANGE) {
        const LRESULT selection = SendMessage(control, CB_GETCURSEL, 0, 0);
        dialog.OnLBSelChangedNotify(cmb2, static_cast<UINT>(selection), CD_LBSELCHANGE);
        const LRESULT drive = selection >= 0 ? SendMessage(control, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0) : CB_ERR;
        if (drive >= 0 && static_cast<std::size_t>(drive) < state->drives.size()) {
            ShowFolder(dialog, state->drives[static_cast<std::size_t>(drive)]);
            SetDlgItemText(window, edt1, PatternText(state->types[state->type]).c_str());
        }
    } else {
        return dialog.CDialog::DefWindowProc(message, wParam, lParam);
    }
    return 0;
}

// The answer: the path and where its name starts, if they fit the record; else the dialog
// fails. FALSE when it failed.
bool OldStyleFileDialog::Finish(CFileDialog& dialog, const std::string& path)
{
    OPENFILENAME& ofn = dialog.m_ofn;
    const std::size_t offset = path.rfind('/') + 1;
    if (path.size() + 1 > ofn.nMaxFile || offset > 0xFFFF) {
        ofn.lpstrFile[0] = '\0';
        StateOf(dialog)->failed = true;
        return false;
    }
    std::memcpy(ofn.lpstrFile, path.c_str(), path.size() + 1);
    // A second zero ends the list of names, for a buffer read as one.
    if (path.size() + 2 <= ofn.nMaxFile)
        ofn.lpstrFile[path.size() + 1] = '\0';
    ofn.nFileOffset = static_cast<WORD>(offset);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < offset)
        ofn.nFileExtension = static_cast<WORD>(std::min<std::size_t>(path.size(), 0xFFFF));
    else
        ofn.nFileExtension = dot + 1 == path.size() ? 0 : static_cast<WORD>(std::min<std::size_t>(dot + 1, 0xFFFF));
    if (IsWindowVisible(GetDlgItem(dialog.m_hWnd, chx1))) {
        if (SendMessage(GetDlgItem(dialog.m_hWnd, chx1), BM_GETCHECK, 0, 0) == BST_CHECKED)
            ofn.Flags |= OFN_READONLY;
        else
            ofn.Flags &= ~OFN_READONLY;
    }
    return true;
}

void OldStyleFileDialog::Accept(CFileDialog& dialog)
{
    DialogState* state = StateOf(dialog);
    const HWND window = dialog.m_hWnd;
    if (!state) {
        EndDialog(window, IDOK);
        return;
    }
    // Enter in the folder list opens the folder.
    HWND focus = GetFocus();
    if (focus && focus == GetDlgItem(window, lst2)) {
        const LRESULT selection = SendMessage(focus, LB_GETCURSEL, 0, 0);
        if (selection != LB_ERR)
            OpenFolderItem(dialog, static_cast<int>(selection));
        return;
    }
    const std::string name = WindowTextOf(GetDlgItem(window, edt1));
    if (name.empty())
        return;
    // A pattern shows the files that match it.
    if (name.find('/') == std::string::npos && name.find_first_of("*?") != std::string::npos) {
        state->types[state->type].patterns = SplitPatterns(name);
        if (state->types[state->type].patterns.empty())
            state->types[state->type].patterns.push_back("*.*");
        FillFiles(dialog);
        return;
    }
    const std::string path = name[0] == '/' ? name : Join(state->folder, name);
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        ShowFolder(dialog, path);
        SetDlgItemText(window, edt1, PatternText(state->types[state->type]).c_str());
        return;
    }
    Finish(dialog, path);
    EndDialog(window, IDOK);
}

// ---------------------------------------------------------------------------------------
// CFileDialog's dialog side

int CFileDialog::DoModal()
{
    return OldStyleFileDialog::Run(*this);
}

void CFileDialog::OnLBSelChangedNotify(UINT, UINT, UINT) {}

void CFileDialog::OnOK()
{
    // As the framework does for the old-style dialog: the program's data first, then the
    // dialog's own handling of the name.
    if (!UpdateData(TRUE))
        return;
    OldStyleFileDialog::Accept(*this);
}

LRESULT CFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        OldStyleFileDialog::Initialize(*this);
    return CDialog::WindowProc(message, wParam, lParam);
}

LRESULT CFileDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return OldStyleFileDialog::Procedure(*this, message, wParam, lParam);
}
