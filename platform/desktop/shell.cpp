// ShellExecute over Qt's desktop services.
#include "platform/desktop/shell.h"

#include "platform/qt/app.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdint>

namespace {

// Builds a request from the caller's arguments and hands it to an installed handler or, when there
// is none, to Qt's desktop services. Either answers with a bool, which ShellExecute turns into the
// number its callers compare with 32. The handler is one function static, shared by ShellExecute
// and SetShellExecuteHook.
ShellExecuteHandler& Hook()
{
    static ShellExecuteHandler hook;
    return hook;
}

HINSTANCE Result(int code)
{
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}

bool OpenOnDesktop(const ShellExecuteRequest& request)
{
    EnsurePlatform();
    const QString target = QString::fromUtf8(request.file.c_str());
    QUrl url(target);
    // A scheme of one letter would be a drive, never a URL.
    if (url.scheme().size() < 2) {
        // No scheme, or a single letter, means a path: "notes.txt" with directory "/docs" becomes
        // "/docs/notes.txt", while "mailto:" has six letters and skips this.
        QString path = target;
        if (!request.directory.empty() && QDir::isRelativePath(path))
            path = QDir(QString::fromUtf8(request.directory.c_str())).filePath(path);
        url = QUrl::fromLocalFile(path);
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show)
{
    if (verb && std::string(verb) != "open")
        return Result(SE_ERR_NOASSOC);
    if (!file || !*file)
        return Result(SE_ERR_FNF);
    ShellExecuteRequest request;
    request.verb = verb ? verb : "open";
    request.file = file;
    request.parameters = parameters ? parameters : "";
    request.directory = directory ? directory : "";
    request.show = show;
    const bool opened = Hook() ? Hook()(request) : OpenOnDesktop(request);
    return Result(opened ? 42 : SE_ERR_NOASSOC);
}

ShellExecuteHandler SetShellExecuteHook(ShellExecuteHandler hook)
{
    ShellExecuteHandler previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
