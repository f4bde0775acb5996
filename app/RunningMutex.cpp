#include "RunningMutex.h"

#include <windows.h>

void HoldRunningMutex()
{
    // The name the installer asks for (cmake/WindowsPackage.cmake). Global, so that an
    // installer run by another user of the machine sees it too. The handle is left for the
    // system to close when the process ends; a second copy of the program opens the same one.
    CreateMutexW(nullptr, FALSE, L"Global\\KorvaneConfig.Running");
}
