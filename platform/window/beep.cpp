// MessageBeep: the desktop's bell, counted so that tests can tell it rang.
#include "platform/window/winuser.h"

#include "platform/qt/app.h"

#include <QApplication>

namespace {

int g_beeps = 0;

}  // namespace

BOOL MessageBeep(UINT)
{
    ++g_beeps;
    if (PlatformStarted())
        QApplication::beep();
    return TRUE;
}

int MessageBeepCount()
{
    return g_beeps;
}
