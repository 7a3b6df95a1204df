// Opening a folder while decoders go wrong: a picture whose decoder crashes, loops, allocates
// without end or is killed from outside is not shown, silently, and every other picture is.
#include "collection/openstage.h"
#include "decoder/channel.h"
#include "image/confined.h"
#include "res/resource.h"
#include "tests/support/app_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <thread>

namespace {

using fixture::MemoryLimitGuard;
using fixture::WorkersGuard;

class ConfinedOpenTest : public fixture::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        SetJpegSandboxForTesting(1);
        SetJpegDecoderProgram(TESSELLA_TEST_FAULTY_DECODER);
        ASSERT_TRUE(JpegDecodesConfined());
    }
    void TearDown() override
    {
        SetJpegDecodeAllowanceForTesting(10000, 1000);
        SetJpegDecoderProgram(TESSELLA_TEST_DECODER);
        SetJpegSandboxForTesting(-1);
        AppTest::TearDown();
    }

    // A picture of the folder, or one that names the fault the test decoder commits on it.
    std::string WritePicture(const std::string& name, const char* fault = nullptr)
    {
        const std::string path = WriteJpeg(name, 64, 48);
        if (fault) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            std::vector<std::uint8_t> bytes(1 << 16);
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
            const std::string text = std::string("tessella-test:") + fault;
            fixture::WriteFile(path, fixture::WithApp1(bytes, std::vector<std::uint8_t>(text.begin(), text.end())));
        }
        return path;
    }

    // Which pictures of the open have a block, in window order.
    std::string Shown()
    {
        std::string shown;
        for (PackedDib dib : View()->m_dibs)
            shown += dib ? 'P' : '-';
        return shown;
    }
};

TEST_F(ConfinedOpenTest, EachFaultLosesOnlyItsOwnPictureWithoutAWord)
{
    SetJpegDecodeAllowanceForTesting(1500, 0);
    const std::string first = WritePicture("0.jpg");
    WritePicture("1.jpg", "crash");
    WritePicture("2.jpg");
    WritePicture("3.jpg", "loop");
    WritePicture("4.jpg");
    // Under a sanitizer nothing but time would bound the allocation (no address-space limit
    // beside its shadow memory): there the picture is one more that fails another way.
    WritePicture("5.jpg", decoder_channel::kSanitized ? "crash" : "allocate");
    WritePicture("6.jpg");
    WritePicture("7.jpg", "loop-with-block");
    for (int workers : {0, 2}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        WorkersGuard guard(workers);
        fixture::MessageBoxRecorder boxes;
        const SIZE_T blocksBefore = GlobalLiveBlockCount();
        Open(first, true);
        // The folder's order is the file system's: judged by name.
        std::string byName(8, '?');
        for (std::size_t i = 0; i < g_imageWindows.size(); ++i) {
            const std::string title = fixture::PictureWindowTitles()[i];
            byName[static_cast<std::size_t>(title[title.size() - 5] - '0')] = View()->m_dibs[i] ? 'P' : '-';
        }
        EXPECT_EQ(byName, "P-P-P-P-");
        EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore + 4) << "the block made for the last is freed";
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
        SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
        PumpMessages();
    }
}

TEST_F(ConfinedOpenTest, ADecoderKilledInTheMiddleOfFortyPhotosLosesOnlyItsPicture)
{
    // The victim's decoder would loop, its block made, until the end of a long allowance: only
    // the kill ends it.
    SetJpegDecodeAllowanceForTesting(120000, 0);
    std::string first;
    std::string victim;
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
        const std::string path = WritePicture(name, i == 20 ? "loop-with-block" : nullptr);
        if (i == 0)
            first = path;
        if (i == 20)
            victim = path;
    }
    struct stat status {};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    WorkersGuard guard(4);
    bool killed = false;
    std::thread killer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t pid = JpegDecoderFillingForTesting(status.st_ino);
            if (pid > 0) {
                killed = kill(pid, SIGKILL) == 0;
                return;
            }
            std::this_thread::yield();
        }
    });
    fixture::MessageBoxRecorder boxes;
    Open(first, true);
    killer.join();
    ASSERT_TRUE(killed);
    ASSERT_EQ(g_imageWindows.size(), 40u);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < g_imageWindows.size(); ++i) {
        const bool isVictim = fixture::PictureWindowTitles()[i] == victim;
        EXPECT_EQ(View()->m_dibs[i] != nullptr, !isVictim) << fixture::PictureWindowTitles()[i];
        shown += View()->m_dibs[i] ? 1 : 0;
    }
    EXPECT_EQ(shown, 39u);
    EXPECT_TRUE(boxes.shown().empty());
    // The program goes on: the next picture is decoded by a fresh decoder.
    const std::string after = WritePicture("after.jpg");
    Open(after, false);
    ASSERT_EQ(View()->m_dibs.size(), 41u);
    EXPECT_NE(View()->m_dibs.back(), nullptr);
}

// A decoder holds its own copy of its picture until the viewer has copied it out. A picture
// judged meanwhile that fits once that copy is given back waits for it: refused, it would end
// the open for memory the open is about to have again.
TEST_F(ConfinedOpenTest, APictureWaitsForTheCopyOfThePictureBeforeItRatherThanBeRefused)
{
    if (!JpegDecoderCopiesOutForTesting())
        GTEST_SKIP() << "this machine does not let the viewer read its decoders' memory";
    // Copies made with no room to spare beyond the pictures, so that a small limit has them.
    struct CopyRoomGuard {
        SIZE_T before = SetJpegCopyOutRoomForTesting(0);
        ~CopyRoomGuard() { SetJpegCopyOutRoomForTesting(before); }
    } copyRoom;
    SetJpegDecodeAllowanceForTesting(1000, 0);
    // The first picture's decoder holds its copy until its allowance ends it; the second is
    // judged meanwhile, on a worker of its own; the third comes after both.
    const std::string first = WritePicture("0.jpg", "loop-with-block");
    WriteJpeg("1.jpg", 400, 300);
    WriteJpeg("2.jpg", 8, 8);
    // The windows at their pictures' own size: any screen has room for them.
    const CSize room(INT_MAX, INT_MAX);
    const SIZE_T held = DibBlockBytes(64, 48, 24);
    const SIZE_T heldWindow = COpenStage::WindowCost(64, 48, FALSE, room);
    const SIZE_T second = DibBlockBytes(400, 300, 24) + COpenStage::WindowCost(400, 300, FALSE, room);
    const SIZE_T third = DibBlockBytes(8, 8, 24) + COpenStage::WindowCost(8, 8, FALSE, room);
    ASSERT_LT(third, held);
    // Beside the first picture's block and its copy the second does not fit; once the copy is
    // gone the second and the third do, even before the first one's window is given back.
    MemoryLimitGuard limit(second + third + heldWindow + held);
    WorkersGuard workers(2);
    fixture::MessageBoxRecorder boxes;
    Open(first, true);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
    EXPECT_EQ(Shown(), "-PP");
    EXPECT_FALSE(View()->WasOpenStopped());
    EXPECT_EQ(JpegDecoderCopiesPromised(), 0u);
}

}  // namespace
