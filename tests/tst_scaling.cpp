#include "AddCOMUnit.h"
#include "Look.h"
#include "MUnit.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <utility>

// The windows under Qt's scaling for the screen's density, set up as the program does it.
// Qt takes the density once, at start: each runs in a process of its own, on an offscreen
// screen of QT_FONT_DPI dots per inch.
class TestScaling : public QObject
{
    Q_OBJECT

public:
    static void initMain() { EnableHighDpiScaling(); }

private:
    // 96 dpi is the factor 1, and nothing rounds it: 1.5 at 144 dpi.
    static qreal Scale()
    {
        bool ok = false;
        const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI", &ok);
        return ok ? dpi / qreal(96) : 1;
    }

    // The pictures come in two densities: the one drawn for 2 from a factor of 1.5 on.
    static qreal PictureRatio() { return Scale() >= 1.5 ? 2 : 1; }

    template <typename Widget = QWidget>
    static Widget *Child(const QWidget &window, const char *name)
    {
        auto *widget = window.findChild<Widget *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    static QPixmap Picture(const QLabel *label)
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        return label->pixmap(Qt::ReturnByValue);
#else
        return label->pixmap();
#endif
    }

    // Where a button draws its caption, as its style lays it out.
    static QRect CaptionRoom(const QAbstractButton *button)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool check = qobject_cast<const QCheckBox *>(button);
        return button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    }

    // How many of the picture's opaque pixels the window shows unchanged at offset (device
    // pixels of its grab), out of how many it has there.
    static std::pair<int, int> SamePixels(const QImage &shot, QImage picture, QPoint offset,
                                          QSize visible)
    {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        int same = 0;
        int opaque = 0;
        for (int y = 0; y < std::min(picture.height(), visible.height()); ++y)
            for (int x = 0; x < std::min(picture.width(), visible.width()); ++x) {
                const QRgb colour = picture.pixel(x, y);
                if (qAlpha(colour) != 255)
                    continue;
                ++opaque;
                same += shot.pixel(offset + QPoint(x, y)) == colour;
            }
        return {same, opaque};
    }

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void windowsTakeTheFactor()
    {
        TForm1 form;
        TForm2 dialog;
        QCOMPARE(form.devicePixelRatioF(), Scale());
        QCOMPARE(dialog.devicePixelRatioF(), Scale());
        // Laid out in the same pixels at every density; the screen's pixels are these times
        // the factor.
        QCOMPARE(form.size(), QSize(472, 433));
        QCOMPARE(dialog.size(), QSize(235, 229));
        QCOMPARE(form.grab().size(), QSize(472, 433) * Scale());
        QCOMPARE(dialog.grab().size(), QSize(235, 229) * Scale());
        QCOMPARE(QFontInfo(form.font()).pixelSize(), 11);
        QCOMPARE(QFontInfo(Child(form, "COMList")->font()).pixelSize(), 12);
    }

    // Centred on the screen where it fits; where the factor makes it taller or wider than the
    // screen, its title bar and its left edge stay on the screen, at the work area's edge.
    void placedWithinTheWorkArea()
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect work = form.screen()->availableGeometry();
        const QRect frame = form.frameGeometry();
        QRect centred(QPoint(), frame.size());
        centred.moveCenter(work.center());
        QCOMPARE(frame.top(), std::max(centred.top(), work.top()));
        QCOMPARE(frame.left(), std::max(centred.left(), work.left()));
    }

    void picturesForTheDensity()
    {
        TForm1 form;
        const std::pair<const char *, QSize> pictures[] = {{"Image1", {150, 82}},
                                                           {"Image2", {105, 81}}};
        for (const auto &[name, size] : pictures) {
            const QPixmap picture = Picture(Child<QLabel>(form, name));
            QCOMPARE(picture.devicePixelRatio(), PictureRatio());
            QCOMPARE(picture.size(), size * PictureRatio());
        }
        QMovie *movie = RunningAnimation(form);
        QVERIFY(movie);
        const QPixmap frame = movie->currentPixmap();
        QCOMPARE(frame.devicePixelRatio(), PictureRatio());
        QCOMPARE(frame.size(), QSize(100, 100) * PictureRatio());
    }

    // The pictures compiled in are, at every density, the pixels of the PNGs drawn beside them,
    // as Qt reads those.
    void picturesAsTheirPngs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("png");
        QTest::newRow("SCADA logo") << "Image2" << ":/png/scada_logo.png";
        QTest::newRow("maker's logo") << "Image1" << ":/png/maker_logo.png";
    }

    void picturesAsTheirPngs()
    {
        QFETCH(QString, name);
        QFETCH(QString, png);
        TForm1 form;
        const QPixmap picture = Picture(Child<QLabel>(form, name.toLatin1().constData()));
        const QPixmap expected(PictureFor(png.toLatin1().constData(), Scale()));
        QVERIFY(!expected.isNull());
        QCOMPARE(picture.devicePixelRatio(), expected.devicePixelRatio());
        QCOMPARE(picture.toImage(), expected.toImage()); // its format too
    }

    void picturesShownPixelForPixel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("visible"); // the part of the picture its control shows
        QTest::newRow("SCADA logo") << "Image2" << QSize(105, 81);
        QTest::newRow("maker's logo") << "Image1" << QSize(150, 82);
        QTest::newRow("animation") << "GIFF1" << QSize(100, 82);
    }

    void picturesShownPixelForPixel()
    {
        if (Scale() != PictureRatio())
            QSKIP("between the two densities the picture is drawn scaled, not pixel for pixel");
        QFETCH(QString, name);
        QFETCH(QSize, visible);
        TForm1 form;
        auto *label = Child<QLabel>(form, name.toLatin1().constData());
        QImage picture;
        if (label->movie()) {
            QMovie *movie = RunningAnimation(form);
            QVERIFY(movie);
            movie->setPaused(true); // the same frame in the picture and in the grab
            picture = movie->currentImage();
        } else {
            picture = Picture(label).toImage();
        }
        const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const auto [same, opaque] =
            SamePixels(shot, picture, label->pos() * Scale(), visible * Scale());
        QVERIFY(opaque > 1000);
        QCOMPARE(same, opaque);
    }

    // Until the animation starts, after the first frame, the window shows its first picture
    // on its own: as the label shows the movie's, at every density.
    void firstPictureAsTheAnimationShowsIt()
    {
        TForm1 form;
        auto *label = Child<QLabel>(form, "GIFF1");
        QCOMPARE(label->movie()->state(), QMovie::NotRunning);
        const QImage first = label->grab().toImage();
        QLabel plain; // a label of the same kind, with the movie at its first picture
        plain.setAutoFillBackground(true);
        plain.setAlignment(label->alignment());
        plain.resize(label->size());
        QMovie movie(PictureFor(":/link.gif", Scale()));
        plain.setMovie(&movie);
        movie.start();
        movie.setPaused(true);
        QCOMPARE(movie.currentFrameNumber(), 0);
        QCOMPARE(first, plain.grab().toImage());
    }

    // The page control's frame, drawn in bands against the thread pool, is the style's own.
    void pageFrameAsTheStyleDrawsIt()
    {
        TForm1 form;
        auto *page = Child<QTabWidget>(form, "PageControl1");
        auto *plain = new QTabWidget(&form); // the application's style, as it is
        plain->setGeometry(page->geometry());
        plain->addTab(new QWidget, page->tabText(0));
        plain->lower();
        form.show(); // the pages take their layout once shown
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto frame = [](QWidget *widget, const QRegion &part) {
            QImage image(widget->size() * Scale(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(Scale());
            image.fill(Qt::transparent);
            widget->render(&image, QPoint(), part, QWidget::DrawWindowBackground);
            return image;
        };
        const QImage banded = frame(page, QRegion());
        QVERIFY(banded.pixel(banded.width() / 2, banded.height() - 1) != 0); // drawn at all
        QCOMPARE(banded, frame(plain, QRegion()));
        // As a first paint has it: the page control less an opaque child within it.
        const QRegion around = QRegion(page->rect()) - page->rect().adjusted(11, 66, -15, -73);
        QCOMPARE(frame(page, around), frame(plain, around));
    }

    void captionsGrowWithTheLayout()
    {
        // The caption's ink in the screen's pixels is as wide as its text in the layout's
        // pixels times the factor: the fonts are sized in the layout's pixels.
        TForm1 form;
        auto *button = Child<QPushButton>(form, "SaveBut");
        const QImage shot = button->grab().toImage();
        const QRect room = CaptionRoom(button);
        const int top = qRound(room.top() * Scale());
        const int bottom = qRound((room.bottom() + 1) * Scale());
        int left = shot.width();
        int right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = qRound(room.left() * Scale()); x < qRound((room.right() + 1) * Scale());
                 ++x)
                if (qGray(shot.pixel(x, y)) < 96) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const int ink = right - left + 1;
        const int text = button->fontMetrics().boundingRect(button->text()).width();
        QVERIFY2(
            std::abs(ink - text * Scale()) <= 2 * Scale(),
            qPrintable(QString("ink %1 px, text %2 px at %3").arg(ink).arg(text).arg(Scale())));
    }

    void captionsFit_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"SaveBut", "ReadBut", "ClearBut", "AddBut0", "EditBut0", "DelBut0", "Box1"})
            QTest::newRow(name) << false << name;
        for (const char *name : {"OkBut", "CancelBut"})
            QTest::newRow(name) << true << name;
    }

    void captionsFit()
    {
        QFETCH(bool, dialog);
        QFETCH(QString, name);
        TForm1 form;
        TForm2 portDialog;
        const QWidget &window = dialog ? static_cast<QWidget &>(portDialog) : form;
        const auto *button = Child<QAbstractButton>(window, name.toLatin1().constData());
        const QRect room = CaptionRoom(button);
        const QFontMetrics metrics = button->fontMetrics();
        const int width = metrics.horizontalAdvance(button->text());
        QVERIFY2(width <= room.width(), qPrintable(QString("\"%1\": %2 px in %3 px")
                                                       .arg(button->text())
                                                       .arg(width)
                                                       .arg(room.width())));
        QVERIFY(metrics.height() <= room.height());
    }

    void labelsEndBeforeTheirNeighbour_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("room"); // where the next control begins; 0: the page's edge
        QTest::newRow("Label1") << false << "Label1" << 432;
        QTest::newRow("ComCountLabel, 32 ports") << false << "ComCountLabel" << 0;
        const std::pair<const char *, int> labels[] = {
            {"Label1", 152}, {"Label2", 152}, {"Label3", 152}, {"Label4", 152},
            {"Label5", 152}, {"Label6", 152}, {"Label7", 150}, {"Label9", 151}};
        for (const auto &[name, room] : labels)
            QTest::newRow(qPrintable(QString("dialog's ") + name)) << true << name << room;
    }

    void labelsEndBeforeTheirNeighbour()
    {
        QFETCH(bool, dialog);
        QFETCH(QString, name);
        QFETCH(int, room);
        TForm1 form;
        ComPorts.assign(32, ComPortRec{});
        ComCount = 32;
        form.RefreshCOMList();
        TForm2 portDialog;
        const QWidget &window = dialog ? static_cast<QWidget &>(portDialog) : form;
        form.show(); // the page takes its size from the tabs once shown
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto *label = Child<QLabel>(window, name.toLatin1().constData());
        if (room == 0)
            room = label->parentWidget()->width();
        const int width = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY(width <= label->width());
        QVERIFY2(label->x() + label->width() <= room,
                 qPrintable(QString("\"%1\" ends at %2")
                                .arg(label->text())
                                .arg(label->geometry().right() + 1)));
    }
};

QTEST_MAIN(TestScaling)
#include "tst_scaling.moc"
