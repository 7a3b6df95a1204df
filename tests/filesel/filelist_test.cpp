/*
 * Runs CFileList against real folders on disk: a list is built from a folder path, ReadDirectory
 * fills it, and GetFiles gives the paths, which are compared as std::string. The order of calls
 * matters, since the files are looked up at ReadDirectory and not when the list is built. Apart
 * from the root folder test, which reads the machine's own root, the tests work in a temporary
 * folder of their own and share nothing.
 */
#include "filesel/filelist.h"

#include "tests/support/jpeg_writer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Strings(const std::vector<CString>& list)
{
    std::vector<std::string> strings;
    for (const CString& entry : list)
        strings.push_back(entry.str());
    return strings;
}

// Uses a new CFileList for each call, so no earlier read can colour the result. A folder that
// can't be read shows up here only as an empty list.
std::vector<std::string> ListFolder(const std::string& folder)
{
    CFileList list(folder.c_str());
    list.ReadDirectory();
    return Strings(list.GetFiles());
}

TEST(FileList, ListsEveryFileButNoFolderInNameOrderWithFullPaths)
{
    fixture::TempDir dir;
    // The folder's own name has a space and bytes that are not UTF-8; it must come through.
    const std::string folder = dir.file("my \xe9t\xe9 photos");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* name : {"b.txt", "A.JPG", "a.jpg", "noext", ".hidden", "two.dots.jpeg", "with space.jpg"})
        fixture::WriteFile(folder + "/" + name, std::string("data"));
    fixture::WriteFile(folder + "/ro.jpg", std::string("data"));
    ASSERT_EQ(chmod((folder + "/ro.jpg").c_str(), 0444), 0);
    // Folders, however named, and links to folders are left out; other links and a FIFO stay.
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/Folder.jpg").c_str(), 0755), 0);
    fixture::WriteFile(folder + "/sub/deeper.jpg", std::string("data"));
    ASSERT_EQ(symlink("sub", (folder + "/link-to-sub.jpg").c_str()), 0);
    // Following this link fails, so it can't be known to lead to a folder and counts as a file.
    ASSERT_EQ(symlink("missing", (folder + "/dangling.jpg").c_str()), 0);
    // Opening a FIFO for reading waits for a writer, so a listing that opened its entries would
    // hang here.
    ASSERT_EQ(mkfifo((folder + "/pipe.jpg").c_str(), 0644), 0);

    // The order is by byte value: '.' is 0x2E, 'A' is 0x41 and 'a' is 0x61, so .hidden comes first
    // and A.JPG goes before a.jpg. The files were created in another order.
    std::vector<std::string> expected;
    for (const char* name : {".hidden", "A.JPG", "a.jpg", "b.txt", "dangling.jpg", "noext", "pipe.jpg", "ro.jpg",
             "two.dots.jpeg", "with space.jpg"})
        expected.push_back(folder + "/" + name);
    EXPECT_EQ(ListFolder(folder), expected);
}

TEST(FileList, FolderWithoutFilesGivesAnEmptyList)
{
    fixture::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("only-folders").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("only-folders/one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("only-folders/two.jpg").c_str(), 0755), 0);
    fixture::WriteFile(dir.file("not-a-folder"), std::string("data"));

    for (const std::string& folder : {dir.file("only-folders"), dir.file("missing"), dir.file("not-a-folder")}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(ListFolder(folder).empty());
    }
}

TEST(FileList, RootFolderIsTheEmptyFolder)
{
    // Counts with stat, which follows links, so a link to a folder is left out and a dangling one
    // is counted, as in the first test. "." and ".." drop out as folders.
    std::size_t expectedCount = 0;
    DIR* root = opendir("/");
    ASSERT_NE(root, nullptr);
    while (const dirent* entry = readdir(root)) {
        struct stat info;
        std::string path = std::string("/") + entry->d_name;
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            ++expectedCount;
    }
    closedir(root);
    // With no file in the root, an empty list would pass the checks below without proving
    // anything.
    if (expectedCount == 0)
        GTEST_SKIP() << "the root folder holds no file on this machine";

    std::vector<std::string> files = ListFolder("");
    EXPECT_EQ(files.size(), expectedCount);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(path[0], '/');
        EXPECT_EQ(path.find("//"), std::string::npos);
        EXPECT_EQ(path.find('/', 1), std::string::npos);
        struct stat info;
        EXPECT_FALSE(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    }
}

TEST(FileList, GetFilesHandsOutIndependentCopies)
{
    fixture::TempDir dir;
    for (const char* name : {"one.jpg", "two.jpg"})
        fixture::WriteFile(dir.file(name), std::string("data"));
    const std::vector<std::string> expected = {dir.file("one.jpg"), dir.file("two.jpg")};

    std::string folder = dir.path();
    auto list = std::make_unique<CFileList>(CString(folder.c_str()));
    // The new text has the same length, so it overwrites the characters in place; a list that had
    // kept only the pointer would now look for a folder named "xxx...".
    folder.assign(folder.size(), 'x');  // the object keeps its own copy of the folder
    list->ReadDirectory();

    std::vector<CString> first = list->GetFiles();
    std::vector<CString> second = list->GetFiles();
    EXPECT_EQ(Strings(first), expected);
    EXPECT_EQ(Strings(second), expected);
    first[0] = "changed";
    first.push_back("added");
    EXPECT_EQ(Strings(list->GetFiles()), expected);
    EXPECT_EQ(Strings(second), expected);

    list.reset();  // a copy outlives the object
    EXPECT_EQ(Strings(second), expected);

    CFileList other(dir.path().c_str());
    other.ReadDirectory();
    EXPECT_EQ(Strings(other.GetFiles()), expected);
}

TEST(FileList, ReadingAgainListsTheFolderAsItIsNow)
{
    fixture::TempDir dir;
    for (const char* name : {"one.jpg", "two.jpg"})
        fixture::WriteFile(dir.file(name), std::string("data"));
    CFileList list(dir.path().c_str());
    list.ReadDirectory();
    ASSERT_EQ(Strings(list.GetFiles()), (std::vector<std::string>{dir.file("one.jpg"), dir.file("two.jpg")}));

    // A second read must not list a file twice.
    ASSERT_EQ(unlink(dir.file("one.jpg").c_str()), 0);
    // Created last but listed first, because 'h' sorts before 'w'. One file went and one came, so
    // the count stays at two and only the names show the new read.
    fixture::WriteFile(dir.file("three.jpg"), std::string("data"));
    list.ReadDirectory();
    EXPECT_EQ(Strings(list.GetFiles()), (std::vector<std::string>{dir.file("three.jpg"), dir.file("two.jpg")}));

    ASSERT_EQ(unlink(dir.file("two.jpg").c_str()), 0);
    ASSERT_EQ(unlink(dir.file("three.jpg").c_str()), 0);
    // rmdir takes only an empty folder, hence the two unlinks before it. The list still holds two
    // paths at this point, and the failed read must drop them.
    ASSERT_EQ(rmdir(dir.path().c_str()), 0);  // the folder vanished
    list.ReadDirectory();
    EXPECT_TRUE(list.GetFiles().empty());
}

}  // namespace
