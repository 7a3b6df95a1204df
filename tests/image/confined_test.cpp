// The confined decoder: what its filter lets it do, what becomes of a decoder that crashes,
// loops or allocates without end, and that its blocks are those a decode in this process makes.
#include "decoder/channel.h"
#include "image/confined.h"
#include "image/jpeg.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixture::JpegSpec;
using fixture::Sampling;

std::vector<std::uint8_t> Picture(int width, int height, Sampling sampling = Sampling::S420, bool progressive = false, int seed = 1)
{
    JpegSpec recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.sampling = sampling;
    recipe.progressive = progressive;
    recipe.seed = seed;
    return fixture::EncodeJpeg(recipe);
}

// A good picture that also names, in a segment no reader looks at, the fault the test
// decoder commits when it is given the file.
std::vector<std::uint8_t> NamingFault(const std::string& fault)
{
    const std::string text = "tessella-test:" + fault;
    return fixture::WithApp1(Picture(24, 16), std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<BYTE> BlockBytes(PackedDib dib)
{
    const auto* data = static_cast<const BYTE*>(GlobalLock(dib));
    std::vector<BYTE> bytes(data, data + GlobalSize(dib));
    GlobalUnlock(dib);
    return bytes;
}

// Tests run on the build's own decoder; these swap in the one built with faults, with an
// allowance short enough for a loop to be ended soon.
class FaultyDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetJpegSandboxForTesting(1);
        SetJpegDecoderProgram(TESSELLA_TEST_FAULTY_DECODER);
        SetJpegDecodeAllowanceForTesting(1500, 0);
        ASSERT_TRUE(JpegDecodesConfined());
    }
    void TearDown() override
    {
        SetJpegDecodeAllowanceForTesting(10000, 1000);
        SetJpegDecoderProgram(TESSELLA_TEST_DECODER);
        SetJpegSandboxForTesting(-1);
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        fixture::WriteFile(m_dir.file(name), bytes);
        return m_dir.file(name);
    }

    // The decoder is the only process this test starts: a signal it died of is the verdict.
    // Under a sanitizer its runtime may catch the signal and end the process its own way
    // (kAnyEnd), and a forbidden open fails instead of killing (decoder/filter.cpp), after
    // which the test decoder exits with the given status.
    static constexpr int kAnyEnd = 0;
    static void ExpectEndedBySignal(int signal, int sanitizedExit = -1)
    {
        const int status = JpegDecoderLastEndForTesting();
        if (decoder_channel::kSanitized && sanitizedExit == kAnyEnd) {
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << "status " << status;
            return;
        }
        if (decoder_channel::kSanitized && sanitizedExit > 0 && WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), sanitizedExit);
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal) << strsignal(WTERMSIG(status));
    }

    fixture::TempDir m_dir;
};

TEST(ConfinedDecode, IsHowTheTestsDecodeUnlessTurnedOff)
{
    const char* setting = std::getenv("TESSELLA_SANDBOX");
    const bool off = setting && std::strcmp(setting, "0") == 0;
    EXPECT_EQ(JpegDecodesConfined(), !off);
}

TEST_F(FaultyDecoderTest, TheFilterEndsTheDecoderAtOpenSocketOrExec)
{
    for (const char* call : {"open", "socket", "execve"}) {
        SCOPED_TRACE(call);
        fixture::MessageBoxRecorder boxes;
        const SIZE_T blocksBefore = GlobalLiveBlockCount();
        EXPECT_EQ(DecodeJpegFile(Write("filter.jpg", NamingFault(call)).c_str()), nullptr);
        ExpectEndedBySignal(SIGSYS, std::string(call) == "open" ? decoder_channel::kForbiddenCallFailed : -1);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
    }
    // The same file without a forbidden call is a picture like any other.
    PackedDib dib = DecodeJpegFile(Write("fine.jpg", NamingFault("none")).c_str());
    ASSERT_NE(dib, nullptr);
    GlobalFree(dib);
}

