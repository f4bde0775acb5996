#pragma once

#include "TextTable.h"

#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>

// The windows' font: "MS Sans Serif" at 11 pixels on Windows, elsewhere Arial's
// metric-compatible clone. Pixel sizes keep the fixed layout intact whatever the screen's
// density.
QFont WindowFont();
// The port list's font: "Courier New" at 12 pixels on Windows, elsewhere its clone.
QFont ListFont();

// The Russian text of key, as Qt wants it.
QString UiText(TextKey key);

// Chains the widgets' keyboard focus in the order given.
void SetTabOrder(std::initializer_list<QWidget *> widgets);

// Qt's scaling for the screen's density, set before the application object exists: the
// layout's pixels become the screen's times its factor, unrounded (1.5 at 144 dpi).
void EnableHighDpiScaling();

// The resource path of the picture drawn for a device pixel ratio: "name@2x.ext" from 1.5 on,
// which Qt reads with a ratio of 2, else path itself.
QString PictureFor(const char *path, qreal ratio);

// A picture compiled in, as make_pictures.py writes XPM: one character a pixel, each colour
// "#rrggbb" or None. Read without an image reader, which would first look through every image
// plugin, loading them all at start-up, and without Qt's own XPM parser, which looks every
// pixel up in a map. Null if the picture is not of that kind.
QPixmap CompiledPicture(const char *const *xpm);
// The same for a device pixel ratio: doubled, drawn for twice the density, from 1.5 on, as
// PictureFor chooses.
QPixmap CompiledPicture(const char *const *picture, const char *const *doubled, qreal ratio);

// The program's icon in the sizes of a title bar and a task bar, and both at twice the density;
// larger ones come from the installed icons.
QIcon WindowIcon();

// The margins of window's frame as the window manager last told them; none before it has.
// What Qt reads may be none for a while once it has been told (openbox draws none while a
// window fills the screen, and Qt keeps that after the fixed window has been put back), or
// one that no frame has, and a fixed window's frame stays as it was.
QMargins FrameOf(const QWidget *window);

// Makes the native window of a window not yet shown, and of no control around it.
void MakeWindow(QWidget *window);

// Places a window that is about to be mapped for the first time so that its frame is centred
// on area. The window manager frames it only once it is shown: the frame of a window already
// open, drawn by the same window manager, stands in for it; with none open, no frame. Returns
// the frame it was placed for.
QMargins CentreWindow(QWidget *window, const QRect &area);
// The frame, of the margins given, of window centred on area; one too large for its screen's
// work area from its top or left edge on.
QRect CentredFrame(const QWidget *window, const QMargins &frame, const QRect &area);
// Places window, already made, so that its frame, of the margins given, is centred on area.
void CentreFrame(QWidget *window, const QMargins &frame, const QRect &area);

// Qt repaints every control of a window whose palette tells the active and the inactive window
// apart each time the window is activated or deactivated: behind every message box, and once
// more as it closes. Only the controls given draw with the colours that differ (a selection's),
// so only they keep them; the rest of window looks the same either way and is not repainted.
void RepaintOnActivationOnly(QWidget *window, std::initializer_list<QWidget *> showing);

// A control of the fixed layout: named as the tests and the code know it, at its place.
template <typename Widget> Widget *Place(QWidget *parent, const char *name, QRect geometry)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}
