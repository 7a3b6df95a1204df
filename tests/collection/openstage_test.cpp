// The open as a stage: windows painted as they come, progress shown and put back, Escape and
// the other commands a user may give while it runs, and memory judged before it is taken.
#include "collection/openstage.h"
#include "tests/support/app_fixture.h"
#include "tests/support/printers.h"

#include "platform/testing/testing.h"
#include "res/resource.h"

#include <sys/stat.h>

#include <atomic>
#include <functional>

namespace {

using fixture::PictureWindowTitles;

using fixture::MemoryLimitGuard;
using fixture::WorkersGuard;

std::string Caption(CWnd* wnd)
{
    CString text;
    wnd->GetWindowText(text);
    return text.str();
}

class OpenStageTest : public fixture::AppTest {
protected:
    // A folder whose pictures are named in order, those ending in "g" greyscale: each of
    // those shows a message box while its picture is in hand, the moment the tests act at.
    std::string WriteFolder(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteJpeg(name, 48, 32, name.find("g.") != std::string::npos ? fixture::Kind::Gray : fixture::Kind::Color);
        return m_pictures.file(names.front());
    }

    bool Painted(CImageWnd* wnd) { return WindowLargestSurfaceForTesting(wnd->m_hWnd) > 0; }
};

TEST_F(OpenStageTest, EachWindowIsPaintedAndCountedBeforeTheNextIsMade)
{
    const std::string first = WriteFolder({"0.jpg", "1g.jpg", "2.jpg", "3g.jpg", "4.jpg", "5g.jpg"});
    for (int workers : {0, 2}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        WorkersGuard guard(workers);
        std::vector<std::string> seen;
        const MessageBoxHandler previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
            // A box belongs to the picture in hand: every window before it is on the screen.
            std::string painted;
            for (CImageWnd* wnd : g_imageWindows)
                painted += Painted(wnd) ? "P" : "-";
            seen.push_back(painted + " '" + Caption(Frame()) + "' '" + Frame()->GetStatusBar()->GetPaneText(0).str() + "'");
            return IDOK;
        });
        Open(first, true);
        SetMessageBoxHook(previous);
        const std::vector<std::string> expected = {
            "P 'Opening 2 of 6' 'Opening 2 of 6'",
            "PPP 'Opening 4 of 6' 'Opening 4 of 6'",
            "PPPPP 'Opening 6 of 6' 'Opening 6 of 6'",
        };
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(g_imageWindows.size(), 6u);
        // Both are as they were once the open is over.
        EXPECT_EQ(Caption(Frame()), "Tessella");
        EXPECT_EQ(Frame()->GetStatusBar()->GetPaneText(0).str(), "Ready");
        SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
        PumpMessages();
    }
}

// The contact sheet follows an open at the stage's pace, not picture by picture: with no
// time to draw it between two pictures, it is drawn when the open ends, with every cell; with
// no interval, for every picture. Its grid tells what it was last drawn with.
TEST_F(OpenStageTest, TheSheetFollowsAnOpenAtTheStagesPace)
{
    const std::string first = WriteFolder({"0.jpg", "1g.jpg", "2.jpg", "3g.jpg", "4.jpg"});
    WorkersGuard guard(0);
    for (DWORD interval : {DWORD{3600000}, DWORD{0}}) {
        SCOPED_TRACE("interval: " + std::to_string(interval) + " ms");
        const DWORD before = COpenStage::SetShowIntervalForTesting(interval);
        std::vector<UINT> cells;  // at each box: the cells of the sheet as last drawn
        const MessageBoxHandler previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
            cells.push_back(View()->m_nRows * View()->m_nColumns);
            return IDOK;
        });
        View()->m_nRows = View()->m_nColumns = 0;
        Open(first, true);
        SetMessageBoxHook(previous);
        COpenStage::SetShowIntervalForTesting(before);
        ASSERT_EQ(cells.size(), 2u);
        if (interval == 0) {
            // At the boxes of the second and the fourth picture: drawn with one, then three.
            EXPECT_GE(cells[0], 1u);
            EXPECT_GE(cells[1], 3u);
        } else {
            EXPECT_EQ(cells, std::vector<UINT>(2, 0u));
        }
        PumpMessages();
        EXPECT_GE(View()->m_nRows * View()->m_nColumns, 5u) << "drawn with every picture once the open is over";
        SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
        PumpMessages();
    }
}

