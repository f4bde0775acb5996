#include "Messages.h"

#include "AddCOMUnit.h"
#include "Look.h"
#include "TestSupport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>
#include <QtMath>

namespace {

// The order in which a window and the first window shown over it are painted, from the
// moment that second window is shown; the first window is asked to repaint right then, as
// losing the activation asks it.
class PaintOrder : public QObject
{
public:
    explicit PaintOrder(QWidget *owner) : owner(owner) { qApp->installEventFilter(this); }
    ~PaintOrder() override { qApp->removeEventFilter(this); }

    QStringList painted; // "answer", "owner", each once

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !window->isWindow())
            return false;
        if (event->type() == QEvent::Show && window != owner && !answer) {
            answer = window;
            owner->update();
        } else if (event->type() == QEvent::Paint && answer) {
            const QString who = window == answer  ? QStringLiteral("answer")
                                : window == owner ? QStringLiteral("owner")
                                                  : QString();
            if (!who.isEmpty() && !painted.contains(who))
                painted << who;
        }
        return false;
    }

private:
    QWidget *owner;
    QWidget *answer = nullptr;
};

// A stand-in for the main window, where the program puts it, open and active.
bool OpenOwner(QWidget &main)
{
    main.setGeometry(QRect(QPoint(20, 30), QSize(472, 433)));
    main.show();
    QApplication::setActiveWindow(&main);
    return QTest::qWaitForWindowExposed(&main);
}

