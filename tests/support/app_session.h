// The program started inside a benchmark or a long run, on Qt's offscreen platform: the
// application object as the program starts it, a screen of a chosen size, and the
// process's resident memory.
#pragma once

#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "imagewnd/imagewnd.h"
#include "platform/qt/app.h"
#include "platform/base/resources.h"
#include "platform/testing/testing.h"
#include "shell/mainfrm.h"
#include "shell/startup.h"
#include "shell/tessella.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/proc_status.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fixture {

// Runs the application's start-up as the program does, with these arguments after its name.
inline bool StartProgram(CTessellaApp& app, std::vector<std::string> arguments = {})
{
    std::vector<std::string> all{"tessella"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    app.SetCommandLine(static_cast<int>(argv.size()), argv.data());
    const bool started = app.InitInstance() != FALSE;
    PumpMessages();
    return started;
}

// The application running for the rest of the process, its profile in a folder of its own.
class AppSession {
public:
    AppSession()
    {
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        RegisterProgramResources();
        m_app = new CTessellaApp;  // lives as long as the process, as the program's does
        if (!StartProgram(*m_app)) {
            std::fprintf(stderr, "the application did not start\n");
            std::exit(2);
        }
    }

    CTessellaApp& App() { return *m_app; }
    CMainFrame* Frame() { return static_cast<CMainFrame*>(m_app->GetMainWnd()); }
    CTessellaView* View() { return static_cast<CTessellaView*>(Frame()->GetActiveView()); }

    // The open flow for the folder of `file`, as the Open dialog with "All files" answers;
    // the windows paint when the messages are pumped.
    void OpenFolderOf(const std::string& file)
    {
        Frame()->m_bAllInDirectory = TRUE;
        OpenAsChosen(View(), file);
    }

    // Delivers messages until every picture window and the contact sheet have painted with
    // nothing left to paint: the user has seen every picture. False if that does not come
    // within a minute. A picture window takes its size before anything of it is shown, so
    // its first surface is its painted picture; the largest surface a window has had still
    // tells once the window has given the surface back to Qt.
    bool WaitForFirstPaints()
    {
        std::vector<HWND> waiting{View()->GetSafeHwnd()};
        for (CImageWnd* wnd : g_imageWindows)
            waiting.push_back(wnd->GetSafeHwnd());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            PumpMessages();
            std::erase_if(waiting, [](HWND window) {
                return WindowLargestSurfaceForTesting(window) > 0 && !GetUpdateRect(window, nullptr, FALSE);
            });
            if (waiting.empty())
                return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    void CloseAll()
    {
        Frame()->OnCloseAll();
        PumpMessages();
    }

    // The toolbar hidden and the frame sized so that the sheet is width x height.
    void SizeSheet(int width, int height)
    {
        Frame()->ShowControlBar(Frame()->GetToolBar(), FALSE, FALSE);
        CRect outer, client;
        Frame()->GetWindowRect(&outer);
        Frame()->GetClientRect(&client);
        Frame()->MoveWindow(0, 0, width + outer.Width() - client.Width(), height + outer.Height() - client.Height());
        PumpMessages();
    }

private:
    TempDir m_config;
    CTessellaApp* m_app = nullptr;
};

// Chooses Qt's offscreen platform with one screen of width x height for this process; the
// platform must not have started yet. The configuration file goes with this object.
class OffscreenScreen {
public:
    OffscreenScreen(int width, int height)
    {
        const int fd = mkstemp(m_path);
        const std::string json = "{\"screens\":[{\"name\":\"s0\",\"x\":0,\"y\":0,\"width\":" + std::to_string(width) +
            ",\"height\":" + std::to_string(height) + ",\"logicalDpi\":96}]}";
        const bool written = fd >= 0 && write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
        if (fd >= 0)
            close(fd);
        if (!written) {
            std::fprintf(stderr, "cannot write the screen's configuration\n");
            std::exit(2);
        }
        setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + m_path).c_str(), 1);
    }
    ~OffscreenScreen() { unlink(m_path); }
    OffscreenScreen(const OffscreenScreen&) = delete;
    OffscreenScreen& operator=(const OffscreenScreen&) = delete;

private:
    char m_path[40] = "/tmp/tessella-screen-XXXXXX";
};

// The process's resident memory in KiB, from /proc; -1 when it cannot be read.
inline long ResidentKiB()
{
    return ProcStatusKiB("VmRSS:");
}

}  // namespace fixture
