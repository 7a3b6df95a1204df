// Folder searches over opendir/readdir and lstat.
//
// Windows hands out a folder's entries from its own index, already in name order without
// regard to case; readdir gives them in whatever order the filesystem keeps. So the whole
// folder is read and sorted when the search starts (O(n log n) in the folder's size), and
// the search then only walks its list. Case folding is ASCII to upper case, as the volumes'
// own collation does: "_" and the other signs between "Z" and "a" sort after the letters.
#include "platform/system/files.h"


#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

struct FoundEntry {
    std::string name;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    std::uint64_t size = 0;
};

}  // namespace

struct FindSearch {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

namespace {

thread_local DWORD t_lastError = 0;

std::atomic<long long> g_entriesRead{0};

// Live searches, so that a handle already closed (or never opened) is refused rather than
// followed.
std::mutex& SearchesLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<FindSearch*>& Searches()
{
    static std::unordered_set<FindSearch*> searches;
    return searches;
}

bool IsLiveSearch(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(SearchesLock());
    return Searches().count(static_cast<FindSearch*>(handle)) != 0;
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

unsigned char FoldCase(char ch)
{
    auto byte = static_cast<unsigned char>(ch);
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Name order without regard to case; names that differ only in case are ordered by their
// bytes, so the order is total and the same on every run.
bool NameLess(const std::string& a, const std::string& b)
{
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char x = FoldCase(a[i]);
        unsigned char y = FoldCase(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// "." and ".." lead, as in a Windows folder's index.
int DotRank(const std::string& name)
{
    if (name == ".")
        return 0;
    if (name == "..")
        return 1;
    return 2;
}

bool EntryLess(const FoundEntry& a, const FoundEntry& b)
{
    int rankA = DotRank(a.name);
    int rankB = DotRank(b.name);
    if (rankA != rankB)
        return rankA < rankB;
    return NameLess(a.name, b.name);
}

// "*" matches any run of bytes, "?" any one byte, letters match either case. At most
// (name length x pattern length) steps, with no recursion.
bool Glob(std::string_view name, std::string_view pattern)
{
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = kNone;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != kNone) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool MatchesPattern(std::string_view name, std::string_view pattern)
{
    if (Glob(name, pattern))
        return true;
    // A final ".*" also matches the end of a name without a dot, which is what makes "*.*"
    // every name on Windows.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*"
        && Glob(name, pattern.substr(0, pattern.size() - 2));
}

// Fills the entry's attributes and size from lstat, looking through a link with stat only
// to learn what it points to. Nothing is opened. False when the entry is gone.
bool Examine(int folder, const char* path, FoundEntry& entry)
{
    struct stat info;
    if (fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        struct stat target;
        if (fstatat(folder, path, &target, 0) == 0)
            info = target;
        else
            info.st_size = 0;  // dangling or a loop: an ordinary entry with nothing to read
    }
    if (S_ISDIR(info.st_mode)) {
        entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
        entry.size = 0;
    } else {
        entry.attributes = (info.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        entry.size = static_cast<std::uint64_t>(info.st_size);
    }
    return true;
}

bool IsFilesystemRoot(int folder)
{
    struct stat here;
    struct stat root;
    return fstat(folder, &here) == 0 && stat("/", &root) == 0 && here.st_dev == root.st_dev
        && here.st_ino == root.st_ino;
}

bool FitsFindData(std::string_view name)
{
    return name.size() < sizeof(WIN32_FIND_DATAA::cFileName);
}

// Reads the folder's matching entries, sorted; false with the last error set when the folder
// cannot be read.
bool ReadFolder(const std::string& folderPath, std::string_view pattern, std::vector<FoundEntry>& entries)
{
    DIR* folder = opendir(folderPath.c_str());
    if (!folder) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    int fd = dirfd(folder);
    bool root = IsFilesystemRoot(fd);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* found = readdir(folder);
        if (!found) {
            error = errno;  // ENOENT when the folder was removed after it was opened
            break;
        }
        g_entriesRead.fetch_add(1, std::memory_order_relaxed);
        std::string_view name = found->d_name;
        if (root && (name == "." || name == ".."))
            continue;
        if (!FitsFindData(name) || !MatchesPattern(name, pattern))
            continue;
        FoundEntry entry;
        entry.name = name;
        if (Examine(fd, found->d_name, entry))
            entries.push_back(std::move(entry));
    }
    closedir(folder);
    if (error != 0) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    std::sort(entries.begin(), entries.end(), EntryLess);
    return true;
}

// A name without wildcards names one entry: looked up directly, with the error Windows gives
// for a missing file in an existing folder and for a missing folder.
bool LookUpName(const std::string& path, const std::string& folderPath, std::string_view name,
    std::vector<FoundEntry>& entries)
{
    if (!FitsFindData(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    FoundEntry entry;
    entry.name = name;
    if (Examine(AT_FDCWD, path.c_str(), entry)) {
        entries.push_back(std::move(entry));
        return true;
    }
    int error = errno;
    struct stat folder;
    if (error == ENOENT && stat(folderPath.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
        SetLastError(ERROR_FILE_NOT_FOUND);
    else
        SetLastError(ErrorFromErrno(error));
    return false;
}

void Deliver(const FoundEntry& entry, LPWIN32_FIND_DATAA findData)
{
    findData->dwFileAttributes = entry.attributes;
    findData->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    findData->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    std::memset(findData->cFileName, 0, sizeof findData->cFileName);
    std::memcpy(findData->cFileName, entry.name.data(), entry.name.size());
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA findData)
{
    if (!pattern || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string_view text = pattern;
    std::size_t slash = text.rfind('/');
    std::string folderPath;
    std::string_view namePattern;
    if (slash == std::string_view::npos) {
        folderPath = ".";
        namePattern = text;
    } else {
        folderPath = slash == 0 ? std::string("/") : std::string(text.substr(0, slash));
        namePattern = text.substr(slash + 1);
    }
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // "*" and "?" are legal in Linux names: a name that exists as given is that entry alone,
    // never a pattern matching its neighbours.
    auto search = std::make_unique<FindSearch>();
    const std::string path(text);
    struct stat info;
    const bool wildcards = namePattern.find_first_of("*?") != std::string_view::npos;
    bool read = !wildcards || lstat(path.c_str(), &info) == 0
        ? LookUpName(path, folderPath, namePattern, search->entries)
        : ReadFolder(folderPath, namePattern, search->entries);
    if (!read)
        return INVALID_HANDLE_VALUE;
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    Deliver(search->entries[0], findData);
    search->next = 1;
    FindSearch* handle = search.release();
    {
        std::lock_guard<std::mutex> guard(SearchesLock());
        Searches().insert(handle);
    }
    return handle;
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA findData)
{
    if (!IsLiveSearch(search)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* record = static_cast<FindSearch*>(search);
    if (record->next >= record->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Deliver(record->entries[record->next++], findData);
    return TRUE;
}

BOOL FindClose(HANDLE search)
{
    auto* record = static_cast<FindSearch*>(search);
    {
        std::lock_guard<std::mutex> guard(SearchesLock());
        if (Searches().erase(record) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete record;
    return TRUE;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

long long FolderEntriesReadForTesting()
{
    return g_entriesRead.load(std::memory_order_relaxed);
}