TEST_F(OpenStageTest, OnePictureShowsNoCount)
{
    const std::string path = WriteFolder({"0g.jpg"});
    std::string caption;
    const MessageBoxHandler previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
        caption = Caption(Frame());
        return IDOK;
    });
    Open(path, false);
    SetMessageBoxHook(previous);
    EXPECT_EQ(caption, "Tessella");
}

// What each thing a user can do while an open runs does to it. Each is done at the box of
// the third picture, posted as the user's input is, so it arrives between two pictures.
TEST_F(OpenStageTest, WhatEachCommandDoesWhileAnOpenRuns)
{
    const std::vector<std::string> names = {"0.jpg", "1.jpg", "2g.jpg", "3.jpg", "4.jpg"};
    const std::string first = WriteFolder(names);
    struct Case {
        const char* what;
        std::function<void(HWND frame, HWND view)> act;  // at the box of 2g.jpg
        std::vector<std::string> windows;         // open once the open has ended
        bool stopped;
    };
    const auto all = std::vector<std::string>(names.begin(), names.end());
    const auto firstThree = std::vector<std::string>(names.begin(), names.begin() + 3);
    const Case cases[] = {
        {"Escape in a picture window", [](HWND, HWND) { SimulateKey(g_imageWindows[0]->m_hWnd, VK_ESCAPE); }, firstThree, true},
        {"Escape in the main window", [](HWND, HWND view) { SimulateKey(view, VK_ESCAPE); }, firstThree, true},
        {"another key", [](HWND, HWND) { SimulateTyping(g_imageWindows[0]->m_hWnd, "x"); }, all, false},
        {"Close All", [](HWND frame, HWND) { PostMessage(frame, WM_COMMAND, ID_VIEW_CLOSEALL, 0); }, {}, true},
        {"closing a picture window", [](HWND, HWND) { PostMessage(g_imageWindows[1]->m_hWnd, WM_CLOSE, 0, 0); },
            {"0.jpg", "2g.jpg", "3.jpg", "4.jpg"}, false},
        {"Run", [](HWND frame, HWND) { PostMessage(frame, WM_COMMAND, ID_ACTION_RUN, 0); }, all, false},
    };
    for (int workers : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", workers: " + std::to_string(workers));
            WorkersGuard guard(workers);
            const SIZE_T blocksBefore = GlobalLiveBlockCount();
            const MessageBoxHandler previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
                c.act(Frame()->m_hWnd, View()->m_hWnd);
                return IDOK;
            });
            Open(first, true);
            SetMessageBoxHook(previous);
            std::vector<std::string> expected;
            for (const std::string& name : c.windows)
                expected.push_back(m_pictures.file(name));
            EXPECT_EQ(PictureWindowTitles(), expected);
            EXPECT_EQ(View()->m_dibs.size(), g_imageWindows.size());
            EXPECT_EQ(View()->WasOpenStopped(), c.stopped ? TRUE : FALSE);
            // The picture in hand was opened to the end: it is the document's, so a recent file.
            EXPECT_STREQ(View()->GetDocument()->GetPathName(), m_pictures.file(c.stopped ? "2g.jpg" : "4.jpg").c_str());
            EXPECT_EQ(Caption(Frame()), "Tessella");
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_ACTION_STOP, 0);
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
            PumpMessages();
            EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore) << "blocks decoded ahead and not opened are freed";
            EXPECT_EQ(GlobalPromisedBytes(), 0u);
        }
    }
}

