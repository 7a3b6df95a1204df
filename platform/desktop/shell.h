// Opening a document or a URL in the desktop's program for it, standing in for the shell's
// ShellExecute. Only the verb "open" is known. Tests install a hook that records the request
// and answers it instead of starting a program.
#pragma once

#include "platform/base/windef.h"

#include <functional>
#include <string>

// Results at or below 32 are errors.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_NOASSOC = 31;

// Opens `file`: a URL with a scheme (mailto:, http:, file:) as it stands, anything else as a
// path, relative to `directory` when that is given. Returns a value above 32 on success.
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

struct ShellExecuteRequest {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show = 0;
};
// Answers whether the target was opened.
using ShellExecuteHandler = std::function<bool(const ShellExecuteRequest&)>;
// Replaces the desktop with a hook (or, with an empty one, puts the desktop back); returns the
// previous hook.
ShellExecuteHandler SetShellExecuteHook(ShellExecuteHandler hook);
