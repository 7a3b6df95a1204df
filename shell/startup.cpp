#include "shell/startup.h"

#include "collection/tessview.h"
#include "filesel/filelist.h"
#include "platform/base/resources.h"
#include "platform/system/startupphases.h"
#include "shell/mainfrm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PrintUsage(const char* program)
{
    std::printf(
        "Usage: %s [OPTION]... [FILE]\n"
        "A JPEG picture viewer.\n\n"
        "  --open PATH...  open pictures at start: a file on its own, a folder with all its pictures\n"
        "  --help          show this help and exit\n"
        "  --version       show the version and exit\n\n"
        "A FILE without --open is opened as a framework document, not as a picture.\n",
        program);
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char* cwd = getcwd(nullptr, 0);
    std::string result = std::string(cwd ? cwd : ".") + "/" + path;
    std::free(cwd);
    return result;
}

}  // namespace

StartupOptions ParseStartupOptions(int argc, char** argv)
{
    StartupOptions options;
    options.frameworkArgs.push_back(argc > 0 ? argv[0] : "tessella");
    bool opening = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            PrintUsage(argv[0]);
            options.exitCode = 0;
            return options;
        }
        if (argument == "--version") {
            const VersionResource* version = FindVersion();
            std::printf("Tessella %u.%u.%u.%u\n", version ? version->fileVersion[0] : 1, version ? version->fileVersion[1] : 0,
                version ? version->fileVersion[2] : 0, version ? version->fileVersion[3] : 1);
            options.exitCode = 0;
            return options;
        }
        if (argument == "--open") {
            opening = true;
            continue;
        }
        if (argument == "--") {
            for (++i; i < argc; ++i)
                (opening ? options.openPaths : options.frameworkArgs).push_back(argv[i]);
            break;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "tessella: unknown option '%s' (try --help)\n", argument.c_str());
            options.exitCode = 2;
            return options;
        }
        (opening ? options.openPaths : options.frameworkArgs).push_back(argument);
    }
    return options;
}

void OpenAsChosen(CTessellaView* view, const std::string& chosen)
{
    std::vector<char> buffer(chosen.begin(), chosen.end());
    buffer.resize(buffer.size() + 2, '\0');
    CFileDialog dialog(TRUE);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.m_ofn.nFileOffset = static_cast<WORD>(chosen.rfind('/') + 1);
    view->OpenFiles(&dialog);
}

namespace {

// A path given to open at start-up as the flow is handed it: absolute, without a trailing "/".
// False, with errno set, when it cannot be opened.
bool ResolveOpenPath(const std::string& given, std::string* path, bool* folder)
{
    *path = Absolute(given);
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
    // Opened once here so that a path that cannot be read is named with its reason
    // instead of vanishing; non-blocking so that a pipe cannot hold the start-up.
    const int descriptor = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        const int error = errno;
        if (descriptor >= 0)
            close(descriptor);
        errno = error;
        return false;
    }
    close(descriptor);
    *folder = S_ISDIR(status.st_mode);
    return true;
}

}  // namespace

void StartOpeningEarly(const std::vector<std::string>& paths)
{
    // The first path that opens is the first open the flow makes; the later ones wait for
    // their turn, as their memory is judged only once the pictures before them are open.
    for (const std::string& given : paths) {
        std::string path;
        bool folder = false;
        if (!ResolveOpenPath(given, &path, &folder))
            continue;
        // What the flow will list: the folder's files, or the file alone.
        std::vector<CString> files;
        if (folder) {
            CFileList list(CString(path == "/" ? "" : path.c_str()));
            list.ReadDirectory();
            files = list.GetFiles();
        } else {
            files.emplace_back(path.c_str());
        }
        COpenStage::StartEarly(files, CTessellaView::WantedPictures(files), CDecodeAhead::WorkersForThisMachine());
        NoteStartupPhase("pictures' decodes started");
        return;
    }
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