// Exit and another Open wait for the open to end, which they end first.
TEST_F(OpenStageTest, ExitAndOpenMadeWhileAnOpenRunsComeAfterIt)
{
    const std::string first = WriteFolder({"0.jpg", "1g.jpg", "2.jpg", "3.jpg"});
    std::size_t windowsWhenTheDialogShowed = 0;
    bool dialogShown = false;
    RunWhenModal([&](HWND dialog) {
        dialogShown = true;
        windowsWhenTheDialogShowed = g_imageWindows.size();
        SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    MessageBoxHandler previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
        PostMessage(Frame()->m_hWnd, WM_COMMAND, ID_FILE_OPENPICTURES, 0);
        PostMessage(Frame()->m_hWnd, WM_COMMAND, ID_FILE_OPENPICTURES, 0);  // asked twice, shown once
        return IDOK;
    });
    Open(first, true);
    SetMessageBoxHook(previous);
    EXPECT_TRUE(View()->WasOpenStopped());
    EXPECT_EQ(g_imageWindows.size(), 2u);
    EXPECT_TRUE(dialogShown) << "the Open dialog shows once the open is over";
    EXPECT_EQ(windowsWhenTheDialogShowed, 2u);

    previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
        Frame()->PostMessage(WM_CLOSE);
        return IDOK;
    });
    // The pictures open are closed with the program, and their blocks freed.
    SIZE_T blocksBefore = GlobalLiveBlockCount();
    for (PackedDib dib : View()->m_dibs)
        blocksBefore -= dib ? 1 : 0;
    Open(first, true);
    SetMessageBoxHook(previous);
    EXPECT_EQ(m_app->GetMainWnd(), nullptr) << "the program has closed";
    EXPECT_EQ(GlobalLiveBlockCount(), blocksBefore);
    EXPECT_EQ(GlobalPromisedBytes(), 0u);
}

// The first picture refused for want of memory shows its box once and ends the open there; a
// picture larger than all the memory there is is refused alone, and the open goes on.
TEST_F(OpenStageTest, TheFirstRefusalForWantOfMemoryEndsTheOpenWithOneBox)
{
    // 3000 x 2000: an 18 MB block, and a window shrunk to the 1024 x 768 screen, under 7 MB.
    // 52 MB holds two pictures with their windows whether or not their windows have painted,
    // and never a third.
    for (int i = 0; i < 5; ++i)
        WriteJpeg("p" + std::to_string(i) + ".jpg", 3000, 2000);
    WriteJpeg("q0 huge.jpg", 6000, 4000);  // 72 MB: more than there is at all
    WriteJpeg("q1.jpg", 100, 100);
    WriteJpeg("q2.jpg", 100, 100);
    ASSERT_EQ(mkdir(m_pictures.file("huge").c_str(), 0755), 0);
    for (const char* name : {"q0 huge.jpg", "q1.jpg", "q2.jpg"})
        ASSERT_EQ(rename(m_pictures.file(name).c_str(), m_pictures.file(std::string("huge/") + name).c_str()), 0);
    const std::string kNoDib = "Failed to create a DIB Handle";

    for (int workers : {0, 1, 3}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        WorkersGuard guard(workers);
        {
            MemoryLimitGuard limit(SIZE_T{52} << 20);
            fixture::MessageBoxRecorder boxes;
            Open(m_pictures.file("p0.jpg"), true);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, kNoDib);
            EXPECT_EQ(boxes.shown()[0].caption, "JPEG Error");
            // The refused picture is the one in hand: its window opens empty, as for any
            // picture that could not be decoded; the two after it are not tried.
            EXPECT_EQ(PictureWindowTitles(), (std::vector<std::string>{m_pictures.file("p0.jpg"), m_pictures.file("p1.jpg"), m_pictures.file("p2.jpg")}));
            ASSERT_EQ(View()->m_dibs.size(), 3u);
            EXPECT_NE(View()->m_dibs[1], nullptr);
            EXPECT_EQ(View()->m_dibs[2], nullptr);
            EXPECT_TRUE(View()->WasOpenStopped());
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
            PumpMessages();
        }
        {
            // Judged to fit, then refused as it is made: another program took the memory
            // meanwhile. That too is the end of what there is.
            MemoryLimitGuard limit(SIZE_T{200} << 20);
            static std::atomic<int> blocks;
            blocks = 0;
            COpenStage::SetBeforeBlockForTesting([](std::size_t) {
                if (++blocks == 3)
                    SetGlobalMemoryLimitForTesting(SIZE_T{1} << 20);
            });
            fixture::MessageBoxRecorder boxes;
            Open(m_pictures.file("p0.jpg"), true);
            COpenStage::SetBeforeBlockForTesting(nullptr);
            SetGlobalMemoryLimitForTesting(SIZE_T{200} << 20);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, kNoDib);
            EXPECT_EQ(PictureWindowTitles(), (std::vector<std::string>{m_pictures.file("p0.jpg"), m_pictures.file("p1.jpg"), m_pictures.file("p2.jpg")}));
            EXPECT_TRUE(View()->WasOpenStopped());
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
            PumpMessages();
        }
        {
            MemoryLimitGuard limit(SIZE_T{52} << 20);
            fixture::MessageBoxRecorder boxes;
            Open(m_pictures.file("huge/q1.jpg"), true);
            EXPECT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(g_imageWindows.size(), 3u);
            EXPECT_FALSE(View()->WasOpenStopped());
            SendMessage(Frame()->m_hWnd, WM_COMMAND, ID_VIEW_CLOSEALL, 0);
            PumpMessages();
        }
        EXPECT_EQ(GlobalPromisedBytes(), 0u);
    }
}

