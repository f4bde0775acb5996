#include "DataUnit.h"
#include "TextTable.h"

#include <QTest>

class TestDataUnit : public QObject
{
    Q_OBJECT

private slots:
    void defaultEntry()
    {
        const ComPortRec entry{};
        QCOMPARE(entry, (ComPortRec{0, 5, 0, 8, 1, 0, 200, 0}));
    }

    void resizeKeepsListAtCount()
    {
        ComPorts = {ComPortRec{1, 1, 1, 7, 2, 1, 10, 1}, ComPortRec{2, 2, 2, 8, 1, 2, 20, 2}};
        ComCount = 3;
        ResizeComPorts();
        QCOMPARE(ComPorts.size(), 3u);
        QCOMPARE(ComPorts[1], (ComPortRec{2, 2, 2, 8, 1, 2, 20, 2}));

        ComCount = 1;
        ResizeComPorts();
        QCOMPARE(ComPorts.size(), 1u);
        QCOMPARE(ComPorts[0], (ComPortRec{1, 1, 1, 7, 2, 1, 10, 1}));
    }

    void valueNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first baud") << QString::fromStdString(ValueName(BaudNames, 0)) << "300";
        QTest::newRow("last baud") << QString::fromStdString(ValueName(BaudNames, 9)) << "115200";
        QTest::newRow("baud past the table")
            << QString::fromStdString(ValueName(BaudNames, 10)) << "?10";
        QTest::newRow("last parity") << QString::fromStdString(ValueName(ParityNames, 2)) << "Even";
        QTest::newRow("parity past the table")
            << QString::fromStdString(ValueName(ParityNames, 3)) << "?3";
        QTest::newRow("both flows") << QString::fromStdString(ValueName(FlowNames, 3)) << "RTS,DTR";
        QTest::newRow("largest byte")
            << QString::fromStdString(ValueName(FlowNames, 255)) << "?255";
    }

    void valueNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name, expected);
    }

    void everyTextIsThere()
    {
        for (int key = 0; key < TextKeyCount; ++key) {
            QVERIFY2(!Text(static_cast<TextKey>(key)).empty(), qPrintable(QString::number(key)));
            QVERIFY(!TextTable[key].english.empty());
        }
    }

    void noPortsIsCyrillic()
    {
        const QString text = QString::fromUtf8(Text(sNoPorts).data());
        QCOMPARE(text, QString::fromUtf8("Нет ") + QChar(0x0421) + QChar(0x041E) + QChar(0x041C) +
                           QString::fromUtf8("-портов!"));
        QVERIFY(text != QString::fromUtf8("Нет COM-портов!"));
    }
};

QTEST_APPLESS_MAIN(TestDataUnit)
#include "tst_dataunit.moc"