TEST_F(FaultyDecoderTest, ACrashALoopOrEndlessAllocationIsTheSilentNullAndTheNextPictureDecodes)
{
    const struct {
        const char* fault;
        int signal;  // what ends it: the fault itself, or the viewer at the end of the allowance
        int sanitizedExit;
    } cases[] = {
        {"crash", SIGSEGV, kAnyEnd},
        {"loop", SIGKILL, -1},
        {"loop-with-block", SIGKILL, -1},
        {"allocate", SIGKILL, -1},
        // Ended by the viewer, which copies nothing it is told lies outside the block, and
        // expects no rows at all from a decoder writing into the block's memory file.
        {"rows-beyond", SIGKILL, -1},
    };
    const std::string good = Write("good.jpg", Picture(31, 9));
    for (bool copyOut : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (copyOut ? ", copied out" : ", through a memory file"));
        SetJpegDecoderCopyOutForTesting(copyOut);
        // Sanitizers reserve terabytes of address space, so no address-space limit stops this
        // one there: only its time allowance, after it has taken all it could meanwhile.
        if (decoder_channel::kSanitized && std::string(c.fault) == "allocate")
            continue;
        fixture::MessageBoxRecorder boxes;
        const SIZE_T blocksBefore = GlobalLiveBlockCount();
        EXPECT_EQ(DecodeJpegFile(Write("fault.jpg", NamingFault(c.fault)).c_str()), nullptr);
        ExpectEndedBySignal(c.signal, c.sanitizedExit);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore) << "the block made for it is freed";
        // A fresh decoder takes the next picture.
        PackedDib dib = DecodeJpegFile(good.c_str());
        ASSERT_NE(dib, nullptr);
        GlobalFree(dib);
    }
    SetJpegDecoderCopyOutForTesting(true);
}

// The blocks of every way, byte for byte, header and padding included: straight rows, rows
// turned into columns, odd widths, a progressive file; copied out of the decoder, or written
// by it into the block's memory file, and decoded in this process.
TEST(ConfinedDecode, GivesTheBlockADecodeInThisProcessGives)
{
    fixture::TempDir dir;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"1x1", Picture(1, 1)},
        {"5x3 4:4:4", Picture(5, 3, Sampling::S444)},
        {"37x100 4:2:0", Picture(37, 100)},
        {"progressive 33x17", Picture(33, 17, Sampling::S420, true)},
        {"turned 180", fixture::WithApp1(Picture(13, 7, Sampling::S422), fixture::ExifOrientationSegment(3))},
        {"turned clockwise", fixture::WithApp1(Picture(37, 100), fixture::ExifOrientationSegment(6))},
        {"mirrored and turned", fixture::WithApp1(Picture(33, 17, Sampling::S420, true), fixture::ExifOrientationSegment(5))},
        {"larger than a page and a huge page", Picture(1001, 801)},
        // Large enough for the rows to be copied out in parts as they are decoded, from the
        // end of the block, and from its start for a picture stored upside down.
        {"copied in parts", Picture(2400, 1800)},
        {"copied in parts, upside down", fixture::WithApp1(Picture(1602, 1201), fixture::ExifOrientationSegment(3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("picture.jpg");
        fixture::WriteFile(path, c.bytes);
        const struct {
            const char* how;
            int confined;
            bool copyOut;
        } ways[] = {{"in this process", 0, true}, {"copied out", 1, true}, {"through a memory file", 1, false}};
        std::vector<BYTE> inProcess;
        for (const auto& way : ways) {
            SCOPED_TRACE(way.how);
            SetJpegSandboxForTesting(way.confined);
            SetJpegDecoderCopyOutForTesting(way.copyOut);
            ASSERT_EQ(JpegDecodesConfined(), way.confined == 1);
            if (way.confined) {
                ASSERT_EQ(JpegDecoderCopiesOutForTesting(), way.copyOut);
            }
            PackedDib dib = DecodeJpegFile(path.c_str());
            ASSERT_NE(dib, nullptr);
            const std::vector<BYTE> bytes = BlockBytes(dib);
            GlobalFree(dib);
            if (!way.confined)
                inProcess = bytes;
            EXPECT_EQ(bytes.size(), inProcess.size());
            EXPECT_TRUE(bytes == inProcess) << "blocks differ";
        }
        SetJpegDecoderCopyOutForTesting(true);
        SetJpegSandboxForTesting(-1);
    }
}

// Where no decoder can be confined, that is said once and pictures are decoded in-process.
TEST(ConfinedDecode, WithoutADecoderProgramSaysSoOnceAndDecodesInProcess)
{
    fixture::TempDir dir;
    fixture::WriteFile(dir.file("p.jpg"), Picture(20, 10));
    SetJpegSandboxForTesting(1);
    SetJpegDecoderProgram(dir.file("no-such-decoder").c_str());
    ::testing::internal::CaptureStderr();
    std::vector<PackedDib> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(DecodeJpegFile(dir.file("p.jpg").c_str()));
    const bool confined = JpegDecodesConfined();
    const std::string said = ::testing::internal::GetCapturedStderr();
    SetJpegDecoderProgram(TESSELLA_TEST_DECODER);
    SetJpegSandboxForTesting(-1);
    EXPECT_FALSE(confined);
    for (PackedDib dib : blocks) {
        EXPECT_NE(dib, nullptr);
        GlobalFree(dib);
    }
    const std::string line = "tessella: pictures are decoded inside the viewer, not confined: the decoder program could not be started\n";
    EXPECT_EQ(said, line);
    EXPECT_TRUE(JpegDecodesConfined()) << "a program that starts is tried again";
}

// The colour-space and memory messages are the viewer's, shown as a decode in this process
// shows them.
TEST(ConfinedDecode, MessagesAreShownByTheViewer)
{
    fixture::TempDir dir;
    JpegSpec grey;
    grey.kind = fixture::Kind::Gray;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"greyscale", fixture::EncodeJpeg(grey), "We do not support non-RGB color spaces"},
        {"declares 65500 x 65500", fixture::JpegDeclaringSize(65500, 65500), "Failed to create a DIB Handle"},
    };
    ASSERT_TRUE(JpegDecodesConfined());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(dir.file("m.jpg"), c.bytes);
        fixture::MessageBoxRecorder boxes;
        EXPECT_EQ(DecodeJpegFile(dir.file("m.jpg").c_str()), nullptr);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.message);
    }
}

