// --open at start: each path through the open flow; one that cannot be opened is named on the
// standard error stream with the reason, and the paths after it still open. The manual page
// documents the options that --help prints.
#include "tests/support/app_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/msgbox_recorder.h"

#include "collection/openstage.h"
#include "res/resource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixture::PictureWindowTitles;

// What the program wrote to the standard error stream during `open`, without the notes of
// Qt's offscreen platform, which are not the program's.
template <typename Action>
std::string ProgramErrors(Action open)
{
    testing::internal::CaptureStderr();
    open();
    PumpMessages();
    std::istringstream all(testing::internal::GetCapturedStderr());
    std::string kept;
    for (std::string line; std::getline(all, line);) {
        if (line.rfind("This plugin does not support", 0) != 0)
            kept += line + "\n";
    }
    return kept;
}

using StartupOpenTest = fixture::PicturesFolderTest;

struct UnopenableCase {
    const char* given;   // as typed after --open, relative to the pictures' folder
    const char* reason;  // what the error line gives after the path
};

TEST_F(StartupOpenTest, APathThatCannotBeOpenedIsNamedWithItsReasonAndTheNextStillOpens)
{
    WriteJpeg("plain.jpg", 16, 12);
    ASSERT_EQ(symlink("nowhere.jpg", m_pictures.file("dangling.jpg").c_str()), 0);
    ASSERT_EQ(symlink("loop.jpg", m_pictures.file("loop.jpg").c_str()), 0);
    const UnopenableCase cases[] = {
        {"absent.jpg", "No such file or directory"},
        {"dangling.jpg", "No such file or directory"},
        {"plain.jpg/inner.jpg", "Not a directory"},
        {"loop.jpg", "Too many levels of symbolic links"},
        {"missing folder/", "No such file or directory"},
    };
    int next = 0;
    for (const UnopenableCase& row : cases) {
        SCOPED_TRACE(row.given);
        const std::string good = WriteJpeg("good" + std::to_string(next++) + ".jpg", 20, 10);
        const std::size_t before = g_imageWindows.size();
        const std::string errors = ProgramErrors([&] { OpenPathsAtStartup({row.given, good}); });
        EXPECT_EQ(errors, std::string("tessella: cannot open '") + row.given + "': " + row.reason + "\n");
        ASSERT_EQ(g_imageWindows.size(), before + 1);
        EXPECT_EQ(PictureWindowTitles().back(), m_folder + "/" + good.substr(good.rfind('/') + 1));
    }
}

TEST_F(StartupOpenTest, AnUnreadablePictureOrFolderIsNamedAsDenied)
{
    const std::string locked = WriteJpeg("locked.jpg", 16, 12);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(mkdir(m_pictures.file("closed").c_str(), 0), 0);
    // Anyone may look into the folder: only the picture and the inner folder are closed.
    ASSERT_EQ(chmod(m_pictures.path().c_str(), 0755), 0);
    std::string errors;
    {
        fixture::EffectivelyNobody nobody;
        ASSERT_FALSE(nobody.Failed()) << "running as root and cannot act as nobody";
        errors = ProgramErrors([] { OpenPathsAtStartup({"locked.jpg", "closed"}); });
    }
    EXPECT_EQ(errors,
        "tessella: cannot open 'locked.jpg': Permission denied\n"
        "tessella: cannot open 'closed': Permission denied\n");
    EXPECT_TRUE(g_imageWindows.empty());
    chmod(m_pictures.file("closed").c_str(), 0700);
}

TEST_F(StartupOpenTest, PathsThatOpenSayNothing)
{
    WriteJpeg("one.jpg", 16, 12);
    ASSERT_EQ(mkdir(m_pictures.file("folder").c_str(), 0755), 0);
    WriteJpeg("folder/two.jpg", 20, 10);
    WriteJpeg("folder/three.jpg", 12, 12);
    EXPECT_EQ(ProgramErrors([] { OpenPathsAtStartup({"one.jpg", "folder/"}); }), "");
    EXPECT_EQ(g_imageWindows.size(), 3u);
}

// Waits, up to ten seconds, for the condition; whether it came.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 10000 && !condition(); ++i)
        usleep(1000);
    return condition();
}

struct EarlyCase {
    const char* started;  // what the decodes were started early for
    const char* opened;   // what the program then opens
    bool takenOver;       // whether the open finds its first picture decoded already
};

