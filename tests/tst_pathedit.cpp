#include "AnsiCodePage.h"
#include "Look.h"
#include "PathLineEdit.h"

#include "TestSupport.h"

#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>

// The path field shows a long path exactly as a line edit given the whole text does, pixel for
// pixel, while laying out only its end; whatever reaches into the field lays the whole out.
// Run at 96, 144 and 192 dpi, as the program sets Qt's scaling up.
class TestPathEdit : public QObject
{
    Q_OBJECT

public:
    static void initMain() { EnableHighDpiScaling(); }

private:
    // The path field and, beside it, a plain line edit given the same text the usual way.
    struct Fields
    {
        explicit Fields(const QFont &font = WindowFont())
        {
            window.setFont(font);
            window.resize(320, 60);
            path->setGeometry(8, 8, 299, 21);
            plain->setGeometry(8, 32, 299, 21);
            plain->setMaxLength(65535);
            path->setMaxLength(65535);
        }
        void Show(const QString &text)
        {
            path->setPath(text);
            plain->setText(text);
        }
        // As the window draws them, each over the window's own background.
        bool Same()
        {
            const QImage shot = window.grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            const auto part = [&](const QWidget *field) {
                const QRect geometry = field->geometry();
                return shot.copy(QRect(geometry.topLeft() * ratio, geometry.size() * ratio));
            };
            return part(path) == part(plain) && path->grab().toImage() == plain->grab().toImage();
        }

        QWidget window;
        PathLineEdit *path = new PathLineEdit(&window);
        QLineEdit *plain = new QLineEdit(&window);
    };

    static QString Repeated(const QString &part, int size, const QString &start = {})
    {
        QString text = start;
        while (text.size() < size)
            text += part;
        text.truncate(size);
        return text;
    }

    static QString Longest() { return FromAnsi(LargestConfig().logPath); }

    static void AddTexts()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("deferred"); // laid out only at its end: 1 yes, 0 no, -1 either
        QTest::newRow("alternating scripts, longest") << Longest() << 1;
        QTest::newRow("Cyrillic folders with spaces, dots and digits")
            << Repeated(QString::fromUtf8("\\Подстанция №12. Unit_3"), 65535, "D:") << 1;
        QTest::newRow("Latin only, longest") << Repeated("logs\\", 65535, "C:\\") << 1;
        QTest::newRow("alternating, 1,500 characters") << Longest().left(1500) << 1;
        QTest::newRow("a tall letter far to the left")
            << QString::fromUtf8("ЙЁ") + Longest().right(3000) << 1;
        QTest::newRow("ends in spaces") << Longest().left(5000) + "   " << 1;
        // Where the font lacks it, another font's letter, with a taller line.
        QTest::newRow("a letter of another font far to the left")
            << QString::fromUtf8("\u2603") + Longest().right(3000) << -1;
        QTest::newRow("Hebrew far to the left")
            << QString::fromUtf8("\u05D0\u05D1") + Longest().right(3000) << 0;
        QTest::newRow("a short path") << QStringLiteral("C:\\Logs") << 0;
        QTest::newRow("40 characters") << Longest().left(40) << 0;
    }

private slots:
    void showsWhatTheWholeTextShows_data() { AddTexts(); }

    void showsWhatTheWholeTextShows()
    {
        QFETCH(QString, text);
        QFETCH(int, deferred);
        Fields fields;
        fields.Show(text);
        QCOMPARE(fields.path->text(), text);
        if (deferred >= 0)
            QCOMPARE(fields.path->layoutDeferred(), deferred == 1);
        QVERIFY(fields.Same());
        fields.window.setEnabled(false);
        QVERIFY(fields.Same());
    }

    // A font that puts every glyph on a whole pixel, as Windows' engines do: the part of the
    // path left of the field then moves its end by whole pixels, which needs no measuring.
    void showsWhatTheWholeTextShowsOnWholePixels_data() { AddTexts(); }

    void showsWhatTheWholeTextShowsOnWholePixels()
    {
        QFETCH(QString, text);
        QFETCH(int, deferred);
        QFont font = WindowFont();
        font.setHintingPreference(QFont::PreferFullHinting);
        Fields fields(font);
        fields.Show(text);
        QCOMPARE(fields.path->text(), text);
        if (deferred >= 0)
            QCOMPARE(fields.path->layoutDeferred(), deferred == 1);
        QVERIFY(fields.Same());
    }

    // The field as the user meets it after an earlier path, long or short.
    void showsAPathAfterAnother()
    {
        Fields fields;
        fields.Show(Longest());
        fields.Show(Longest().left(20000));
        QVERIFY(fields.path->layoutDeferred());
        QVERIFY(fields.Same());
        fields.Show(QStringLiteral("C:\\"));
        QVERIFY(!fields.path->layoutDeferred());
        QCOMPARE(fields.path->displayText(), QStringLiteral("C:\\"));
        QVERIFY(fields.Same());
    }

    void reachingInLaysOutTheWhole_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("focus") << 0;
        QTest::newRow("click") << 1;
        QTest::newRow("key") << 2;
        QTest::newRow("text set otherwise") << 3;
    }

    void reachingInLaysOutTheWhole()
    {
        QFETCH(int, way);
        Fields fields;
        const QString text = Longest();
        fields.Show(text);
        QVERIFY(fields.path->layoutDeferred());
        QString expected = text;
        switch (way) {
        case 0: {
            QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(fields.path, &focus);
            break;
        }
        case 1:
            QTest::mouseClick(fields.path, Qt::LeftButton);
            break;
        case 2:
            QTest::keyClick(fields.path, Qt::Key_End);
            break;
        case 3:
            expected = QStringLiteral("D:\\Logs");
            static_cast<QLineEdit *>(fields.path)->setText(expected);
            break;
        }
        QVERIFY(!fields.path->layoutDeferred());
        QCOMPARE(fields.path->text(), expected);
        QCOMPARE(fields.path->displayText(), expected);
        QCOMPARE(fields.path->echoMode(), QLineEdit::Normal);
    }
};

QTEST_MAIN(TestPathEdit)
#include "tst_pathedit.moc"