// A decode begun before the viewer is loaded, as the starter begins it: the decode of the same
// file takes it over, with the block a decode of its own gives; the decoder's copy is promised
// until then; and a begun decode nobody takes, or whose block cannot be made, leaves nothing.
class BegunDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetJpegSandboxForTesting(1);
        ASSERT_TRUE(JpegDecodesConfined());
        ASSERT_TRUE(JpegDecoderCopiesOutForTesting());
        m_path = m_dir.file("begun.jpg");
    }
    void TearDown() override
    {
        EndJpegDecodeBegun();
        SetGlobalMemoryLimitForTesting(0);
        SetJpegSandboxForTesting(-1);
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
        EXPECT_EQ(JpegDecoderCopiesPromised(), 0u);
    }

    std::vector<BYTE> DecodedInProcess()
    {
        SetJpegSandboxForTesting(0);
        PackedDib dib = DecodeJpegFile(m_path.c_str());
        SetJpegSandboxForTesting(1);
        EXPECT_NE(dib, nullptr);
        std::vector<BYTE> bytes = dib ? BlockBytes(dib) : std::vector<BYTE>{};
        GlobalFree(dib);
        return bytes;
    }

    // As long as a decoder may take to start under a sanitizer on a loaded machine.
    static constexpr int kWait = 10000;

    // Whether the process is still there (not ended and waited for).
    static bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

    fixture::TempDir m_dir;
    std::string m_path;
};

