#pragma once

class QStyle;

// Under Windows, the application's themed style with the page control's frame and body drawn
// on the window one rectangle of the painted area at a time; null where it draws none.
QStyle *PiecewiseFrameStyle();

// How many pieces that style has handed to the theme engine so far: the pixels alone cannot
// tell its drawing from the style's own, which it is meant to equal.
int PiecewiseFramePieces();
