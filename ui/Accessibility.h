#pragma once

// Makes Qt build this program's own accessible interfaces, when a screen reader first asks for
// them, for the controls whose stock ones tell it too little: the drop-down lists (their
// label's name as well as their current text), the hexadecimal address field (its real value,
// range and step) and a frame that draws nothing (not a window frame). Safe to call again.
void InstallAccessibleInterfaces();