// The pictures named at start-up are decoded while the program starts, and the open takes
// over what was decoded; an open of anything else ends those decodes and starts its own. The
// windows of the early ones were judged at their pictures' own size, which the open corrects.
TEST_F(StartupOpenTest, PicturesDecodedWhileStartingAreTakenOverByTheirOpen)
{
    // 3000 x 2000: an 18 MB block, judged early with a 48 MB window, shrunk to the 1024 x 768
    // screen under 7 MB. The limit holds all three with their real windows, but only one with
    // its estimate: the second must wait for the open to judge it again.
    ASSERT_EQ(mkdir(m_pictures.file("big").c_str(), 0755), 0);
    for (const char* name : {"big/p0.jpg", "big/p1.jpg", "big/p2.jpg", "other.jpg"})
        WriteJpeg(name, 3000, 2000);
    const std::string garbage = m_pictures.file("garbage");
    fixture::WriteFile(garbage, "no picture in here");
    const SIZE_T block = DibBlockBytes(3000, 2000, 24);
    const SIZE_T limit = 3 * (block + (SIZE_T{7} << 20));
    ASSERT_LT(block + COpenStage::WindowCost(3000, 2000, FALSE, CSize(3000, 2000)), limit);
    ASSERT_GT(2 * block + COpenStage::WindowCost(3000, 2000, FALSE, CSize(3000, 2000)), limit);

    const EarlyCase cases[] = {
        {"big/", "big/", true},
        {"big/p1.jpg", "big/p1.jpg", true},
        {"other.jpg", "big/", false},
    };
    fixture::WorkersGuard workers(2);
    for (const EarlyCase& row : cases) {
        SCOPED_TRACE(std::string(row.started) + " then " + row.opened);
        const SIZE_T blocksBefore = GlobalLiveBlockCount();
        const std::string first = m_pictures.file(row.started[std::strlen(row.started) - 1] == '/' ? "big/p0.jpg" : row.started);
        const std::string kept = first + ".kept";
        ASSERT_EQ(link(first.c_str(), kept.c_str()), 0);
        {
            fixture::MemoryLimitGuard guard(limit);
            fixture::MessageBoxRecorder boxes;
            StartOpeningEarly({row.started});
            ASSERT_TRUE(Eventually([&] { return GlobalLiveBlockCount() > blocksBefore; })) << "nothing decoded early";
            ASSERT_TRUE(COpenStage::IsStartedEarly());
            // The decoder holds the file it was given: a file put in the name's place now
            // is seen only by a decode started after this moment.
            ASSERT_EQ(rename(garbage.c_str(), first.c_str()), 0);
            EXPECT_EQ(ProgramErrors([&] { OpenPathsAtStartup({row.opened}); }), "");
            EXPECT_FALSE(COpenStage::IsStartedEarly());
            EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
            const std::size_t count = std::string(row.opened).back() == '/' ? 3 : 1;
            ASSERT_EQ(View()->m_dibs.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const bool replaced = PictureWindowTitles()[i] == first;
                EXPECT_EQ(View()->m_dibs[i] != nullptr, !replaced || row.takenOver) << PictureWindowTitles()[i];
            }
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
            PumpMessages();
        }
        ASSERT_EQ(rename(first.c_str(), garbage.c_str()), 0);
        ASSERT_EQ(rename(kept.c_str(), first.c_str()), 0);
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
        EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
    }
}

// The starter reads the command line before the viewer does, quietly: the same reading, and
// not a word, so that help, the version and an unknown option are said once, by the viewer.
TEST(StartupOptionsTest, AQuietReadingIsTheSameAndSaysNothing)
{
    const std::vector<std::vector<std::string>> lines = {
        {"--help"},
        {"--version"},
        {"--no-such-option"},
        {"--open", "a.jpg", "folder/"},
        {"document.tes", "--open", "--", "-dashed.jpg"},
        {},
    };
    for (const std::vector<std::string>& line : lines) {
        std::vector<std::string> words = {"tessella"};
        words.insert(words.end(), line.begin(), line.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int argc = static_cast<int>(words.size());
        SCOPED_TRACE(line.empty() ? "(nothing)" : line[0]);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const StartupOptions said = ParseStartupOptions(argc, argv.data());
        const std::string saidOut = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const StartupOptions quiet = ParseStartupOptions(argc, argv.data(), true);
        const std::string quietOut = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(quiet.exitCode, said.exitCode);
        EXPECT_EQ(quiet.openPaths, said.openPaths);
        EXPECT_EQ(quiet.frameworkArgs, said.frameworkArgs);
        EXPECT_EQ(quietOut, "");
        EXPECT_EQ(saidOut.empty(), said.exitCode < 0);
    }
}

// The options that --help prints: its lines that start with one.
std::set<std::string> HelpOptions()
{
    char program[] = "tessella";
    char help[] = "--help";
    char* argv[] = {program, help, nullptr};
    testing::internal::CaptureStdout();
    const StartupOptions options = ParseStartupOptions(2, argv);
    std::fflush(stdout);
    std::istringstream text(testing::internal::GetCapturedStdout());
    EXPECT_EQ(options.exitCode, 0);
    std::set<std::string> names;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("  --", 0) == 0)
            names.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The option that heads each item (the line after .TP) of the page's OPTIONS section, with
// roff's escaped dashes read as dashes.
std::set<std::string> ManualPageOptions(const std::string& path)
{
    std::ifstream page(path);
    EXPECT_TRUE(page) << "cannot read " << path;
    std::set<std::string> names;
    bool inOptions = false;
    bool itemHead = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line == ".SH OPTIONS";
            itemHead = false;
        } else if (inOptions && line == ".TP") {
            itemHead = true;
        } else if (itemHead) {
            std::string plain;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-'))
                    plain += line[i];
            }
            const std::size_t start = plain.find("--");
            if (start != std::string::npos)
                names.insert(plain.substr(start, plain.find_first_of(" \"", start) - start));
            itemHead = false;
        }
    }
    return names;
}

TEST(StartupHelpTest, TheManualPageListsTheOptionsThatHelpPrints)
{
    const std::set<std::string> help = HelpOptions();
    ASSERT_TRUE(help.count("--open")) << "--help lists no --open";
    EXPECT_EQ(ManualPageOptions(MANUAL_PAGE), help);
}

}  // namespace
