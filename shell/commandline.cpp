/*
 * Sorts the command line into paths to open as pictures and arguments for the framework, and turns
 * a path as typed into one that can be opened. Help, version and an unknown option end the parse
 * at once with status 0 or 2; otherwise the status stays -1 and the caller goes on.
 * FilesOfFirstOpen puts its paths through ResolveOpenPath too, so it skips the ones that function
 * cannot open.
 */
#include "shell/commandline.h"

#include "filesel/filelist.h"
#include "platform/base/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Joins a relative path to the working directory as plain text, leaving ".." and links as they
// are: "a.jpg" in /tmp becomes "/tmp/a.jpg".
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    // Given a null buffer, getcwd allocates the result, hence the free below; if it fails, the
    // path starts from "." instead.
    char* cwd = getcwd(nullptr, 0);
    std::string result = std::string(cwd ? cwd : ".") + "/" + path;
    std::free(cwd);
    return result;
}

}  // namespace

StartupOptions ParseStartupOptions(int argc, char** argv, bool quiet)
{
    StartupOptions options;
    options.frameworkArgs.push_back(argc > 0 ? argv[0] : "tessella");
    // Once --open is seen it holds for the rest of the line: "x --open a b" gives x to the
    // framework and both a and b to the open.
    bool opening = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            if (!quiet)
                PrintUsage(argv[0]);
            options.exitCode = 0;
            return options;
        }
        if (argument == "--version") {
            const VersionResource* version = FindVersion();
            if (!quiet)
                std::printf("Tessella %u.%u.%u.%u\n", version ? version->fileVersion[0] : 1, version ? version->fileVersion[1] : 0,
                    version ? version->fileVersion[2] : 0, version ? version->fileVersion[3] : 1);
            options.exitCode = 0;
            return options;
        }
        if (argument == "--open") {
            opening = true;
            continue;
        }
        // What follows is taken literally, even with a leading dash, and goes to whichever list is
        // current.
        if (argument == "--") {
            for (++i; i < argc; ++i)
                (opening ? options.openPaths : options.frameworkArgs).push_back(argv[i]);
            break;
        }
        // A lone "-" is no option and is kept as a path.
        if (argument.size() > 1 && argument[0] == '-') {
            if (!quiet)
                std::fprintf(stderr, "tessella: unknown option '%s' (try --help)\n", argument.c_str());
            options.exitCode = 2;
            return options;
        }
        (opening ? options.openPaths : options.frameworkArgs).push_back(argument);
    }
    return options;
}

bool ResolveOpenPath(const std::string& given, std::string* path, bool* folder)
{
    *path = Absolute(given);
    // The length check spares the root: "/" stays, while "/a//" becomes "/a".
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
    // Opened once here so that a path that cannot be read is named with its reason
    // instead of vanishing; non-blocking so that a pipe cannot hold the start-up.
    const int descriptor = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        // close may overwrite errno, from which the caller reads the reason.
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

std::vector<CString> FilesOfFirstOpen(const std::vector<std::string>& paths)
{
    for (const std::string& given : paths) {
        std::string path;
        bool folder = false;
        if (!ResolveOpenPath(given, &path, &folder))
            continue;
        std::vector<CString> files;
        if (folder) {
            CFileList list(CString(path == "/" ? "" : path.c_str()));
            list.ReadDirectory();
            files = list.GetFiles();
        } else {
            files.emplace_back(path.c_str());
        }
        // Later paths are not looked at, even if this one is a folder that lists nothing.
        return files;
    }
    return {};
}