// The judgement itself, with windows that never paint, so that every promise stays: each
// picture must fit with its window beside every picture and window judged before it.
class RecordingClient : public COpenStage::CClient {
public:
    void OpenPicture(const CString& path) override
    {
        JpegFailure failure = JpegFailure::kNone;
        PackedDib dib = stage->TakePicture(&failure);
        promised += stage->TakeWindowPromise();
        std::string name = path.str().substr(path.str().rfind('/') + 1);
        seen.push_back(name + (dib ? " block" : failure == JpegFailure::kNoBlock ? " refused" : " nothing"));
        if (dib)
            blocks.push_back(dib);
    }
    void ShowOpened() override {}
    ~RecordingClient()
    {
        for (PackedDib dib : blocks)
            GlobalFree(dib);
        GlobalWithdrawPromise(promised);
    }

    COpenStage* stage = nullptr;
    std::vector<std::string> seen;
    std::vector<PackedDib> blocks;
    SIZE_T promised = 0;
};

TEST_F(OpenStageTest, BlocksAndWindowsAreJudgedTogetherWithEveryEarlierPromise)
{
    const CSize room(1000, 700);
    const SIZE_T block = DibBlockBytes(400, 300, 24);
    const SIZE_T window = COpenStage::WindowCost(400, 300, FALSE, room);
    ASSERT_EQ(window, SIZE_T{400} * 300 * 4 * 2);
    ASSERT_EQ(COpenStage::WindowCost(4000, 3000, FALSE, room), SIZE_T{933} * 700 * 4 * 2) << "shrunk to the room";
    ASSERT_EQ(COpenStage::WindowCost(400, 300, TRUE, room), SIZE_T{933} * 700 * 4 * 2) << "enlarged in Max Screen";

    std::vector<CString> paths;
    for (int i = 0; i < 6; ++i)
        paths.emplace_back(WriteJpeg("p" + std::to_string(i) + ".jpg", 400, 300));
    const std::vector<bool> wanted(paths.size(), true);
    for (int workers : {0, 1, 3}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        MemoryLimitGuard limit(3 * (block + window) + 4096);
        RecordingClient client;
        BOOL finished = TRUE;
        {
            COpenStage stage(&client, nullptr, View()->m_hWnd, paths, wanted, workers, FALSE, room);
            client.stage = &stage;
            finished = stage.Run();
        }
        EXPECT_FALSE(finished);
        EXPECT_EQ(client.seen, (std::vector<std::string>{"p0.jpg block", "p1.jpg block", "p2.jpg block", "p3.jpg refused"}));
        EXPECT_EQ(client.promised, 3 * window) << "each window's promise handed on";
        EXPECT_EQ(GlobalPromisedBytes(), 3 * window) << "nothing else still promised";
    }
    EXPECT_EQ(GlobalPromisedBytes(), 0u);
}

}  // namespace
