/*
 * Checks the Win32-style folder search (FindFirstFileA, FindNextFileA, FindClose) against real
 * entries on a Linux filesystem: plain files, folders, links, a FIFO and a socket. FindAll runs
 * one search from the first call to the close and copies what it delivered into a SearchResult,
 * which the tests compare by name, order, attributes, size and the error that ended it. The tests
 * that need the raw calls, for split sizes, null patterns or calls on a finished search, make them
 * directly. Errors travel through the last-error value, so it is read straight after the call it
 * belongs to.
 */
#include "platform/system/files.h"

#include "tests/support/jpeg_writer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One entry copied out of WIN32_FIND_DATAA, because the next FindNextFileA call writes over that
// structure.
struct Found {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
};

// When opened is false, error comes from FindFirstFileA and entries is empty; when it is true,
// entries holds at least the entry that first call delivered.
struct SearchResult {
    bool opened = false;
    DWORD error = 0;  // after the failed first call, or after the call that ended the search
    std::vector<Found> entries;
};

// Turns the fixed name array into a string and joins the two halves of the size.
Found FromFindData(const WIN32_FIND_DATAA& data)
{
    // The bounded length keeps an unterminated name from being read past the array; it then equals
    // the array's size and fails the check below.
    std::size_t length = strnlen(data.cFileName, sizeof data.cFileName);
    EXPECT_LT(length, sizeof data.cFileName) << "name not terminated";
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 1 and low 123 give 4294967296 + 123 = 4294967419.
    return {std::string(data.cFileName, length), data.dwFileAttributes,
        (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// Runs a whole search and closes it, keeping the entries in the order they were delivered so that
// tests can check the order too.
SearchResult FindAll(const std::string& pattern)
{
    SearchResult result;
    WIN32_FIND_DATAA data;
    // Cleared so that an error left by an earlier call cannot pass for this search's own.
    SetLastError(0);
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        result.error = GetLastError();
        return result;
    }
    result.opened = true;
    // The first call has already filled in an entry, so it is stored before the next one is asked
    // for.
    do {
        result.entries.push_back(FromFindData(data));
        // Bounds a search that keeps delivering entries, so the test fails instead of running on
        // until memory is gone.
        if (result.entries.size() > 100000) {
            ADD_FAILURE() << "search does not end";
            break;
        }
    } while (FindNextFileA(search, &data));
    // Read before FindClose, which could replace the error that ended the search.
    result.error = GetLastError();
    EXPECT_EQ(FindClose(search), TRUE);
    return result;
}

// Keeps the delivery order, so comparing the result with a list checks order and duplicates as
// well as membership.
std::vector<std::string> Names(const SearchResult& result)
{
    std::vector<std::string> names;
    for (const Found& entry : result.entries)
        names.push_back(entry.name);
    return names;
}

// A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
// failed but runs on.
void MakeFolder(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// The target is stored as text and not looked up, so it may be missing or name a link made later.
// A relative target is resolved from the folder that holds the link.
void MakeLink(const std::string& target, const std::string& path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Binding a Unix socket creates its entry in the filesystem, and that entry stays after the
// descriptor is closed.
void MakeSocket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes the terminating zero along with the path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// Folds ASCII letters only and leaves other bytes as they are, whatever the locale: "b.txt"
// becomes "B.TXT" and "_under" becomes "_UNDER".
std::string FoldedUpper(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return text;
}

TEST(FolderSearch, DeliversEntriesInNameOrderWithoutRegardToCase)
{
    fixture::TempDir dir;
    // Written in order, so a filesystem that hands back creation order (or its reverse)
    // cannot pass by luck.
    const std::vector<std::string> files = {"10.jpg", "9.jpg", "A.JPG", "a.jpg", "B.jpg", "b.txt",
        "Zeta", "_under", "~tilde"};
    // Each size is the file's place in the list plus one, from 1 byte for "10.jpg" to 9 for
    // "~tilde", so a size delivered with the wrong name shows up.
    for (std::size_t i = 0; i < files.size(); ++i)
        fixture::WriteFile(dir.file(files[i]), std::string(i + 1, 'x'));
    // Made last but expected before "Zeta", so the order of creation differs from the order
    // wanted.
    MakeFolder(dir.file("sub"));

    SearchResult result = FindAll(dir.path() + "/*.*");
    ASSERT_TRUE(result.opened) << result.error;
    EXPECT_EQ(result.error, ERROR_NO_MORE_FILES);
    // Letters fold to upper case, so "_" and "~" follow "Z"; a name that differs only in
    // case follows the one with the smaller bytes.
    EXPECT_EQ(Names(result), (std::vector<std::string>{".", "..", "10.jpg", "9.jpg", "A.JPG", "a.jpg",
                                 "B.jpg", "b.txt", "sub", "Zeta", "_under", "~tilde"}));

    for (const Found& entry : result.entries) {
        auto file = std::find(files.begin(), files.end(), entry.name);
        // Names that are not in the list of files are ".", ".." and "sub", which must all be plain
        // folders.
        if (file == files.end()) {
            EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_DIRECTORY) << entry.name;
        } else {
            EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_NORMAL) << entry.name;
            EXPECT_EQ(entry.size, static_cast<std::uint64_t>(file - files.begin() + 1)) << entry.name;
        }
    }
}

TEST(FolderSearch, NamePatternsMatchAsOnWindows)
{
    fixture::TempDir dir;
    for (const char* name : {"a.jpg", "B.JPG", "c.jpeg", "noext", "two.dots.jpg", "x.jpg.txt"})
        fixture::WriteFile(dir.file(name), std::string("data"));
    MakeFolder(dir.file("sub"));

    const std::vector<std::string> everything = {".", "..", "a.jpg", "B.JPG", "c.jpeg", "noext", "sub",
        "two.dots.jpg", "x.jpg.txt"};
    struct Case {
        const char* pattern;
        std::vector<std::string> names;  // empty: the search finds nothing
    };
    // A "?" stands for exactly one character, so "?.jpg" leaves out "two.dots.jpg". "*.jpg" must
    // match to the end of the name and so leaves out "x.jpg.txt", while the last star of "*.jp*"
    // takes in its "g.txt". In "n*.*" the ".*" also matches a name that has no dot.
    const Case cases[] = {
        {"*.*", everything},  // names without a dot included
        {"*", everything},
        {"*.jpg", {"a.jpg", "B.JPG", "two.dots.jpg"}},
        {"*.JPG", {"a.jpg", "B.JPG", "two.dots.jpg"}},
        {"n*.*", {"noext"}},
        {"?.jpg", {"a.jpg", "B.JPG"}},
        {"*.jp*", {"a.jpg", "B.JPG", "c.jpeg", "two.dots.jpg", "x.jpg.txt"}},
        {"*.jpeg", {"c.jpeg"}},
        {"*.gif", {}},
        {"noext", {"noext"}},  // a plain name is looked up as it stands
        {"b.jpg", {}},         // and names are case-sensitive on Linux
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SearchResult result = FindAll(dir.path() + "/" + c.pattern);
        EXPECT_EQ(result.opened, !c.names.empty());
        // A pattern that matches nothing fails at the first call, while one that matches runs
        // until the entries are used up.
        EXPECT_EQ(result.error, c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES);
        EXPECT_EQ(Names(result), c.names);
    }
}

// "*" and "?" are legal in Linux names: a name that exists as given is that entry alone; a
// name that does not is still a pattern, and the folder's listings keep working.
TEST(FolderSearch, NameThatExistsAsGivenIsThatEntryAlone)
{
    fixture::TempDir dir;
    // The sizes all differ, so they tell whose data was delivered: a search for "a?.jpg" that
    // reported 22 bytes would have examined "a1.jpg".
    const std::map<std::string, std::size_t> sizes = {
        {"a?.jpg", 11}, {"a1.jpg", 22}, {"b*.jpg", 33}, {"bx.jpg", 44}, {"c.jpg", 55}};
    for (const auto& [name, size] : sizes)
        fixture::WriteFile(dir.file(name), std::string(size, 'x'));

    struct Case {
        const char* name;
        std::vector<std::string> names;
    };
    // "a1.jpg" comes before "a?.jpg" because the byte of "1" is smaller than that of "?". "c?.jpg"
    // finds nothing, as "c.jpg" has no character between the "c" and the dot.
    const Case cases[] = {
        {"a?.jpg", {"a?.jpg"}},
        {"b*.jpg", {"b*.jpg"}},
        {"a*.jpg", {"a1.jpg", "a?.jpg"}},  // no such name: a pattern
        {"?x.jpg", {"bx.jpg"}},
        {"*.jpg", {"a1.jpg", "a?.jpg", "b*.jpg", "bx.jpg", "c.jpg"}},
        {"*.*", {".", "..", "a1.jpg", "a?.jpg", "b*.jpg", "bx.jpg", "c.jpg"}},
        {"c?.jpg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchResult result = FindAll(dir.path() + "/" + c.name);
        EXPECT_EQ(Names(result), c.names);
        for (const Found& entry : result.entries) {
            // "." and ".." come with "*.*" but have no size in the map.
            if (sizes.count(entry.name)) {
                EXPECT_EQ(entry.size, sizes.at(entry.name)) << entry.name;
            }
        }
    }
}

TEST(FolderSearch, LinksAndSpecialFilesAreExaminedWithoutBeingOpened)
{
    fixture::TempDir dir;
    MakeFolder(dir.file("folder"));
    fixture::WriteFile(dir.file("file"), std::string(1234, 'f'));
    fixture::WriteFile(dir.file("readonly"), std::string(7, 'r'));
    // Without any write permission the entry is expected as READONLY in place of NORMAL, not as
    // both.
    ASSERT_EQ(chmod(dir.file("readonly").c_str(), 0444), 0);
    MakeLink("folder", dir.file("link-to-folder"));
    MakeLink(dir.file("folder"), dir.file("absolute-link-to-folder"));
    MakeLink("link-to-folder", dir.file("link-to-link-to-folder"));
    MakeLink("file", dir.file("link-to-file"));
    MakeLink("missing", dir.file("dangling"));
    // These two links point at each other and "self" at itself, so following them never reaches a
    // file; like the dangling link they must still be listed, as normal entries of size 0.
    MakeLink("loop-b", dir.file("loop-a"));
    MakeLink("loop-a", dir.file("loop-b"));
    MakeLink("self", dir.file("self"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    MakeSocket(dir.file("socket"));

    struct Expected {
        DWORD attributes;
        std::uint64_t size;
    };
    const std::map<std::string, Expected> expected = {
        {".", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"..", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"folder", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"file", {FILE_ATTRIBUTE_NORMAL, 1234}},
        {"readonly", {FILE_ATTRIBUTE_READONLY, 7}},
        {"link-to-folder", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"absolute-link-to-folder", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"link-to-link-to-folder", {FILE_ATTRIBUTE_DIRECTORY, 0}},
        {"link-to-file", {FILE_ATTRIBUTE_NORMAL, 1234}},  // the size of what it points to
        {"dangling", {FILE_ATTRIBUTE_NORMAL, 0}},
        {"loop-a", {FILE_ATTRIBUTE_NORMAL, 0}},
        {"loop-b", {FILE_ATTRIBUTE_NORMAL, 0}},
        {"self", {FILE_ATTRIBUTE_NORMAL, 0}},
        {"fifo", {FILE_ATTRIBUTE_NORMAL, 0}},
        {"socket", {FILE_ATTRIBUTE_NORMAL, 0}},
    };

    // A search that opened the FIFO would wait here for a writer that never comes.
    SearchResult result = FindAll(dir.path() + "/*.*");
    ASSERT_TRUE(result.opened) << result.error;
    // Equal counts alone would let an unexpected name stand in for a missing one, so each name is
    // also looked up in the map.
    ASSERT_EQ(result.entries.size(), expected.size());
    for (const Found& entry : result.entries) {
        SCOPED_TRACE(entry.name);
        auto it = expected.find(entry.name);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(entry.attributes, it->second.attributes);
        EXPECT_EQ(entry.size, it->second.size);
    }
}

TEST(FolderSearch, NamesComeBackByteForByte)
{
    fixture::TempDir dir;
    std::vector<std::string> names = {
        "with space.jpg",
        "several.dots.in.the.name.jpg",
        "new\nline.jpg",
        "quote\"d 'name'.jpg",
        "not \xff\xfe\x80 utf-8.jpg",
        "back\\slash.jpg",
        "tab\tand\rreturn",
        "*star?.jpg",
        " leading space",
        std::string(NAME_MAX, 'n'),  // the longest name Linux allows
    };
    for (const std::string& name : names)
        fixture::WriteFile(dir.file(name), name);

    SearchResult result = FindAll(dir.path() + "/*.*");
    ASSERT_TRUE(result.opened) << result.error;
    std::vector<std::string> found;
    for (const Found& entry : result.entries) {
        if (entry.name == "." || entry.name == "..")
            continue;
        found.push_back(entry.name);
        EXPECT_EQ(entry.size, entry.name.size()) << entry.name;  // each file holds its own name
    }
    // This test is about bytes, not order, so both lists are sorted the same way before comparing.
    // Sorting also settles which name names[0] is below: " leading space", since a space is the
    // smallest first byte here.
    std::sort(names.begin(), names.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);

    // Each name also finds its own file when looked up alone.
    for (const std::string& name : {names[0], std::string(NAME_MAX, 'n'), std::string("not \xff\xfe\x80 utf-8.jpg")}) {
        SearchResult alone = FindAll(dir.file(name));
        ASSERT_EQ(alone.entries.size(), 1u) << name;
        EXPECT_EQ(alone.entries[0].name, name);
    }
}

TEST(FolderSearch, RootFolderIsTheEmptyFolderAndHasNoDotEntries)
{
    // The live root folder is the fixture, so the expected count is taken from readdir right
    // afterwards; an entry added or removed in between would make the two differ.
    SearchResult result = FindAll("/*.*");
    ASSERT_TRUE(result.opened) << result.error;

    std::size_t expectedCount = 0;
    DIR* root = opendir("/");
    ASSERT_NE(root, nullptr);
    while (const dirent* entry = readdir(root)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++expectedCount;
    }
    closedir(root);
    EXPECT_EQ(result.entries.size(), expectedCount);

    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        const Found& entry = result.entries[i];
        EXPECT_NE(entry.name, ".");
        EXPECT_NE(entry.name, "..");
        // stat follows links, so a link in the root that leads to a folder counts as a folder, as
        // the search is expected to report it. An entry that stat cannot reach counts as no
        // folder.
        struct stat info;
        bool isFolder = stat(("/" + entry.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isFolder) << entry.name;
        if (i > 0) {
            // Equal is allowed, because two names that differ only in case fold to the same text.
            EXPECT_LE(FoldedUpper(result.entries[i - 1].name), FoldedUpper(entry.name));
        }
    }
}

TEST(FolderSearch, PlainNameIsFoundInTheCurrentFolder)
{
    fixture::TempDir dir;
    fixture::WriteFile(dir.file("beach.jpg"), std::string(52311, 'b'));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The current folder belongs to the whole process, so all three searches run first and the old
    // folder is restored before any check on their results can end the test early.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    SearchResult alone = FindAll("beach.jpg");
    SearchResult missing = FindAll("other.jpg");
    SearchResult all = FindAll("*.*");
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_EQ(alone.entries.size(), 1u);
    EXPECT_EQ(alone.entries[0].name, "beach.jpg");
    EXPECT_EQ(alone.entries[0].size, 52311u);
    EXPECT_EQ(alone.entries[0].attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Names(all), (std::vector<std::string>{".", "..", "beach.jpg"}));
}

TEST(FolderSearch, FolderThatCannotBeSearchedGivesInvalidHandle)
{
    fixture::TempDir dir;
    fixture::WriteFile(dir.file("file"), std::string("data"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    MakeFolder(dir.file("empty"));
    struct Case {
        std::string pattern;
        DWORD error;
    };
    // The two errors tell the failures apart: a folder part that is missing or is not a folder
    // gives ERROR_PATH_NOT_FOUND, while an existing folder with nothing to match gives
    // ERROR_FILE_NOT_FOUND. The "." and ".." of the empty folder do not match "*.jpg".
    const Case cases[] = {
        {dir.file("missing") + "/*.*", ERROR_PATH_NOT_FOUND},
        {dir.file("missing") + "/name.jpg", ERROR_PATH_NOT_FOUND},
        {dir.file("file") + "/*.*", ERROR_PATH_NOT_FOUND},
        {dir.file("fifo") + "/*.*", ERROR_PATH_NOT_FOUND},  // refused, not waited on
        {dir.file("empty") + "/*.jpg", ERROR_FILE_NOT_FOUND},
        {dir.file("empty") + "/name.jpg", ERROR_FILE_NOT_FOUND},
        {dir.file("empty") + "/", ERROR_FILE_NOT_FOUND},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SearchResult result = FindAll(c.pattern);
        EXPECT_FALSE(result.opened);
        EXPECT_EQ(result.error, c.error);
    }

    // Called directly, since FindAll takes a std::string and that cannot carry a null pattern.
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The error a search of the folder gives, or 0 when the search opened.
DWORD SearchError(const std::string& folder)
{
    // Answers by return value without any gtest check, because the test below also calls it in a
    // forked child, whose recorded failures the parent would not see.
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "/*.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError();
    FindClose(search);
    return 0;
}

TEST(FolderSearch, UnreadableFolderIsRefused)
{
    fixture::TempDir dir;
    std::string locked = dir.file("locked");
    MakeFolder(locked);
    fixture::WriteFile(locked + "/inside.jpg", std::string("data"));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    DWORD error = 0;
    if (geteuid() != 0) {
        error = SearchError(locked);
    } else {
        // Root reads every folder whatever its mode, so the search runs in a child that has
        // given up root for the unprivileged "nobody".
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        // The child answers through its exit status: 254 means it could not give up root, 253 an
        // error too large to pass on, and anything else is the search's error itself.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, because once setuid has given up root the process may no
            // longer change its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(254);
            DWORD childError = SearchError(locked);
            // An exit status keeps only 8 bits, so an error of 261 would arrive as 5 if it were
            // not replaced by 253. _exit ends the child at once, without destructors or exit
            // handlers, so it neither cleans up the parent's folder nor runs the remaining tests.
            _exit(childError > 250 ? 253 : static_cast<int>(childError));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 254) {
            chmod(locked.c_str(), 0755);
            GTEST_SKIP() << "running as root and cannot give it up: root reads every folder";
        }
        error = static_cast<DWORD>(WEXITSTATUS(status));
    }
    // The permissions come back before the result is checked, since an unprivileged user could not
    // list or empty the folder with mode 0.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(FolderSearch, SizesBeyondFourGibibytesAreSplitIntoHighAndLow)
{
    fixture::TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t size;
        DWORD high;
        DWORD low;
    };
    // The high half counts whole 4 GiB: 5 GiB + 123 is one of them with 1 GiB + 123 left over, and
    // 12 GiB + 1 is three with 1 left over. The constants are built in 64 bits because 5 << 30
    // does not fit an int.
    const Case cases[] = {
        {"empty", 0, 0, 0},
        {"just-under-4g", 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        {"exactly-4g", std::uint64_t{1} << 32, 1, 0},
        {"over-5g", (std::uint64_t{5} << 30) + 123, 1, (1u << 30) + 123},
        {"over-12g", (std::uint64_t{12} << 30) + 1, 3, 1},
    };
    for (const Case& c : cases) {
        int fd = open(dir.file(c.name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The result is kept until the descriptor is closed, so a skip does not leave it open. One
        // size the filesystem refuses skips the whole test.
        int truncated = ftruncate(fd, static_cast<off_t>(c.size));  // sparse: no disk used
        close(fd);
        if (truncated != 0)
            GTEST_SKIP() << "the temporary filesystem cannot hold a file of " << c.size << " bytes";
    }

    SearchResult all = FindAll(dir.path() + "/*.*");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking a name up alone checks the raw halves; the listing further down checks that the
        // same file has the same joined size when found by pattern.
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(dir.file(c.name).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.nFileSizeHigh, c.high);
        EXPECT_EQ(data.nFileSizeLow, c.low);
        FindClose(search);

        auto listed = std::find_if(all.entries.begin(), all.entries.end(),
            [&](const Found& entry) { return entry.name == c.name; });
        ASSERT_NE(listed, all.entries.end());
        EXPECT_EQ(listed->size, c.size);
    }
}

TEST(FolderSearch, EndedOrClosedSearchRefusesFurtherCalls)
{
    fixture::TempDir dir;
    fixture::WriteFile(dir.file("only.jpg"), std::string("data"));

    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir.path() + "/*.jpg").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "only.jpg");
    // Asked twice, because the end of a search must stay the end. The error is cleared each time
    // so that the second answer cannot be left over from the first.
    for (int call = 0; call < 2; ++call) {
        SetLastError(0);
        EXPECT_EQ(FindNextFileA(search, &data), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    }
    EXPECT_STREQ(data.cFileName, "only.jpg");  // left as the last entry delivered

    EXPECT_EQ(FindClose(search), TRUE);
    // A handle can be closed once; after that both closing and reading on must fail with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(FindClose(search), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindNextFileA(search, &data), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindClose(INVALID_HANDLE_VALUE), FALSE);
    EXPECT_EQ(FindNextFileA(INVALID_HANDLE_VALUE, &data), FALSE);
}

}  // namespace
