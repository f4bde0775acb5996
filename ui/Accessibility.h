#pragma once

#include <functional>

class QAccessibleEvent;

// Makes Qt build this program's own accessible interfaces, when a screen reader first asks for
// them, for the controls whose stock ones tell it too little: the main window (a window), the
// drop-down lists (their label's name as well as their current text), the hexadecimal address
// field (its real value, range and step) and a frame that draws nothing (not a window frame).
// Safe to call again.
void InstallAccessibleInterfaces();

// Passes event on to screen readers, through Qt.
void TellReaders(QAccessibleEvent *event);

// Tests see every event here instead, Qt passing none on where no reader can be (the
// offscreen platform); an empty function restores the way through Qt.
using AccessibleEventHook = std::function<void(QAccessibleEvent *event)>;
void SetAccessibleEventHook(AccessibleEventHook hook);
