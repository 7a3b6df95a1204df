// Full path names: a name resolved against the current folder by its text alone.
#include "platform/system/files.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Checks that GetFullPathNameA makes a name absolute by its text alone, with dot steps and doubled
// slashes folded away, and checks the length it returns and what it does with a short buffer.
std::string CurrentFolder()
{
    char folder[4096] = {};
    return getcwd(folder, sizeof folder) ? folder : "";
}

TEST(FullPathTest, ResolvesAgainstTheCurrentFolderWithoutDotSteps)
{
    const std::string here = CurrentFolder();
    ASSERT_FALSE(here.empty());
    // For a folder directly under the root, such as /work, this is empty, and "../b.jpg" is then
    // expected as "/b.jpg".
    const std::string parent = here.substr(0, here.rfind('/'));
    struct Case {
        std::string name, path;
    };
    const Case cases[] = {
        {"a.jpg", here + "/a.jpg"},
        {"./x/../my photo.jpg", here + "/my photo.jpg"},
        {"../b.jpg", (parent.empty() ? "" : parent) + "/b.jpg"},
        {"/tmp//a/./b.jpg", "/tmp/a/b.jpg"},
        {"/../..", "/"},
        {"caf\xe9.jpg", here + "/caf\xe9.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[4096];
        LPSTR name = nullptr;
        const DWORD length = GetFullPathNameA(c.name.c_str(), sizeof buffer, buffer, &name);
        EXPECT_EQ(length, c.path.size());
        EXPECT_EQ(std::string(buffer), c.path);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.path.substr(c.path.rfind('/') + 1));
    }
}

TEST(FullPathTest, ABufferTooSmallGetsTheSizeNeeded)
{
    char buffer[8] = "unused";
    // The path has 16 characters; a failed call counts the terminating null too, hence 17, while a
    // successful one returns the length without it.
    EXPECT_EQ(GetFullPathNameA("/tmp/picture.jpg", sizeof buffer, buffer, nullptr), 17u);
    EXPECT_STREQ(buffer, "unused");
    EXPECT_EQ(GetFullPathNameA("", sizeof buffer, buffer, nullptr), 0u);
}

}  // namespace
