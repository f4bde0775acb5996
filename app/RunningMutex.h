#pragma once

// Tells the installer and the uninstaller that the program runs, so that they refuse to
// replace or remove its files meanwhile. Only Windows has them; elsewhere this does nothing.
#ifdef _WIN32
void HoldRunningMutex();
#else
inline void HoldRunningMutex() {}
#endif
