// A running application for tests: the real application object started as the program
// starts it, with its profile in a temporary folder, and closed again afterwards.
#pragma once

#include "collection/imagewindows.h"
#include "collection/tessview.h"
#include "imagewnd/imagewnd.h"
#include "platform/qt/app.h"
#include "platform/base/resources.h"
#include "shell/mainfrm.h"
#include "shell/startup.h"
#include "shell/tessella.h"
#include "tests/support/app_session.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fixture {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        RegisterProgramResources();
        StartApp();
    }

    void TearDown() override
    {
        CloseApp();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Starts the application as the program does, with these arguments after its name.
    bool StartApp(std::vector<std::string> arguments = {})
    {
        m_app = std::make_unique<CTessellaApp>();
        m_started = StartProgram(*m_app, std::move(arguments));
        return m_started;
    }

    // Closes the main window as File > Exit does, then ends the application.
    void CloseApp()
    {
        if (!m_app)
            return;
        if (CWnd* main = m_app->GetMainWnd())
            main->SendMessage(WM_CLOSE);
        PumpMessages();
        m_app->ExitInstance();
        m_app.reset();
        PumpMessages();
    }

    CMainFrame* Frame() { return m_app ? static_cast<CMainFrame*>(m_app->GetMainWnd()) : nullptr; }
    CTessellaView* View() { return static_cast<CTessellaView*>(Frame()->GetActiveView()); }

    // Opens paths through the open flow as the Open dialog's answer would.
    void Open(const std::string& chosen, bool allInDirectory)
    {
        Frame()->m_bAllInDirectory = allInDirectory ? TRUE : FALSE;
        OpenAsChosen(View(), chosen);
        PumpMessages();
    }

    std::string WriteJpeg(const std::string& name, int width, int height, Kind kind = Kind::Color)
    {
        JpegSpec recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.kind = kind;
        recipe.quality = 95;
        recipe.seed = static_cast<int>(name.size()) + width;
        std::string path = m_pictures.file(name);
        WriteFile(path, EncodeJpeg(recipe));
        return path;
    }

    TempDir m_config;
    TempDir m_pictures;
    std::unique_ptr<CTessellaApp> m_app;
    bool m_started = false;
};

// The number of decode workers an open uses, for the guard's life.
class WorkersGuard {
public:
    explicit WorkersGuard(int workers) { setenv("TESSELLA_DECODE_WORKERS", std::to_string(workers).c_str(), 1); }
    ~WorkersGuard() { unsetenv("TESSELLA_DECODE_WORKERS"); }
};

// The memory the platform takes as free, for the guard's life.
class MemoryLimitGuard {
public:
    explicit MemoryLimitGuard(SIZE_T bytes) { SetGlobalMemoryLimitForTesting(bytes); }
    ~MemoryLimitGuard() { SetGlobalMemoryLimitForTesting(0); }
};

// The picture windows' titles (their pictures' paths), in the order of the list.
inline std::vector<std::string> PictureWindowTitles()
{
    std::vector<std::string> titles;
    for (CImageWnd* wnd : g_imageWindows) {
        CString title;
        wnd->GetWindowText(title);
        titles.push_back(title.str());
    }
    return titles;
}

// An application test that runs in its pictures' folder, as a user who starts the program
// there and names pictures relative to it; m_folder is that folder as the system spells it.
class PicturesFolderTest : public AppTest {
protected:
    void SetUp() override
    {
        char here[4096] = {};
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_home = here;
        AppTest::SetUp();
        ASSERT_EQ(chdir(m_pictures.path().c_str()), 0);
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_folder = here;
    }
    void TearDown() override
    {
        AppTest::TearDown();
        ASSERT_EQ(chdir(m_home.c_str()), 0);
    }

    std::string m_home;
    std::string m_folder;
};

}  // namespace fixture
