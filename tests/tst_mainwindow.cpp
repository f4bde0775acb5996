#include "AddCOMUnit.h"
#include "Look.h"
#include "MUnit.h"
#include "Version.h"

#include "TestSupport.h"
#ifdef Q_OS_WIN
#include "ThemedFrame.h"
#endif

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#ifdef _WIN32
#include <string>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <memory>
#include <tuple>
#include <vector>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // The first and the last column of image that hold ink: a pixel darker than mid-grey.
    static std::pair<int, int> InkColumns(const QImage &image)
    {
        // Both stay at -1 when no pixel is dark enough, which is how a caller can tell an empty
        // picture from ink in column 0.
        int first = -1, last = -1;
        // Going column by column from the left lets first be set once while last moves on with
        // each inked column. Columns are counted in device pixels, not in logical ones.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One dark pixel settles a column, so the rest of it is skipped.
                    break;
                }
        return {first, last};
    }

    // Which columns of image hold ink, from its first inked one on.
    static QList<bool> InkPattern(const QImage &image, int from, int count)
    {
        QList<bool> pattern;
        for (int x = from; x < from + count; ++x) {
            bool ink = false;
            // A column past the right edge counts as empty and is not read. With an image 100
            // wide, from 95 and count 10, the last five entries are false.
            for (int y = 0; y < image.height() && !ink; ++y)
                ink = x < image.width() && qGray(image.pixel(x, y)) < 128;
            pattern << ink;
        }
        return pattern;
    }

    // text in font, black on white, unclipped, at the device pixel ratio given.
    static QImage Drawn(const QString &text, const QFont &font, int height, qreal ratio)
    {
        // The text starts 10 pixels in and has 10 to spare on the right: for an advance of 200 the
        // image is 220 wide and the text's rectangle 210. Letters that reach beyond their advance
        // are therefore not cut.
        const int width = QFontMetrics(font).horizontalAdvance(text) + 20;
        // The image is sized in device pixels, while the ratio set next lets the painter work in
        // logical ones: 220 by 20 at a ratio of 1.5 makes 330 by 30 pixels.
        QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels; without the fill two drawings of the same text
        // could differ.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(10, 0, width - 10, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return image;
    }

    // Reads the rows from the widget, not from ComPorts, so a change to the ports shows here after
    // RefreshCOMList has run.
    static QStringList Lines(const TForm1 &form)
    {
        QStringList lines;
        const auto *list = Child<QListWidget>(form, "COMList");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    // Declared first: a pool that an earlier test started would hide it. Linux counts a
    // process's threads in /proc.
    void firstPaintStartsNoThreads()
    {
        const QDir threads(QStringLiteral("/proc/self/task"));
        if (!threads.exists())
            QSKIP("no /proc to count threads in");
        // The folder holds one subfolder for each thread, so the number of entries without the dot
        // folders is the number of threads.
        const auto count = [&threads] {
            return threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        TForm1 form;
        form.grab(); // on X this starts one thread of Qt's own, whatever is drawn
        // Counted after the grab, so that the thread it starts belongs to the baseline and is not
        // blamed on the first paint.
        const qsizetype before = count();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Gives the paint that follows exposure time to happen, and a thread started by it time to
        // appear in the count.
        QTest::qWait(50);
        QCOMPARE(count(), before);
    }

    // Once shown, the idle window repaints where the animation is, nothing else.
    void idleRepaintsOnlyTheAnimation()
    {
        struct PaintRecorder : QObject
        {
            // Installed on qApp, the filter sees events before the widgets do. Paint areas come in
            // the widget's own coordinates and are moved into the window's, so that areas from
            // different widgets can be held against one rectangle.
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                auto *widget = qobject_cast<QWidget *>(watched);
                if (widget && event->type() == QEvent::Paint) {
                    const QRect area = static_cast<QPaintEvent *>(event)->rect();
                    painted << QRect(widget->mapTo(widget->window(), area.topLeft()), area.size());
                    names << widget->objectName();
                }
                // False lets the event go on to its widget; true would swallow the painting under
                // test.
                return false;
            }
            // Filled in step with names: entry i of both lists describes the same paint event.
            QList<QRect> painted;
            QStringList names;
        } recorder;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100); // the first frame painted
        // Installed after the first frame is out, because that one rightly paints the whole
        // window.
        qApp->installEventFilter(&recorder);
        QTest::qWait(1000); // the animation's longest pause is 0.6 s
        qApp->removeEventFilter(&recorder);
        // Without a repaint of the animation the loop below would have nothing that proves the
        // recorder worked.
        QVERIFY(recorder.names.contains(QStringLiteral("GIFF1")));
        // The geometry is relative to the label's parent, which is the form itself, so it is
        // already in window coordinates like the recorded areas.
        const QRect animation = Child(form, "GIFF1")->geometry();
        for (qsizetype i = 0; i < recorder.painted.size(); ++i)
            QVERIFY2(animation.contains(recorder.painted[i]), qPrintable(recorder.names[i]));
    }

    // A change of the window's activation (a message box opening over it, the port dialog
    // closing) repaints the list and the path field, which show their selection in the
    // inactive colours, and nothing else but the animation, where the palette tells the two
    // states apart.
    void activationRepaintsOnlyTheSelections()
    {
        struct PaintRecorder : QObject
        {
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                auto *widget = qobject_cast<QWidget *>(watched);
                if (widget && event->type() == QEvent::Paint) {
                    for (const QRect &area : static_cast<QPaintEvent *>(event)->region()) {
                        painted << QRect(widget->mapTo(widget->window(), area.topLeft()),
                                         area.size());
                        widgets << widget;
                    }
                }
                return false;
            }
            QList<QRect> painted;
            QList<QWidget *> widgets;
        } recorder;
        const QPalette original = QApplication::palette();
        QPalette apart = original;
        apart.setColor(QPalette::Inactive, QPalette::Highlight, Qt::gray);
        apart.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(apart);
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100); // the first frame painted
        QWidget *list = Child(form, "COMList");
        QWidget *path = Child(form, "LogPathEdit");
        // Each keeps the inactive colours it had.
        for (QWidget *showing : {list, path})
            QCOMPARE(showing->palette().color(QPalette::Inactive, QPalette::Highlight),
                     QColor(Qt::gray));
        const QRect listArea(list->mapTo(&form, QPoint()), list->size());
        const QRect pathArea(path->mapTo(&form, QPoint()), path->size());
        const QRect animation = Child(form, "GIFF1")->geometry(); // runs on meanwhile
        for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
            recorder.painted.clear();
            recorder.widgets.clear();
            qApp->installEventFilter(&recorder);
            QEvent change(type);
            QCoreApplication::sendEvent(&form, &change);
            QTest::qWait(50);
            qApp->removeEventFilter(&recorder);
            for (qsizetype i = 0; i < recorder.painted.size(); ++i)
                QVERIFY2(listArea.contains(recorder.painted[i]) ||
                             pathArea.contains(recorder.painted[i]) ||
                             animation.contains(recorder.painted[i]),
                         qPrintable(recorder.widgets[i]->objectName()));
            QVERIFY(recorder.widgets.contains(
                list->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"))));
            QVERIFY(recorder.widgets.contains(path));
        }
    }

    // Under Windows the port dialog is made, its native window too, and drawn once unseen
    // while the user first looks at the window, hidden until Add; elsewhere it is made at the
    // first Add.
    void portDialogMadeAheadUnderWindowsOnly()
    {
        struct PaintRecorder : QObject
        {
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    painted << watched->objectName();
                return false;
            }
            QStringList painted;
        } recorder;
        qApp->installEventFilter(&recorder);
        const auto uninstall = qScopeGuard([&recorder] { qApp->removeEventFilter(&recorder); });
        TForm1 form;
        QVERIFY(!form.findChild<TForm2 *>());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Started by the first frame, as the dialog is.
        QTRY_COMPARE(Child<QLabel>(form, "GIFF1")->movie()->state(), QMovie::Running);
        QTest::qWait(50);
        const TForm2 *dialog = form.findChild<TForm2 *>();
