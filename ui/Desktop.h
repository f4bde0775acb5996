#pragma once

class QWidget;

// Centres the window on its screen's work area, frame and all: by its own size before it is
// shown, for the frame of a window already open. With none open, once more as soon as the
// window manager has framed it and told the frame's size.
void CentreOnScreen(QWidget *window);

// The same, centred on the frame of the window it opens over.
void CentreOnWindow(QWidget *window, const QWidget *over);

// Keeps a fixed-size window at its size and place: a request to fill the screen or to
// maximise it, which some window managers offer for every window, is undone.
void HoldFixedSize(QWidget *window);

// Brings a window that is hidden and shown again back exactly where it was hidden, whatever
// the window manager did with it meanwhile.
void HoldHiddenPlace(QWidget *window);
