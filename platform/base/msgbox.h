// Message boxes (MessageBeep, their sound, is the window layer's). The viewer's few messages go through here; tests install a hook that
// records and answers them instead of showing a window.
#pragma once

#include "platform/base/windef.h"

#include <functional>
#include <string>

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x00000040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The caption Windows gives a message box that names none.
constexpr const char* kDefaultMessageBoxCaption = "Error";

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

// One message box as the platform is asked to show it. The caption is already resolved
// (the default caption when none was given).
struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// The hook, when set, takes every message box instead of the screen and returns the button
// the "user" chose. Returns the previous hook.
MessageBoxHandler SetMessageBoxHook(MessageBoxHandler hook);

// The presenter shows a message box for real; the window layer installs the modal one. Until
// then the text goes to the standard error stream and the answer is IDOK.
void SetMessageBoxPresenter(MessageBoxHandler presenter);

// Caption used by AfxMessageBox: the application's title once the framework names one.
void SetAfxMessageBoxCaption(const std::string& caption);
