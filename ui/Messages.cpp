#include "Messages.h"

#include "Look.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// A message box takes its final size only as it is shown: it is centred then, before it is
// mapped.
class CentredMessageBox : public QMessageBox
{
protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (const QScreen *screen = this->screen())
            CentreWindow(this, screen->availableGeometry());
    }
};

MessageHook &Hook()
{
    static MessageHook hook;
    return hook;
}

} // namespace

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

    // Parentless, so that it is centred on the screen. The icon is set as a pixmap: a box
    // with a standard icon plays the system sound on some platforms, and these stay silent.
    CentredMessageBox box;
    box.setWindowTitle(caption);
    box.setText(shown);
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    box.setIconPixmap(box.style()->standardIcon(icon, nullptr, &box).pixmap(size, size));
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    ok->setIcon(QIcon()); // the style's tick: no Windows message box has one
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
