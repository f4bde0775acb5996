#pragma once

class QStyle;

// Under Windows, the application's themed style with the page control's frame and body drawn
// on the window one rectangle of the painted area at a time; null where it draws none.
QStyle *PiecewiseFrameStyle();
