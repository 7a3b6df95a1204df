// Message boxes: the test hook first, then the presenter of the window layer, then the
// standard error stream for a process that has no display.
#include "platform/base/msgbox.h"

#include <cstdio>

namespace {

MessageBoxHandler& Hook()
{
    // Built on first use, so a handler can be installed even while other files' static objects are
    // being constructed.
    static MessageBoxHandler hook;
    return hook;
}

MessageBoxHandler& Presenter()
{
    static MessageBoxHandler presenter;
    return presenter;
}

std::string& AfxCaption()
{
    static std::string caption = kDefaultMessageBoxCaption;
    return caption;
}

int Show(const MessageBoxRequest& request)
{
    if (Hook())
        return Hook()(request);
    if (Presenter())
        return Presenter()(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return IDOK;
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text ? text : "";
    // Only a null caption gets the default; an empty one stays empty. The request holds its own
    // copies of both strings, so a handler may keep it after the caller's buffers are gone.
    request.caption = caption ? caption : kDefaultMessageBoxCaption;
    request.type = type;
    return Show(request);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT /*helpId*/)
{
    return MessageBox(nullptr, text, AfxCaption().c_str(), type);
}

MessageBoxHandler SetMessageBoxHook(MessageBoxHandler hook)
{
    // The old hook is taken out before the new one goes in, so a test can put it back afterwards.
    // An empty handler removes the hook.
    MessageBoxHandler previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void SetMessageBoxPresenter(MessageBoxHandler presenter)
{
    Presenter() = std::move(presenter);
}

void SetAfxMessageBoxCaption(const std::string& caption)
{
    AfxCaption() = caption;
}