TEST_F(BegunDecodeTest, IsTakenOverByTheDecodeOfItsFile)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"small", Picture(37, 100)},
        {"copied in parts, upside down", fixture::WithApp1(Picture(1602, 1201), fixture::ExifOrientationSegment(3))},
        {"turned clockwise", fixture::WithApp1(Picture(2400, 1800), fixture::ExifOrientationSegment(6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(m_path, c.bytes);
        const std::vector<BYTE> expected = DecodedInProcess();
        JpegDecodeBegun begun;
        ASSERT_TRUE(BeginJpegDecodeConfined(m_path.c_str(), kWait, &begun));
        AdoptJpegDecodeBegun(begun);
        const SIZE_T copy = expected.size();
        EXPECT_EQ(JpegDecoderCopiesPromised(), copy);
        EXPECT_EQ(GlobalPromisedBytes(), copy);
        PackedDib dib = DecodeJpegFile(m_path.c_str());
        ASSERT_NE(dib, nullptr);
        EXPECT_TRUE(BlockBytes(dib) == expected) << "blocks differ";
        GlobalFree(dib);
        EXPECT_EQ(JpegDecoderCopiesPromised(), 0u);
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
        // Taken over, its decoder went to the pool with the others; one nobody took would be ended here.
        EndJpegDecodeBegun();
        EXPECT_TRUE(Alive(begun.pid));
    }
}

TEST_F(BegunDecodeTest, OfAnotherFileIsEndedAndTheFileDecodedAfresh)
{
    fixture::WriteFile(m_path, Picture(40, 30, Sampling::S420, false, 1));
    JpegDecodeBegun begun;
    ASSERT_TRUE(BeginJpegDecodeConfined(m_path.c_str(), kWait, &begun));
    AdoptJpegDecodeBegun(begun);
    // The same name, another file: what the viewer opens is what is there now.
    const std::string other = m_dir.file("other.jpg");
    fixture::WriteFile(other, Picture(40, 30, Sampling::S420, false, 2));
    ASSERT_EQ(rename(other.c_str(), m_path.c_str()), 0);
    const std::vector<BYTE> expected = DecodedInProcess();
    PackedDib dib = DecodeJpegFile(m_path.c_str());
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(BlockBytes(dib) == expected) << "the begun decode of the file that was there was taken";
    GlobalFree(dib);
    EXPECT_TRUE(Alive(begun.pid)) << "still waiting to be taken over";
    EndJpegDecodeBegun();
    EXPECT_FALSE(Alive(begun.pid));
}

// Nothing begun: the viewer decodes as it does without a starter, and says what it would.
TEST_F(BegunDecodeTest, IsNotBegunWhereItCouldNotBeTakenOver)
{
    JpegSpec grey;
    grey.kind = fixture::Kind::Gray;
    const std::vector<std::uint8_t> whole = Picture(64, 64);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int confined;
        SIZE_T memory;  // 0: the machine's
    } cases[] = {
        {"greyscale", fixture::EncodeJpeg(grey), 1, 0},
        {"cut short before its size", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20), 1, 0},
        {"decoded in this process", Picture(64, 64), 0, 0},
        // Twice the picture and its window fit, but not with the room the desktop keeps.
        {"memory short", Picture(640, 480), 1, SIZE_T{20} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(m_path, c.bytes);
        SetJpegSandboxForTesting(c.confined);
        SetGlobalMemoryLimitForTesting(c.memory);
        JpegDecodeBegun begun;
        EXPECT_FALSE(BeginJpegDecodeConfined(m_path.c_str(), kWait, &begun));
        EXPECT_EQ(begun.pid, -1);
        SetGlobalMemoryLimitForTesting(0);
        SetJpegSandboxForTesting(1);
    }
    JpegDecodeBegun begun;
    EXPECT_FALSE(BeginJpegDecodeConfined(m_dir.file("missing.jpg").c_str(), kWait, &begun));
}

// The viewer's start waits for the begun decode: a decoder that does not read the picture's
// size within the time given is ended, and the start goes on without it.
TEST_F(BegunDecodeTest, ADecoderThatStallsBeforeThePicturesSizeIsEndedInTime)
{
    SetJpegDecoderProgram(TESSELLA_TEST_FAULTY_DECODER);
    fixture::WriteFile(m_path, NamingFault("loop"));
    JpegDecodeBegun begun;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BeginJpegDecodeConfined(m_path.c_str(), 300, &begun));
    const auto waited = std::chrono::steady_clock::now() - start;
    SetJpegDecoderProgram(TESSELLA_TEST_DECODER);
    // Bounded by the time given, not by the decode's allowance of ten seconds.
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// Memory taken by others meanwhile: the decode ends with the one message a block refused
// gives, whether it goes when the viewer takes it on or when its block is to be made.
TEST_F(BegunDecodeTest, WhoseBlockCannotBeMadeEndsWithTheBlocksMessage)
{
    // Large enough to be judged (kGlobalLargeBlockBytes).
    fixture::WriteFile(m_path, Picture(1024, 768));
    for (const bool atAdoption : {true, false}) {
        SCOPED_TRACE(atAdoption ? "refused as taken on" : "refused as its block is made");
        JpegDecodeBegun begun;
        ASSERT_TRUE(BeginJpegDecodeConfined(m_path.c_str(), kWait, &begun));
        const SIZE_T copy = DibBlockBytes(1024, 768, 24);
        ASSERT_GE(copy, kGlobalLargeBlockBytes);
        if (atAdoption)
            SetGlobalMemoryLimitForTesting(copy / 2);
        AdoptJpegDecodeBegun(begun);
        if (!atAdoption)
            SetGlobalMemoryLimitForTesting(copy + copy / 2);
        fixture::MessageBoxRecorder boxes;
        EXPECT_EQ(DecodeJpegFile(m_path.c_str()), nullptr);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Failed to create a DIB Handle");
        EXPECT_FALSE(Alive(begun.pid));
        SetGlobalMemoryLimitForTesting(0);
        EXPECT_EQ(JpegDecoderCopiesPromised(), 0u);
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
    }
}

}  // namespace
