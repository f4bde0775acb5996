#include "Messages.h"

#include "Desktop.h"
#include "Look.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHideEvent>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStyle>
#include <QWindow>

#include <map>
#include <tuple>

namespace {

// A message box takes its final size only as it is shown: it is centred then, before it is
// mapped. Its width already has room for its caption (CaptionRoom), so Qt's own fitting to its
// text leaves it as it is: every change of size after the show is one more request that a
// busy window manager may answer late, with the box placed for an earlier size.
class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // Once a showing: shown again as its main window is restored, the box is where the
        // window manager keeps it, and a second centring would count its frame twice.
        if (centred || event->spontaneous())
            return;
        centred = true;
        // As the main window: by the frame of a window already open, then once more by its
        // own frame once the window manager tells it (a frame read while the main window was
        // being framed anew, after a request to fill the screen, may still be none).
        CentreOnScreen(this);
    }

    void hideEvent(QHideEvent *event) override
    {
        QMessageBox::hideEvent(event);
        // Answered, not minimised with its window: the next message in it is centred anew.
        if (!event->spontaneous())
            centred = false;
    }

private:
    bool centred = false;
};

// Widens the box to the room its caption needs, as a row of its own layout, which Qt counts
// whenever it fits the box to its text.
void CaptionRoom(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    const int width = MessageBoxWidth(box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// The box's icon, asked of the style once for each kind and size rather than for every box:
// the style looks it up in the desktop's icon theme each time.
QPixmap BoxIcon(const QWidget &box, QStyle::StandardPixmap icon)
{
    static std::map<std::tuple<const QStyle *, QStyle::StandardPixmap, int, qreal>, QPixmap> made;
    const QStyle *style = box.style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    QPixmap &pixmap = made[{style, icon, size, qApp->devicePixelRatio()}];
    if (pixmap.isNull())
        pixmap = style->standardIcon(icon, nullptr, &box).pixmap(size, size);
    return pixmap;
}

// The window that a box belongs to: the one the user works in. Tied to it, the box is
// minimised and restored with it and has no task-bar entry of its own.
QWidget *Owner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() &&
            (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            return window;
    return nullptr;
}

// Swallows the owner's update requests from the answer's opening to its first paint or
// exposure, then hands the owner one request for all of them: Qt keeps the owner's dirty
// regions meanwhile, and asks again only once a request has been delivered.
class OwnerPaintHold : public QObject
{
public:
    explicit OwnerPaintHold(QWidget *answer) : QObject(answer), answer(answer)
    {
        answer->installEventFilter(this);
    }
    ~OwnerPaintHold() override { Release(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == owner && event->type() == QEvent::UpdateRequest) {
            held = true;
            return true;
        }
        const QEvent::Type type = event->type();
        if (watched == answer && type == QEvent::Show && !event->spontaneous() && !owner)
            Hold();
        // Posted, so the owner paints after the answer's paint has been handed over; an
        // answer shown again may be put back on the screen without a paint.
        else if ((watched == answer && (type == QEvent::Paint || type == QEvent::Hide)) ||
                 (watched == answerWindow && type == QEvent::Expose))
            Release();
        return false;
    }

private:
    QWidget *answer;
    QPointer<QWidget> owner;
    QPointer<QWindow> answerWindow;
    bool held = false;

    void Hold()
    {
        QWidget *parent = answer->parentWidget();
        if (!parent)
            return;
        owner = parent->window();
        owner->installEventFilter(this);
        if ((answerWindow = answer->windowHandle()))
            answerWindow->installEventFilter(this);
    }

    void Release()
    {
        if (answerWindow)
            answerWindow->removeEventFilter(this);
        answerWindow = nullptr;
        if (!owner)
            return;
        owner->removeEventFilter(this);
        if (held)
            QCoreApplication::postEvent(owner, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
        held = false;
        owner = nullptr;
    }
};

MessageHook &Hook()
{
    static MessageHook hook;
    return hook;
}

} // namespace

int MessageBoxWidth(const QWidget &box)
{
    // Qt sizes a box to its text and grants the caption only 50 pixels beyond its width in
    // the application's font, which may be the windows' small one; a window manager draws it
    // in the desktop's font, often bold, between the window icon and up to three buttons,
    // each about as wide as the title bar is high. Some (KWin's Breeze) centre it over the
    // whole title bar, so each side keeps the room of the wider one.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    const int button = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    constexpr int ButtonsBeside = 3;
    return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 2 * ButtonsBeside * button;
}

void PaintBeforeOwner(QWidget *answer)
{
    new OwnerPaintHold(answer);
}

void SetMessageHook(MessageHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessage(MessageKind kind, const QString &text)
{
    QString shown = text;
    if (kind == MessageKind::IoFailure && !shown.endsWith(QLatin1Char('.')))
        shown += QLatin1Char('.');

    if (Hook()) {
        Hook()(kind, shown);
        return;
    }

    QString caption;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case MessageKind::Error:
        caption = QStringLiteral("Error");
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case MessageKind::Information:
        caption = QStringLiteral("Information");
        break;
    case MessageKind::IoFailure:
        caption = QString::fromLatin1(ApplicationTitle);
        icon = QStyle::SP_MessageBoxCritical;
        break;
    }

    // Tied to the window it speaks for, yet centred on the screen. Each window keeps one box
    // of each kind for all its messages: under Wine making a box's native window costs more
    // than painting it. A box with no window to belong to is made for its message alone.
    QWidget *owner = Owner();
    const QString name = QStringLiteral("message box %1").arg(static_cast<int>(kind));
    QPointer<CentredMessageBox> box;
    if (owner)
        box = owner->findChild<CentredMessageBox *>(name, Qt::FindDirectChildrenOnly);
    if (!box) {
        box = new CentredMessageBox(owner);
        box->setObjectName(name);
#ifdef Q_OS_WIN
        // Smoothed, as Windows draws the desktop's text where ClearType is on (its default):
        // Wine draws its unsmoothed text at the box's 11 pixels without any capital I.
        QFont font = box->font();
        font.setStyleStrategy(QFont::PreferAntialias);
        box->setFont(font);
#endif
        HoldFixedSize(box);
        PaintBeforeOwner(box);
        box->setWindowTitle(caption);
        // As a pixmap: a box with a standard icon plays the system sound on some platforms,
        // and these stay silent.
        box->setIconPixmap(BoxIcon(*box, icon));
        // A plain button, not the standard OK: that one is given the style's tick, which the
        // desktop's icon theme looks for in a thousand files, and no Windows message box has
        // one.
        auto *ok = new QPushButton(QStringLiteral("OK"), box);
        box->addButton(ok, QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        CaptionRoom(*box);
    }
    box->setText(shown);
    box->exec();
    if (box && !owner)
        delete box;
}
