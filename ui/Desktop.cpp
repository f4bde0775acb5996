#include "Desktop.h"

#include "Look.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QRect WorkArea(const QWidget *window)
{
    const QScreen *screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's size is known only after the window is mapped. A window placed for the frame
// of a window already open is placed for its final size and frame before it is mapped, and
// never again: what Qt reads of a window just mapped may still be of an earlier size, or a
// place that lags behind the window manager on a busy machine, and a correction made from it
// put windows off centre. The first window, placed with no frame to go by, is placed once
// more as soon as the window manager tells its frame, from the place computed and not from
// where it is read to be.
class FrameCentring : public QObject
{
public:
    FrameCentring(QWidget *window, const QRect &area) : QObject(window), area(area)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            break;
        default:
            return false;
        }
        auto *window = static_cast<QWidget *>(watched);
        const QWindow *handle = window->windowHandle();
        if (!handle || !window->isVisible())
            return false;
        const QMargins frame = FrameOf(window);
        if (frame.isNull())
            return false; // not framed yet, or no window manager: nothing to make up for
        CentreFrame(window, frame, area);
        window->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    const QRect area;
};

class FixedSizeHold : public QObject
{
public:
    explicit FixedSizeHold(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        constexpr Qt::WindowStates Stretched = Qt::WindowFullScreen | Qt::WindowMaximized;
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::WindowStateChange && (window->windowState() & Stretched))
            window->setWindowState(window->windowState() & ~Stretched);
        return false;
    }
};

// On Wayland the compositor places every window: a client can neither ask for a place (Qt
// drops it) nor learn where its window is, so there is nothing to centre and no frame to
// wait for.
bool ClientPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// metacity and mutter hand a window that is hidden back to the screen where its frame's corner
// was, whatever gravity it asked for: Qt reads the client area moved up and left by the frame,
// and a window shown again there comes back one title bar higher each time. It is put back
// where it was hidden; where the window manager left it alone nothing is asked, so that a
// place between the layout's pixels at a fractional factor stays exactly as it was.
class HiddenPlaceHold : public QObject
{
public:
    explicit HiddenPlaceHold(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A spontaneous one is the window manager's doing (minimised with its owner, and
        // restored), which keeps the place itself.
        if (event->spontaneous())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Hide) {
            left = window->geometry();
        } else if (event->type() == QEvent::Show && left.isValid() &&
                   window->geometry().topLeft() != left.topLeft()) {
            window->setGeometry(QRect(left.topLeft(), window->size()));
        }
        return false;
    }

private:
    QRect left;
};

} // namespace

void CentreOnScreen(QWidget *window)
{
    if (!ClientPlacesWindows())
        return;
    const QRect area = WorkArea(window);
    if (CentreWindow(window, area).isNull())
        new FrameCentring(window, area);
}

void CentreOnWindow(QWidget *window, const QWidget *over)
{
    if (!ClientPlacesWindows())
        return;
    // Taken once: the frame a window manager tells for the window below can read as none
    // for a moment while it frames the new one.
    const QRect area = over->geometry().marginsAdded(FrameOf(over));
    if (CentreWindow(window, area).isNull())
        new FrameCentring(window, area);
}

void HoldFixedSize(QWidget *window)
{
    new FixedSizeHold(window);
}

void HoldHiddenPlace(QWidget *window)
{
    if (!ClientPlacesWindows())
        return;
    new HiddenPlaceHold(window);
}
