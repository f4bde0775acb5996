#pragma once

// Where the program takes code from on Windows: DLLs loaded at run time from its own folder
// and the system's only, never from the current folder or PATH, and Qt's plugins only from
// its own folder, whatever an administrator set for other Qt programs. Called first in
// main. Elsewhere the system's libraries and Qt's plugin folders are the package manager's,
// and this does nothing.
#ifdef _WIN32
void RestrictLibraryLoading();
#else
inline void RestrictLibraryLoading() {}
#endif
