#include "Desktop.h"

#include "Look.h"

#include <QEvent>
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

// The frame's size is known only after the window is mapped. The window was placed for the
// frame of a window already open, or for none: once the window manager tells its own, the
// window is placed once more if that frame is another, from the place first computed and not
// from where the window is read to be. On a busy machine what Qt has read of the window's
// place lags behind the window manager, and a correction made from such a reading puts the
// window off by that lag; nor is anything corrected where the frame was right from the start,
// so a window placed for its final size and frame is only ever placed once, before it is
// mapped.
class FrameCentring : public QObject
{
public:
    FrameCentring(QWidget *window, const QRect &area, const QMargins &placedFor)
        : QObject(window), area(area), placedFor(placedFor)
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
        if (frame != placedFor)
            CentreFrame(window, frame, area);
        window->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    const QRect area;
    const QMargins placedFor;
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
    const QRect area = WorkArea(window);
    new FrameCentring(window, area, CentreWindow(window, area));
}

void CentreOnWindow(QWidget *window, const QWidget *over)
{
    // Taken once: the frame a window manager tells for the window below can read as none
    // for a moment while it frames the new one.
    const QRect area = over->geometry().marginsAdded(FrameOf(over));
    new FrameCentring(window, area, CentreWindow(window, area));
}

void HoldFixedSize(QWidget *window)
{
    new FixedSizeHold(window);
}

void HoldHiddenPlace(QWidget *window)
{
    new HiddenPlaceHold(window);
}
