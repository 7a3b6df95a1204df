/*
 * Registers the program's resources on the first call and ignores later ones, so nothing is
 * registered twice.
 */
#include "platform/base/resources.h"
#include "res/register.h"

void RegisterProgramResources()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    RegisterProgramStrings();
    RegisterProgramDialogs();
    RegisterOpenDialog();
    RegisterProgramIcons();
    RegisterProgramFrameResources();
}