#ifdef Q_OS_WIN
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        QVERIFY(recorder.painted.contains(QStringLiteral("ComNum")));
        QVERIFY(recorder.painted.contains(QStringLiteral("OkBut")));
        // Its native window made ahead as well, and no other: a control of the main window
        // given one of its own would be a window of the program's title that is no window.
        QVERIFY(dialog->internalWinId());
        for (const QWidget *control : form.findChildren<QWidget *>())
            QVERIFY2(control->isWindow() || !control->internalWinId(),
                     qPrintable(control->objectName()));
#else
        QVERIFY(!dialog);
        QVERIFY(!recorder.painted.contains(QStringLiteral("ComNum")));
#endif
    }

#ifdef Q_OS_WIN
    // The page control's frame and body, drawn onto the window one piece of the painted area
    // at a time, are the pixels the windows style draws at once; also moved and sized to odd
    // pixels, where a scaled place and size round apart unless rounded as the style rounds.
    void pageFrameDrawnAsTheStyleDrawsIt_data()
    {
        QTest::addColumn<QRect>("place");
        QTest::newRow("as placed") << QRect();
        QTest::newRow("odd pixels") << QRect(9, 89, 455, 191);
        QTest::newRow("odd pixels, other way") << QRect(7, 87, 458, 194);
    }

    void pageFrameDrawnAsTheStyleDrawsIt()
    {
        QFETCH(QRect, place);
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            QSKIP("only Qt's windows platform hands the style the window's own device context");
        TForm1 form;
        auto *page = Child<QTabWidget>(form, "PageControl1");
        if (place.isValid())
            page->setGeometry(place);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto drawn = [&] {
            page->repaint();
            GdiFlush();
            // Asked anew after each paint: scaled, the window's image is made for each.
            const auto *window = dynamic_cast<const QImage *>(form.backingStore()->paintDevice());
            if (!window)
                return QImage();
            const qreal ratio = form.devicePixelRatioF();
            return window->copy(
                QRectF(QPointF(page->mapTo(&form, QPoint())) * ratio, QSizeF(page->size()) * ratio)
                    .toAlignedRect());
        };
        int pieces = PiecewiseFramePieces();
        const QImage inPieces = drawn();
        QVERIFY(!inPieces.isNull());
        // Drawn in pieces indeed, the frame in four bands at density 1, else the two pictures
        // would be the style's own both times.
        QVERIFY2(PiecewiseFramePieces() - pieces >=
                     (qFuzzyCompare(form.devicePixelRatioF(), 1) ? 5 : 2),
                 qPrintable(QString::number(PiecewiseFramePieces() - pieces)));
        page->setStyle(QApplication::style());
        pieces = PiecewiseFramePieces();
        const QImage atOnce = drawn();
        QCOMPARE(PiecewiseFramePieces(), pieces);
        QCOMPARE(inPieces, atOnce);
        // Not a blank the two would share: the frame's picture is there.
        QVERIFY(inPieces.pixel(inPieces.width() / 2, inPieces.height() - 1) !=
                inPieces.pixel(inPieces.width() / 2, inPieces.height() / 2));
    }
