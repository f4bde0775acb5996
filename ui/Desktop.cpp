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

// The frame's size is known only after the window is mapped; until then the window stands
// centred by its client area, which puts the frame low by its title bar.
class FrameCentring : public QObject
{
public:
    explicit FrameCentring(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window manager moves the client area into its frame, and tells the frame's
        // extents before it maps it. A window it maps where asked may not move at all: its
        // activation comes once it is framed.
        if (event->type() != QEvent::Move && event->type() != QEvent::Show &&
            event->type() != QEvent::WindowActivate)
            return false;
        auto *window = static_cast<QWidget *>(watched);
        const QWindow *handle = window->windowHandle();
        if (!handle || !window->isVisible())
            return false;
        const QMargins frame = handle->frameMargins();
        if (frame.isNull())
            return false; // not framed yet, or no window manager: nothing to make up for
        window->removeEventFilter(this);
        deleteLater();
        CentreFrame(window, frame, WorkArea(window));
        return false;
    }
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

} // namespace

void CentreOnScreen(QWidget *window)
{
    CentreWindow(window, WorkArea(window));
    new FrameCentring(window);
}

void HoldFixedSize(QWidget *window)
{
    new FixedSizeHold(window);
}
