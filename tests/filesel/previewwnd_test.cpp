// The preview pane's picture: which names it decodes, and that it owns exactly one block.
#include "filesel/previewwnd.h"

#include "platform/system/memory.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Runs each test with a temporary folder as the working directory, so the bare names given to
// SetFile lead to the files Write puts there.
class PreviewPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char here[4096] = {};
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_home = here;
        ASSERT_EQ(chdir(m_folder.path().c_str()), 0);
    }
    // The working directory belongs to the whole process, so it must be put back for later tests,
    // and before m_folder is destroyed.
    void TearDown() override { ASSERT_EQ(chdir(m_home.c_str()), 0); }

    // Puts a real 12 x 8 JPEG under whatever name is given, so a.gif and notes.txt also hold a
    // decodable picture and only the name can make the pane pass them over.
    void Write(const std::string& name, fixture::Kind kind = fixture::Kind::Color)
    {
        fixture::JpegSpec recipe;
        recipe.width = 12;
        recipe.height = 8;
        recipe.kind = kind;
        fixture::WriteFile(m_folder.file(name), fixture::EncodeJpeg(recipe));
    }

    fixture::TempDir m_folder;
    std::string m_home;
};

TEST_F(PreviewPaneTest, DecodesOnlyNamesWithAJpegEnding)
{
    struct Case {
        const char* name;
        bool decoded;
    };
    const Case cases[] = {{"PHOTO.JPG", true}, {"a.jpeg", true}, {"a.JPEG", true}, {"b.Jpg", true}, {".jpg", true},
        {"a.jpe", false}, {"a.gif", false}, {"jpg", false}, {"a.jpg.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name);
        // A new pane for each name, so a picture left from the case before cannot pass for a
        // decoded one.
        CPreviewWnd pane;
        pane.SetFile(c.name);
        EXPECT_EQ(pane.GetDib() != nullptr, c.decoded);
    }
}

TEST_F(PreviewPaneTest, KeepsItsPictureForOtherNamesAndEmptiesOnAFailedDecode)
{
    Write("a.jpg");
    Write("b.jpg");
    Write("notes.txt");
    fixture::WriteFile(m_folder.file("broken.jpg"), std::string("not a picture"));
    Write("grey.jpg", fixture::Kind::Gray);
    fixture::MessageBoxRecorder boxes;
    // Counted before the pane exists, so the checks below measure just the blocks it holds.
    const SIZE_T before = GlobalLiveBlockCount();
    {
        CPreviewWnd pane;
        pane.SetFile("a.jpg");
        PackedDib first = pane.GetDib();
        ASSERT_NE(first, nullptr);
        pane.SetFile("notes.txt");
        EXPECT_EQ(pane.GetDib(), first) << "a name that is not a JPEG name changes nothing";
        pane.SetFile("b.jpg");
        ASSERT_NE(pane.GetDib(), nullptr);
        EXPECT_EQ(GlobalLiveBlockCount(), before + 1) << "the replaced block is released";
        pane.SetFile("broken.jpg");
        EXPECT_EQ(pane.GetDib(), nullptr);
        EXPECT_EQ(GlobalLiveBlockCount(), before);
        // Loads a picture again first, so the grey failure has one to drop.
        pane.SetFile("a.jpg");
        pane.SetFile("grey.jpg");
        EXPECT_EQ(pane.GetDib(), nullptr);
        // The recorder has run since before the first SetFile, so a single box also shows that
        // broken.jpg failed silently.
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "We do not support non-RGB color spaces");
        pane.SetFile("missing.jpg");
        EXPECT_EQ(pane.GetDib(), nullptr);
        pane.SetFile("b.jpg");
        EXPECT_EQ(GlobalLockCount(pane.GetDib()), 0u);
    }
    EXPECT_EQ(GlobalLiveBlockCount(), before) << "the pane releases its block when it goes";
}

}  // namespace