#endif

    // The animation starts after the first frame, which shows its first picture already, and
    // runs on through its pictures in order.
    void animationRunsOnAfterTheFirstFrame()
    {
        TForm1 form;
        QMovie *movie = Child<QLabel>(form, "GIFF1")->movie();
        QList<int> frames;
        // Connected before the window is shown, so that the change to frame 0 is recorded too.
        connect(movie, &QMovie::frameChanged, this, [&frames](int frame) { frames << frame; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(frames.size() >= 3);
        // Further frames may have come in by now, so just the first three are compared.
        QCOMPARE(frames.mid(0, 3), (QList<int>{0, 1, 2}));
        QCOMPARE(movie->state(), QMovie::Running);
    }

    // The globals are given a leftover entry first; the checks pass only if building the form
    // empties them.
    void startsEmptyWithLogOff()
    {
        ComPorts = {ComPortRec{}};
        ComCount = 1;
        TForm1 form;
        QCOMPARE(ComCount, 0);
        QVERIFY(ComPorts.empty());
        QCOMPARE(Child<QListWidget>(form, "COMList")->count(), 0);
        QCOMPARE(Child<QLabel>(form, "ComCountLabel")->text(), QStringLiteral("0"));
        QVERIFY(!Child<QCheckBox>(form, "Box1")->isChecked());
        QCOMPARE(Child<QLineEdit>(form, "LogPathEdit")->text(), QStringLiteral("C:\\"));
        QVERIFY(!Child<QLineEdit>(form, "LogPathEdit")->isEnabled());
    }

    // Switching the log off disables the path but keeps what was typed, unlike the clear button,
    // which puts the default path back.
    void eventLogBoxSwitchesPathField()
    {
        TForm1 form;
        auto *box = Child<QCheckBox>(form, "Box1");
        auto *path = Child<QLineEdit>(form, "LogPathEdit");
        box->click();
        QVERIFY(path->isEnabled());
        path->setText(QStringLiteral("D:\\Logs"));
        box->click();
        QVERIFY(!path->isEnabled());
        QCOMPARE(path->text(), QStringLiteral("D:\\Logs"));
    }

    // The empty list is a case of its own: clearing it still gives the message and still resets
    // the log fields.
    void clearResetsListAndLog_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("empty list") << 0;
        QTest::newRow("three entries") << 3;
    }

    void clearResetsListAndLog()
    {
        QFETCH(int, entries);
        TForm1 form;
        ComPorts.assign(entries, ComPortRec{});
        // The count is a separate 8-bit global that does not follow the vector, so the two must be
        // set to the same number.
        ComCount = static_cast<std::uint8_t>(entries);
        form.RefreshCOMList();
        // The log fields are moved away from their defaults first; otherwise the checks after the
        // click would hold even if it left them alone.
        Child<QCheckBox>(form, "Box1")->setChecked(true);
        Child<QLineEdit>(form, "LogPathEdit")->setText(QStringLiteral("D:\\Logs"));

        // Must exist before the click, since the message is given while the click is being
        // handled.
        MessageRecorder recorder;
        Child<QPushButton>(form, "ClearBut")->click();

        QCOMPARE(ComCount, 0);
        QVERIFY(ComPorts.empty());
        QVERIFY(Lines(form).isEmpty());
        QCOMPARE(Child<QLabel>(form, "ComCountLabel")->text(), QStringLiteral("0"));
        QVERIFY(!Child<QCheckBox>(form, "Box1")->isChecked());
        QCOMPARE(Child<QLineEdit>(form, "LogPathEdit")->text(), QStringLiteral("C:\\"));
        QVERIFY(!Child<QLineEdit>(form, "LogPathEdit")->isEnabled());
        QCOMPARE(recorder.messages,
                 (QList<MessageRecorder::Message>{
                     {MessageKind::Information, QString::fromUtf8("Список очищен")}}));
    }

    // After Delete the list's focus mark is drawn on the line the next Edit or Delete takes,
    // the last: the list looks as it does with the mark put on that line, not on the line now
    // in the deleted one's place.
    void focusMarkOnTheLineTakenNext()
    {
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.setAttribute(Qt::WA_KeyboardFocusChange); // styles draw the mark after keys
        ComPorts.assign(3, ComPortRec{});
        for (std::uint8_t i = 0; i < 3; ++i)
            ComPorts[i].PortIndex = i;
        ComCount = 3;
        form.RefreshCOMList();
        auto *list = Child<QListWidget>(form, "COMList");
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentRow(0);

        Child<QPushButton>(form, "DelBut0")->click();
        QCOMPARE(Lines(form).size(), 2);
        QVERIFY(list->hasFocus());
        QVERIFY(list->selectedItems().isEmpty());
        const QImage shown = list->grab().toImage();

        QList<QImage> marked; // the mark on each line in turn, nothing selected
        for (int row = 0; row < 2; ++row) {
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);
            marked << list->grab().toImage();
        }
        QVERIFY(marked[0] != marked[1]); // the mark is seen
        QCOMPARE(shown, marked[1]);
    }

    void displayLine_data()
    {
        // The record's order is port, speed, parity, data bits, stop bits, control, timeout,
        // address, but the line shows data bits before parity. Port, speed, parity and control are
        // stored as indexes: {9, 0, 1, 5, 1, 1, 7, 16} becomes port 10, speed 300, 5 data bits,
        // Odd, 1 stop bit, RTS, timeout 7 and address 16.
        QTest::addColumn<ComPortRec>("port");
        QTest::addColumn<QString>("line");
        QTest::newRow("default entry")
            << ComPortRec{} << "COM 1-9600-8-None-1-No CTRL-TimeOut=200 mc-TraceModeAddr=0";
        QTest::newRow("every field at its largest")
            << ComPortRec{31, 9, 2, 7, 2, 3, 1000, 255}
            << "COM 32-115200-7-Even-2-RTS,DTR-TimeOut=1000 mc-TraceModeAddr=255";
        // An index past the end of its table is shown as a question mark and the number: speed 10,
        // parity 3 and control 4 are each one too far. Port 255 becomes 256 without wrapping to 0,
        // and the zero data and stop bits are printed as they are.
        QTest::newRow("values from a damaged file")
            << ComPortRec{255, 10, 3, 0, 0, 4, 65535, 0}
            << "COM 256-?10-0-?3-0-?4-TimeOut=65535 mc-TraceModeAddr=0";
        QTest::newRow("odd parity, one line of control")
            << ComPortRec{9, 0, 1, 5, 1, 1, 7, 16}
            << "COM 10-300-5-Odd-1-RTS-TimeOut=7 mc-TraceModeAddr=16";
        QTest::newRow("the other line of control")
            << ComPortRec{99, 3, 0, 6, 2, 2, 40000, 1}
            << "COM 100-2400-6-None-2-DTR-TimeOut=40000 mc-TraceModeAddr=1";
    }

    void displayLine()
    {
        QFETCH(ComPortRec, port);
        QFETCH(QString, line);
        TForm1 form;
        // The port under test comes second, so row 1 also shows that a row is built from its own
        // record and not from the first.
        ComPorts = {ComPortRec{}, port};
        ComCount = 2;
        form.RefreshCOMList();
        // If the row is absent, value gives an empty string, so the comparison fails instead of
        // reading past the list.
        QCOMPARE(Lines(form).value(1), line);
        QCOMPARE(Child<QLabel>(form, "ComCountLabel")->text(), QStringLiteral("2"));
        auto *list = Child<QListWidget>(form, "COMList");
        QCOMPARE(list->sizeHintForRow(1), 15);
        QVERIFY(list->selectedItems().isEmpty());

        // The list measures and draws its lines unshaped: as wide as shaped text, and the
        // same pixels at every scale.
        QFont shaped = list->font();
        // The default strategy drops the list font's own setting, which gives the shaped text to
        // compare with.
        shaped.setStyleStrategy(QFont::PreferDefault);
        QCOMPARE(list->item(1)->sizeHint().width(),
                 QFontMetrics(shaped).horizontalAdvance(line) + 4);
        for (const qreal ratio : {1.0, 1.5, 2.0})
            QCOMPARE(Drawn(line, list->font(), 15, ratio), Drawn(line, shaped, 15, ratio));
    }

    // A line longer than the list is cut at the list's edge, as a plain list box cuts it:
    // no ellipsis, and no scroll bar that could not reach its end.
    void longLineCutAtTheEdge()
    {
        TForm1 form;
        // The same record that displayLine_data calls the largest, chosen for its long text.
        ComPorts = {ComPortRec{31, 9, 2, 7, 2, 3, 1000, 255}};
        ComCount = 1;
        form.RefreshCOMList();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *list = Child<QListWidget>(form, "COMList");
        // A precondition: if the text fitted, nothing would be cut and the checks below would show
        // nothing.
        QVERIFY(QFontMetrics(list->font()).horizontalAdvance(list->item(0)->text()) >
                list->viewport()->width());
        QVERIFY(!list->horizontalScrollBar()->isVisible());

        QWidget *viewport = list->viewport();
        // The item's rectangle may be wider than the viewport, so it is trimmed to the part that
        // can be seen.
        const QRect line = list->visualItemRect(list->item(0)).intersected(viewport->rect());
        const QImage shot = viewport->grab(line).toImage();
        const QImage whole = Drawn(list->item(0)->text(), list->font(), line.height(), 1);
        const int first = InkColumns(shot).first;
        QVERIFY(first >= 0);
        // The columns from the first ink to the right edge: with a shot 400 wide and ink from
        // column 3, 397 columns are compared.
        const int shown = shot.width() - first;
        // The list and Drawn start the text at different distances from the left, so both patterns
        // are lined up on their first ink. An ellipsis would change the pattern near the right
        // edge.
        QCOMPARE(InkPattern(shot, first, shown), InkPattern(whole, InkColumns(whole).first, shown));
        // The last ink may lie up to three columns from the edge, which leaves room for the gap
        // between two letters: in a shot 400 wide, column 397 is enough.
        QVERIFY2(
            InkColumns(shot).second >= shot.width() - 3,
            qPrintable(
                QString("ink ends at %1 of %2").arg(InkColumns(shot).second).arg(shot.width())));
    }

    // A fixed window stays at its size and place when asked to fill the screen.
    void fixedSizeHeld_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
    }

    void fixedSizeHeld()
    {
        QFETCH(int, state);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Taken after exposure, because a window manager may still move a window while it is being
        // shown.
        const QRect placed = form.geometry();
        form.setWindowState(static_cast<Qt::WindowState>(state));
        // The window system answers a change of state later, so state and place are polled until
        // they settle rather than read at once.
        QTRY_COMPARE(form.windowState(), Qt::WindowNoState);
        QTRY_COMPARE(form.geometry(), placed);
    }

    void captionsAsShown()
    {
        TForm1 form;
        // Reads the caption as a Qt property, so one helper serves buttons, the check box and the
        // label. A widget without such a property gives an empty string and fails the comparison.
        const auto text = [&form](const char *name) {
            return Child<QWidget>(form, name)->property("text").toString();
        };
        QCOMPARE(
            form.windowTitle(),
            QString::fromUtf8("Конфигуратор Korvane_Q35 для TraceMode 5 (v." KORVANE_VERSION ")"));
        QCOMPARE(text("AddBut0"), QString::fromUtf8("Добавить..."));
        QCOMPARE(text("EditBut0"), QString::fromUtf8("Правка..."));
        QCOMPARE(text("DelBut0"), QString::fromUtf8("Удалить..."));
        QCOMPARE(text("ClearBut"), QString::fromUtf8("Очистить список"));
        QCOMPARE(text("ReadBut"), QString::fromUtf8("Прочитать список из файла"));
        QCOMPARE(text("SaveBut"), QString::fromUtf8("Сохранить список в файл"));
        QCOMPARE(text("Box1"), QString::fromUtf8("Вести журнал событий"));
        QCOMPARE(text("Label1"), QString::fromUtf8("Объявлено COM-портов:"));
        QCOMPARE(Child<QTabWidget>(form, "PageControl1")->tabText(0),
                 QString::fromUtf8("Параметры COM-портов"));
    }

    void noticeNamesTheFile_data()
    {
        QTest::addColumn<int>("depth");  // of nested folders under a scratch folder
        QTest::addColumn<int>("longer"); // letters added to the first folder's name
        QTest::newRow("short path, shown whole") << 0 << 0;
        // Within the 260 characters that a current folder may have on Windows 7. The text
        // left after the cut is a few pixels shorter or longer with the path's length.
        for (int longer = 0; longer < 6; ++longer)
            QTest::addRow("long path, its middle left out, %d more letters", longer) << 7 << longer;
    }

    void noticeNamesTheFile()
    {
        QFETCH(int, depth);
        QFETCH(int, longer);
        ScratchFolder folder;
        QString path = folder.path();
        // Just the first folder takes the extra letters: with longer at 2 the path runs from
        // folder-0-of-the-driverxx to folder-6-of-the-driver. The last folder thus still ends in
        // "driver", which the check of the shortened text relies on.
        for (int i = 0; i < depth; ++i)
            path += QString("/folder-%1-of-the-driver").arg(i) +
                    QString(i == 0 ? longer : 0, QLatin1Char('x'));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QDir::setCurrent(path));
        const QString file = QDir::toNativeSeparators(path + "/Korvane_Q35.cfg");

        // Built after the current folder has been changed, because the notice is expected to name
        // the file in that folder.
        TForm1 form;
        auto *bar = Child<QStatusBar>(form, "StatusBar1");
        const QString shown = bar->currentMessage();
        QCOMPARE(bar->toolTip(), file);
        // The text must leave 12 pixels of the bar's width free.
        QVERIFY(bar->fontMetrics().horizontalAdvance(shown) <= bar->width() - 12);
        QVERIFY2(shown.startsWith(QString::fromUtf8("Файл конфигурации: ")), qPrintable(shown));
        // Drawn whole: its ink as wide as that of the same text drawn freely, its last letter
        // not cut by the bar.
        const auto [first, last] = InkColumns(bar->grab().toImage());
        // Drawn at the bar's own pixel ratio, so both ink widths are in device pixels and can be
        // compared.
        const auto [freeFirst, freeLast] =
            InkColumns(Drawn(shown, bar->font(), bar->height(), bar->devicePixelRatioF()));
        // Widths are compared, not positions, since the two texts start at different places. Ink
        // from 5 to 304 and from 10 to 309 both span 299; a difference of one column is accepted.
        QVERIFY2(std::abs((last - first) - (freeLast - freeFirst)) <= 1,
                 qPrintable(QString("%1 device pixels of ink of %2")
                                .arg(last - first + 1)
                                .arg(freeLast - freeFirst + 1)));
        if (depth == 0) {
            QVERIFY2(shown.endsWith(file), qPrintable(shown));
        } else {
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            // The cut must spare the end of the path, so that the last folder and the file's name
            // can still be read.
            QVERIFY2(shown.endsWith(QString("driver") + QDir::separator() + "Korvane_Q35.cfg"),
                     qPrintable(shown));
        }
    }

    // A working folder deeper than the room that Qt asks the system for (4,096 bytes on
    // POSIX, 260 characters on Windows, where Wine and Windows 10 with long paths allow more):
    // the notice names its real path all the same, never the root folder's file nor Qt's
    // unwritten characters.
    void noticeNamesADeepFolder()
    {
#ifdef _WIN32
        ScratchFolder folder;
        // Drive letter in lower case, as a user may type it: named as Qt names a drive.
        QString path = QDir::toNativeSeparators(folder.path());
        path[0] = path[0].toLower();
        const QString part(70, QLatin1Char('d'));
        std::vector<std::wstring> made;
        const auto takeDown = qScopeGuard([&] {
            QDir::setCurrent(folder.path());
            for (auto name = made.rbegin(); name != made.rend(); ++name)
                ::RemoveDirectoryW(name->c_str());
        });
        for (int i = 0; i < 5; ++i) {
            path += QLatin1Char('\\') + part;
            made.push_back(L"\\\\?\\" + path.toStdWString());
            QVERIFY(::CreateDirectoryW(made.back().c_str(), nullptr));
        }
        QVERIFY(path.size() > MAX_PATH);
        QVERIFY(::SetCurrentDirectoryW(path.toStdWString().c_str()));
        QVERIFY(QDir::currentPath() != QDir::fromNativeSeparators(path)); // what Qt alone gives
        TForm1 form;
        auto *bar = Child<QStatusBar>(form, "StatusBar1");
        path[0] = path[0].toUpper();
        QCOMPARE(bar->toolTip(), path + "\\Korvane_Q35.cfg");
        const QString shown = bar->currentMessage();
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith("ddd\\Korvane_Q35.cfg"),
                 qPrintable(shown));
        QVERIFY2(shown.indexOf(QChar(0)) < 0, qPrintable(shown));