// A box over the main window, and one with no window open.
void OwnerRows()
{
    QTest::addColumn<bool>("owner"); // a window open and active
    QTest::newRow("over the main window") << true;
    QTest::newRow("no window open") << false;
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void seamSeesKindAndText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const int io = static_cast<int>(MessageKind::IoFailure);
        QTest::newRow("error as it is") << static_cast<int>(MessageKind::Error) << "No ports!"
                                        << "No ports!";
        QTest::newRow("information as it is")
            << static_cast<int>(MessageKind::Information) << "Saved"
            << "Saved";
        QTest::newRow("failure gets a full stop") << io << "Disk full"
                                                  << "Disk full.";
        QTest::newRow("failure keeps its own stop") << io << "Disk full."
                                                    << "Disk full.";
    }

    void seamSeesKindAndText()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        MessageRecorder recorder;
        ShowMessage(static_cast<MessageKind>(kind), text);
        QCOMPARE(recorder.messages,
                 (QList<MessageRecorder::Message>{{static_cast<MessageKind>(kind), shown}}));
    }

    // Each letter of a box's text drawn, the first one too (Wine's unsmoothed 11 pixels had
    // no capital I): the text's ink begins where its first letter does.
    void textDrawnFromItsFirstLetter()
    {
        const QFont applicationFont = QApplication::font();
        QApplication::setFont(WindowFont()); // as the program sets it
        const auto restore = qScopeGuard([&] { QApplication::setFont(applicationFont); });
        QImage label;
        int firstAdvance = 0;
        WhenModal([&](QWidget *modal) {
            if (auto *text = modal->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                label = text->grab().toImage();
                label.setDevicePixelRatio(1);
                firstAdvance = qFloor(QFontMetricsF(text->font()).horizontalAdvance(u'I') *
                                      text->devicePixelRatioF());
            }
            QTest::keyClick(modal, Qt::Key_Return);
        });
        ShowMessage(MessageKind::IoFailure, QStringLiteral("I/O error 234"));
        QVERIFY(!label.isNull());
        QVERIFY(firstAdvance > 0);
        int inked = 0; // columns of the first letter with a dark pixel
        for (int x = 0; x < firstAdvance && x < label.width(); ++x)
            for (int y = 0; y < label.height(); ++y)
                if (qGray(label.pixel(x, y)) < 128) {
                    ++inked;
                    break;
                }
        QVERIFY2(inked > 0, "the text's first letter is not drawn");
    }

    void realBox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("windowFont"); // the application's font set to the windows' one
        QTest::newRow("error, closed by Enter")
            << static_cast<int>(MessageKind::Error) << "Error" << int(QStyle::SP_MessageBoxCritical)
            << int(Qt::Key_Return) << false;
        QTest::newRow("information, closed by Esc")
            << static_cast<int>(MessageKind::Information) << "Information"
            << int(QStyle::SP_MessageBoxInformation) << int(Qt::Key_Escape) << false;
        QTest::newRow("file failure, closed by Enter")
            << static_cast<int>(MessageKind::IoFailure) << "Korvane_Q35 Configurator"
            << int(QStyle::SP_MessageBoxCritical) << int(Qt::Key_Return) << false;
        QTest::newRow("file failure, the windows' font for the application")
            << static_cast<int>(MessageKind::IoFailure) << "Korvane_Q35 Configurator"
            << int(QStyle::SP_MessageBoxCritical) << int(Qt::Key_Return) << true;
    }

    void realBox()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(int, key);
        QFETCH(bool, windowFont);
        const QFont applicationFont = QApplication::font();
        if (windowFont)
            QApplication::setFont(WindowFont());

        QString seenCaption, seenText, seenButton;
        int buttons = 0;
        int width = 0, widthAfterLayout = 0, captionRoom = 0;
        bool buttonIcon = true;
        bool okIsDefault = false, okIsEscape = false;
        QImage seenIcon, expectedIcon;
        WhenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                modal->close();
                return;
            }
            seenCaption = box->windowTitle();
            seenText = box->text();
            buttons = box->buttons().size();
            seenButton = box->buttons().value(0)->text();
            buttonIcon = !box->buttons().value(0)->icon().isNull();
            // Set, not left to Qt's guess: Enter and Esc both answer the box with OK.
            okIsDefault = box->defaultButton() && box->defaultButton() == box->buttons().value(0);
            okIsEscape = box->escapeButton() && box->escapeButton() == box->buttons().value(0);
            seenIcon = box->iconPixmap().toImage();
            expectedIcon =
                box->style()
                    ->standardIcon(static_cast<QStyle::StandardPixmap>(icon), nullptr, box)
                    .pixmap(box->iconPixmap().size())
                    .toImage();
            // The caption as a window manager draws it: in the desktop's font, often bold,
            // centred over the whole title bar, between the window icon and up to three
            // buttons about as wide as the title bar is high; the wider side on both.
            QFont titleFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            titleFont.setBold(true);
            captionRoom = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) +
                          6 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
            width = box->width();
            // As when its text or font changes: Qt fits the box to its text again.
            QEvent layoutRequest(QEvent::LayoutRequest);
            QApplication::sendEvent(box, &layoutRequest);
            widthAfterLayout = box->width();
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
        ShowMessage(static_cast<MessageKind>(kind), QStringLiteral("File not found"));
        QApplication::setFont(applicationFont);

        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenText, kind == static_cast<int>(MessageKind::IoFailure)
                               ? QStringLiteral("File not found.")
                               : QStringLiteral("File not found"));
        QCOMPARE(buttons, 1);
        QCOMPARE(seenButton, QStringLiteral("OK"));
        QVERIFY(!buttonIcon);
        QVERIFY(okIsDefault);
        QVERIFY(okIsEscape);
        QVERIFY(!seenIcon.isNull());
        QCOMPARE(seenIcon, expectedIcon);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(width >= captionRoom, qPrintable(QString("%1 < %2").arg(width).arg(captionRoom)));
        QCOMPARE(widthAfterLayout, width);
    }

    // Each kind's icon is asked of the style once, not for every box, and the OK button's
    // never, even where the style gives dialog buttons icons (as on a desktop with an icon
    // theme, where each such request looks in many files).
    void iconMadeOnce()
    {
        class CountingStyle : public QProxyStyle
        {
        public:
            using QProxyStyle::QProxyStyle;
            QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                               const QWidget *widget) const override
            {
                ++asked;
                return QProxyStyle::standardIcon(icon, option, widget);
            }
            int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returned) const override
            {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                    return 1;
                return QProxyStyle::styleHint(hint, option, widget, returned);
            }
            mutable int asked = 0;
        };
        const QString styleName = QApplication::style()->objectName();
        auto *style = new CountingStyle(QStyleFactory::create(styleName));
        QApplication::setStyle(style); // the application's now
        const auto restore = qScopeGuard([&] { QApplication::setStyle(styleName); });
        QList<QImage> icons;
        for (const MessageKind kind : {MessageKind::Error, MessageKind::IoFailure,
                                       MessageKind::Information, MessageKind::Error}) {
            WhenModal([&icons](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    icons << box->iconPixmap().toImage();
                modal->close();
            });
            ShowMessage(kind, QStringLiteral("Done"));
        }
        QCOMPARE(style->asked, 2); // the error's, also the file failure's, and the information's
        QCOMPARE(icons.size(), 4);
        QCOMPARE(icons[1], icons[0]);
        QVERIFY(icons[2] != icons[0]);
        QCOMPARE(icons[3], icons[0]);
    }

    // A box belongs to the window the user works in, yet stands centred on the screen, and
    // stays where it is when it is shown again as that window is restored, and when it is
    // asked to fill the screen.
    void boxTiedToItsWindow_data() { OwnerRows(); }

    void boxTiedToItsWindow()
    {
        QFETCH(bool, owner);
        QWidget main;
        if (owner)
            QVERIFY(OpenOwner(main));
        const QWidget *parent = &main;
        const QWindow *transientParent = nullptr;
        QPoint centre, moved, held, restored;
        int heldState = -1;
        bool minimised = false; // and restored
        WhenModal([&](QWidget *box) {
            parent = box->parentWidget();
            transientParent = box->windowHandle()->transientParent();
            centre = box->frameGeometry().center();
            // Moved, asked to fill the screen, then minimised and restored as its window is.
            box->move(box->pos() + QPoint(37, 21));
            moved = box->pos();
            // Waited for, not checked here: a failed check would leave the box open.
            box->setWindowState(Qt::WindowFullScreen);
            (void)QTest::qWaitFor([box, moved] {
                return box->windowState() == Qt::WindowNoState && box->pos() == moved;
            }); // what came of it is compared below
            heldState = int(box->windowState());
            held = box->pos();
            box->setWindowState(Qt::WindowMinimized);
            minimised = QTest::qWaitFor([box] { return box->isMinimized(); });
            box->setWindowState(Qt::WindowNoState);
            minimised = minimised && QTest::qWaitFor([box] { return !box->isMinimized(); });
            QApplication::processEvents();
            restored = box->pos();
            QTest::keyClick(box, Qt::Key_Return);
        });
        ShowMessage(MessageKind::Information, QStringLiteral("Saved"));

        QCOMPARE(parent, owner ? &main : nullptr);
        QCOMPARE(transientParent, owner ? main.windowHandle() : nullptr);
        const QPoint screenCentre = main.screen()->availableGeometry().center();
        QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QString("centred at %1,%2").arg(centre.x()).arg(centre.y())));
        QCOMPARE(heldState, int(Qt::WindowNoState));
        QCOMPARE(held, moved);
        QVERIFY(minimised);
        QCOMPARE(restored, moved);
    }

    // A window keeps one box of each kind for all its messages, with its native window where
    // Qt keeps that; a box with no window to belong to goes with its message.
    void boxMadeOncePerKind_data() { OwnerRows(); }

    void boxMadeOncePerKind()
    {
        QFETCH(bool, owner);
        QWidget main;
        if (owner)
            QVERIFY(OpenOwner(main));
        struct Shown
        {
            QPointer<QWidget> box;
            WId native = 0;
            QString caption, text;
            bool earlierAlive = false; // the box before it of the same kind still there
        };
        QList<Shown> shown;
        QMap<MessageKind, QPointer<QWidget>> earlier;
        const QList<QPair<MessageKind, QString>> messages = {
            {MessageKind::Error, QStringLiteral("No ports")},
            {MessageKind::Information, QStringLiteral("Saved")},
            {MessageKind::Error, QStringLiteral("The list is full")},
            {MessageKind::IoFailure, QStringLiteral("Access denied")},
            {MessageKind::Information, QStringLiteral("Read")},
        };
        for (const auto &[kind, text] : messages) {
            WhenModal([&, kind = kind](QWidget *box) {
                shown << Shown{box, box->winId(), box->windowTitle(),
                               static_cast<QMessageBox *>(box)->text(),
                               earlier.contains(kind) && !earlier[kind].isNull()};
                earlier[kind] = box;
                QTest::keyClick(box, Qt::Key_Return);
            });
            ShowMessage(kind, text);
        }

        QCOMPARE(shown.size(), messages.size());
        const QStringList captions = {"Error", "Information", "Error", "Korvane_Q35 Configurator",
                                      "Information"};
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].caption, captions[i]);
            QCOMPARE(shown[i].text, messages[i].first == MessageKind::IoFailure
                                        ? messages[i].second + QLatin1Char('.')
                                        : messages[i].second);
        }
        if (owner) {
            QVERIFY(shown[2].earlierAlive);
            QVERIFY(shown[4].earlierAlive);
            QCOMPARE(shown[2].box.data(), shown[0].box.data());
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
            // Qt 6 closes a dialog by destroying its native window; Qt 5 hides it.
            QCOMPARE(shown[2].native, shown[0].native);
#endif
            QCOMPARE(shown[4].box.data(), shown[1].box.data());
            QVERIFY(shown[1].box != shown[0].box);
            QVERIFY(shown[3].box != shown[0].box);
            QCOMPARE(main.findChildren<QMessageBox *>().size(), 3);
        } else {
            for (const Shown &each : shown) {
                QVERIFY(!each.earlierAlive);
                QVERIFY(each.box.isNull());
            }
        }
    }

    // A box shown again for another message looks as one made for it, and is centred on the
    // screen again wherever the user left it.
    void reusedBoxAsNew()
    {
        const auto showIn = [](QWidget &main, const QStringList &texts, QImage &image,
                               QPoint &centre) {
            if (!OpenOwner(main))
                return;
            for (const QString &text : texts) {
                WhenModal([&](QWidget *box) {
                    (void)QTest::qWaitForWindowExposed(box);
                    image = box->grab().toImage();
                    centre = box->frameGeometry().center();
                    box->move(box->pos() + QPoint(37, 21)); // the user moves it away
                    QTest::keyClick(box, Qt::Key_Return);
                });
                ShowMessage(MessageKind::Error, text);
            }
        };
        QImage fresh, again;
        QPoint freshCentre, againCentre;
        {
            QWidget main;
            showIn(main, {QStringLiteral("No ports")}, fresh, freshCentre);
        }
        {
            QWidget main;
            showIn(main,
                   {QStringLiteral("A much longer message that takes the box far wider than the "
                                   "short one after it, wide enough to be wrapped onto more "
                                   "lines than one, as Qt wraps the text of a message box"),
                    QStringLiteral("No ports")},
                   again, againCentre);
        }
        QVERIFY(!fresh.isNull());
        QCOMPARE(again.size(), fresh.size());
        QCOMPARE(again, fresh);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((againCentre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QString("centred at %1,%2").arg(againCentre.x()).arg(againCentre.y())));
        QCOMPARE(againCentre, freshCentre);
    }

    // The window that an answer opens over repaints only after the answer has been painted,
    // and then all it was asked to: its repaint, queued first, would hold the answer back.
    void ownerPaintsAfterItsAnswer_data()
    {
        QTest::addColumn<bool>("portDialog"); // else a message box
        QTest::addColumn<bool>("again");      // the port dialog shown once before
        QTest::newRow("message box") << false << false;
        QTest::newRow("port dialog") << true << false;
        QTest::newRow("port dialog shown again") << true << true;
    }

    void ownerPaintsAfterItsAnswer()
    {
        QFETCH(bool, portDialog);
        QFETCH(bool, again);
        QWidget main;
        QVERIFY(OpenOwner(main));
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm2 dialog(&main);
        if (again) {
            WhenModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
            dialog.ShowAddForm();
        }

        PaintOrder order(&main);
        QStringList painted;
        WhenModal([&](QWidget *modal) {
            // Waited for, not checked here: a failed check would leave the window open.
            (void)QTest::qWaitFor([&] { return order.painted.size() == 2; });
            painted = order.painted;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        if (portDialog)
            dialog.ShowAddForm();
        else
            ShowMessage(MessageKind::Information, QStringLiteral("Saved"));

        QCOMPARE(painted, (QStringList{QStringLiteral("answer"), QStringLiteral("owner")}));
    }
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
