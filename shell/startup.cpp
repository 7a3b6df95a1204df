#include "shell/startup.h"

#include "collection/tessview.h"
#include "platform/system/startupphases.h"
#include "shell/mainfrm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void OpenAsChosen(CTessellaView* view, const std::string& chosen)
{
    std::vector<char> buffer(chosen.begin(), chosen.end());
    // The dialog's file buffer is a list closed by an extra null, so even a single path ends in
    // two.
    buffer.resize(buffer.size() + 2, '\0');
    CFileDialog dialog(TRUE);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    // For "/a/b.jpg" the offset is 3, where "b.jpg" starts; for the folder "/a/" it is also 3,
    // which is the terminator, so the file name is empty.
    dialog.m_ofn.nFileOffset = static_cast<WORD>(chosen.rfind('/') + 1);
    view->OpenFiles(&dialog);
}

void StartOpeningEarly(const std::vector<std::string>& paths)
{
    // The first path that opens is the first open the flow makes; the later ones wait for
    // their turn, as their memory is judged only once the pictures before them are open.
    const std::vector<CString> files = FilesOfFirstOpen(paths);
    if (files.empty())
        return;
    COpenStage::StartEarly(files, CTessellaView::WantedPictures(files), CDecodeAhead::WorkersForThisMachine());
    NoteStartupPhase("pictures' decodes started");
}

void OpenPathsAtStartup(const std::vector<std::string>& paths)
{
    CWnd* main = AfxGetMainWnd();
    auto* frame = main ? static_cast<CMainFrame*>(main->GetTopLevelFrame()) : nullptr;
    auto* view = frame ? static_cast<CTessellaView*>(frame->GetActiveView()) : nullptr;
    if (!view)
        return;
    for (const std::string& given : paths) {
        std::string path;
        bool folder = false;
        if (!ResolveOpenPath(given, &path, &folder)) {
            std::fprintf(stderr, "tessella: cannot open '%s': %s\n", given.c_str(), std::strerror(errno));
            continue;
        }
        // The dialog's answer as the Open dialog would give it: a folder is named by a
        // file inside it, of which only the folder part is read.
        std::string chosen = folder ? (path == "/" ? "/" : path + "/") : path;
        BOOL mode = frame->m_bAllInDirectory;
        frame->m_bAllInDirectory = folder ? TRUE : FALSE;
        OpenAsChosen(view, chosen);
        frame->m_bAllInDirectory = mode;
        // Stopped by the user (Escape, Exit) or by want of memory: the rest stays unopened too.
        if (view->WasOpenStopped())
            break;
    }
}