#else
        ScratchFolder folder;
        const QByteArray part(200, 'd');
        QByteArray path = QFile::encodeName(folder.path());
        int made = 0;
        // Taken down from the inside, however the test ends: the scratch folder's own removal
        // names each entry by its whole path, too long for these.
        const auto takeDown = qScopeGuard([&] {
            for (; made > 0; --made)
                if (::chdir("..") != 0 || ::rmdir(part.constData()) != 0)
                    break;
            QDir::setCurrent(folder.path());
        });
        for (; made < 25; ++made) {
            QVERIFY(::mkdir(part.constData(), 0755) == 0 && ::chdir(part.constData()) == 0);
            path += '/' + part;
        }
        QVERIFY(path.size() > 4096);
        QCOMPARE(QDir::currentPath(), QString()); // what Qt alone would give
        TForm1 form;
        auto *bar = Child<QStatusBar>(form, "StatusBar1");
        const QString file = QFile::decodeName(path) + "/Korvane_Q35.cfg";
        QCOMPARE(bar->toolTip(), file);
        const QString shown = bar->currentMessage();
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith("ddd/Korvane_Q35.cfg"),
                 qPrintable(shown));
#endif
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect"); // an empty size: the label takes its text's size
        QTest::addColumn<QString>("parent");
        // Places are relative to the parent named in the last column: AddBut0 at 8, 108 is
        // measured from the corner of the tab page, not of the window.
        const std::tuple<const char *, QRect, const char *> controls[] = {
            {"GIFF1", {364, 2, 100, 82}, "Form1"},
            {"Shape1", {8, 2, 289, 83}, "Form1"},
            {"Image2", {16, 4, 105, 81}, "Form1"},
            {"Image1", {208, 2, 175, 82}, "Form1"},
            {"StatusBar1", {0, 414, 472, 19}, "Form1"},
            {"SaveBut", {8, 384, 457, 26}, "Form1"},
            {"ReadBut", {8, 352, 457, 25}, "Form1"},
            {"ClearBut", {8, 319, 457, 26}, "Form1"},
            {"PageControl1", {8, 88, 457, 193}, "Form1"},
            {"Box1", {8, 291, 137, 17}, "Form1"},
            {"LogPathEdit", {166, 288, 299, 21}, "Form1"},
            {"COMList", {8, 6, 433, 91}, "TabSheet1"},
            {"AddBut0", {8, 108, 83, 25}, "TabSheet1"},
            {"EditBut0", {197, 108, 83, 25}, "TabSheet1"},
            {"DelBut0", {358, 108, 83, 25}, "TabSheet1"},
            {"Label1", {296, 144, 0, 0}, "TabSheet1"},
            {"ComCountLabel", {432, 144, 0, 0}, "TabSheet1"}};
        for (const auto &[name, rect, parent] : controls)
            QTest::newRow(name) << QString::fromLatin1(name) << rect << QString::fromLatin1(parent);
    }

    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, parent);
        TForm1 form;
        QCOMPARE(form.size(), QSize(472, 433));
        // Equal limits are what keeps the user from resizing the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const QWidget *control = Child(form, name.toLatin1().constData());
        ComparePlace(control, rect);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        if (parent == "TabSheet1")
            QCOMPARE(Child<QTabWidget>(form, "PageControl1")->widget(0), control->parentWidget());
    }

    // Enter on the focused button runs its command, as Space does.
    void keysPressFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("entries");   // in the list beforehand
        QTest::addColumn<QString>("shown"); // the message or the dialog's caption
        QTest::addColumn<int>("left");      // entries afterwards
        // What a command answers with differs: Add and Edit open the dialog, whose closing leaves
        // the list as it was; Delete removes the entry without a message; Read finds no file and
        // keeps the entry; Save refuses an empty list.
        const std::tuple<const char *, int, const char *, int> buttons[] = {
            {"AddBut0", 0, "Добавить COM-порт", 0},
            {"EditBut0", 1, "Редактировать COM-порт", 1},
            {"DelBut0", 1, "", 0},
            {"ClearBut", 1, "Список очищен", 0},
            {"ReadBut", 1, "File not found.", 1},
            {"SaveBut", 0, "Нет \u0421\u041e\u041c-портов!", 0}}; // a Cyrillic "СОМ"
        const std::pair<const char *, Qt::Key> keys[] = {
            {"Enter", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        // Pairs the six buttons with the three keys, which makes 18 rows.
        for (const auto &[button, entries, shown, left] : buttons)
            for (const auto &[keyName, key] : keys)
                QTest::addRow("%s, %s", button, keyName)
                    << QString::fromLatin1(button) << int(key) << entries
                    << QString::fromUtf8(shown) << left;
    }

    void keysPressFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, entries);
        QFETCH(QString, shown);
        QFETCH(int, left);
        ScratchFolder folder; // no file for Read to find
        TForm1 form;
        ComPorts.assign(entries, ComPortRec{});
        ComCount = static_cast<std::uint8_t>(entries);
        form.RefreshCOMList();
        form.show();
        auto *pressed = Child<QPushButton>(form, button.toLatin1().constData());
        pressed->setFocus();

        MessageRecorder recorder;
        // Closes the port dialog if the key opens it; idle once the key has done its work.
        const auto caption = std::make_shared<QString>();
        // Shared rather than captured by reference: the callback owns a share of both values, so
        // they are still there if it runs after this function has returned.
        const auto armed = std::make_shared<bool>(true);
        IfModal([caption, armed](QWidget *modal) {
            if (!*armed)
                return;
            *caption = modal->windowTitle();
            // Ends the dialog's modal loop, without which the key press below would not return.
            modal->close();
        });
        QTest::keyClick(pressed, static_cast<Qt::Key>(key));
        *armed = false;

        // Messages and the dialog's caption go into one list, so an unexpected second answer shows
        // up as "first|second". For Delete the joined text must be empty, meaning neither came.
        QStringList seen;
        for (const MessageRecorder::Message &message : recorder.messages)
            seen << message.text;
        if (!caption->isEmpty())
            seen << *caption;
        QCOMPARE(seen.join('|'), shown);
        QCOMPARE(int(ComCount), left);
    }

    void layeringBottomFirst()
    {
        TForm1 form;
        const QStringList expected{"GIFF1",        "Shape1",  "Image2",     "Image1",
                                   "StatusBar1",   "SaveBut", "ReadBut",    "ClearBut",
                                   "PageControl1", "Box1",    "LogPathEdit"};
        QStringList layers;
        // Qt keeps sibling widgets in children() in stacking order, the lowest first, so this also
        // catches a raise or lower call. Children not named above are passed over.
        for (const QObject *child : form.children())
            if (expected.contains(child->objectName()))
                layers << child->objectName();
        QCOMPARE(layers, expected);
    }

    void tabOrder()
    {
        TForm1 form;
        const QStringList expected{"SaveBut", "ReadBut",    "ClearBut", "PageControl1",
                                   "COMList", "AddBut0",    "EditBut0", "DelBut0",
                                   "Box1",    "LogPathEdit"};
        QStringList order;
        const QWidget *widget = Child(form, "SaveBut");
        // The focus chain is a ring that also runs through widgets not listed here, so they are
        // skipped and a name met again is not added twice. The limit of 50 steps ends the walk if
        // an expected widget is not in the ring.
        for (int i = 0; i < 50 && order.size() < expected.size(); ++i) {
            if (expected.contains(widget->objectName()) && !order.contains(widget->objectName()))
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, expected);
    }

    // The controls stay alien, drawn into the main window's one native window, once a window
    // opened over it has come and gone: a native window for each would flicker and take an
    // X window, with window-manager hints, per control.
    void controlsStayAlien_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("the port dialog") << "AddBut0";
        QTest::newRow("a message box") << "SaveBut"; // nothing to save
    }

    void controlsStayAlien()
    {
        QFETCH(QString, button);
        ScratchFolder folder;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto native = [&form] {
            QStringList names;
            for (const QWidget *child : form.findChildren<QWidget *>())
                if (!child->isWindow() &&
                    (child->testAttribute(Qt::WA_NativeWindow) || child->internalWinId()))
                    names << child->objectName();
            return names;
        };
        QCOMPARE(native(), QStringList());
        auto opened = std::make_shared<bool>(false);
        WhenModal([opened](QWidget *modal) {
            *opened = true;
            modal->close();
        });
        Child<QPushButton>(form, button.toLatin1().constData())->click();
        QVERIFY(*opened);
        QCOMPARE(native(), QStringList());
    }

    void windowSettings()
    {
        TForm1 form;
        // A size set in points would read as -1 here; a size in pixels does not change with the
        // screen's resolution.
        QCOMPARE(form.font().pixelSize(), 11);
        const QFont listFont = Child(form, "COMList")->font();
        QCOMPARE(listFont.pixelSize(), 12);
        // QFontInfo describes the font the system really found, while QFont would just repeat what
        // was asked for.
        QVERIFY(QFontInfo(listFont).fixedPitch());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Child<QLineEdit>(form, "LogPathEdit")->maxLength(), 65535);
        QCOMPARE(Child<QListWidget>(form, "COMList")->selectionMode(),
                 QAbstractItemView::SingleSelection);
    }

    void picturesAndAnimation()
    {
        TForm1 form;
        QVERIFY(!LabelPixmap(Child<QLabel>(form, "Image1")).isNull());
        QVERIFY(!LabelPixmap(Child<QLabel>(form, "Image2")).isNull());
        QMovie *movie = RunningAnimation(form);
        QVERIFY(movie);
        QVERIFY(movie->frameCount() > 1);
        // This is the picture's own size, higher than the 82 pixels of the label that shows it.
        QCOMPARE(movie->currentImage().size(), QSize(100, 100));
        // For QMovie -1 means that the animation repeats without end.
        QCOMPARE(movie->loopCount(), -1);
    }

    // The sizes of a title bar and a task bar, and both at twice the density: the pixels of the
    // icons installed beside the program, as Qt reads those.
    void windowIconAsInstalled()
    {
        const QIcon icon = WindowIcon();
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
        for (const int size : {16, 32, 64}) {
            const QPixmap expected(QStringLiteral(":/png/icon-%1.png").arg(size));
            // If the resource failed to load, a missing icon would match it as an equally empty
            // image, so that is ruled out first.
            QVERIFY(!expected.isNull());
            QCOMPARE(icon.pixmap(QSize(size, size)).toImage(), expected.toImage());
        }
    }

    // A compiled-in picture of another kind than make_pictures.py writes shows nothing rather
    // than pixels of colours it does not give or read past its rows.
    void compiledPictureOfAnotherKind_data()
    {
        // The first line gives width, height, number of colours and characters per pixel: "2 1 2
        // 1" is two pixels wide and one high, with two colours of one character each. The refused
        // rows each break one thing that the accepted one keeps.
        QTest::addColumn<QByteArrayList>("xpm");
        QTest::addColumn<bool>("shown");
        QTest::newRow("as written")
            << QByteArrayList{"2 1 2 1", "  c None", ". c #102030", " ."} << true;
        QTest::newRow("two characters a pixel")
            << QByteArrayList{"1 1 1 2", ".. c #102030", ".."} << false;
        QTest::newRow("colour by name") << QByteArrayList{"1 1 1 1", ". c red", "."} << false;
        QTest::newRow("row too short") << QByteArrayList{"2 1 1 1", ". c #102030", "."} << false;
        QTest::newRow("row too long") << QByteArrayList{"2 1 1 1", ". c #102030", "..."} << false;
        QTest::newRow("character not declared")
            << QByteArrayList{"2 1 1 1", ". c #102030", ".+"} << false;
    }

    void compiledPictureOfAnotherKind()
    {
        QFETCH(QByteArrayList, xpm);
        QFETCH(bool, shown);
        // Holds pointers into the byte arrays of xpm, which must stay alive and unchanged until
        // the picture is made. No closing null pointer is added, so the number of lines has to
        // follow from the first one.
        std::vector<const char *> lines;
        for (const QByteArray &line : xpm)
            lines.push_back(line.constData());
        const QPixmap picture = CompiledPicture(lines.data());
        QCOMPARE(!picture.isNull(), shown);
        // The row " ." has its transparent pixel at 0 and the coloured one at 1, so this reads the
        // colour #102030.
        if (shown)
            QCOMPARE(picture.toImage().pixel(1, 0), qRgb(0x10, 0x20, 0x30));
    }
};

// Unlike a main without an application object, this one creates the QApplication that widgets need
// before they can be built.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
