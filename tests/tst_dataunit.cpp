/*
 * Checks the shared data layer without a window: a port entry's defaults, the port list's
 * resizing, the names shown for stored numbers, and the interface texts in Russian and English.
 * The port list and its count are global, so state is reset before each test and cleaned up after
 * it. Two of the tests are table-driven: a function ending in _data fills rows, and the test of
 * the same name then runs once per row, fetching the columns by name.
 */
#include "DataUnit.h"
#include "TextTable.h"

#include "TestSupport.h"

#include <QRegularExpression>
#include <QTest>

#include <iterator>
#include <tuple>

// Qt Test finds the private slots through the meta-object and runs them in order of declaration.
// It treats init, cleanup and names ending in _data specially, so renaming one of these silently
// changes what runs.
class TestDataUnit : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts from the state a fresh program has; none leaves anything behind.
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void defaultEntry()
    {
        // Empty braces leave every field to the type's own defaults. The expected entry lists its
        // values in declaration order, so reordering the fields breaks this test too.
        const ComPortRec entry{};
        QCOMPARE(entry, (ComPortRec{0, 5, 0, 8, 1, 0, 200, 0}));
    }

    void resizeKeepsListAtCount()
    {
        // Two entries against a count of 3 make the resize grow the list by one; the entries
        // already there must survive it.
        ComPorts = {ComPortRec{1, 1, 1, 7, 2, 1, 10, 1}, ComPortRec{2, 2, 2, 8, 1, 2, 20, 2}};
        ComCount = 3;
        ResizeComPorts();
        QCOMPARE(ComPorts.size(), 3u);
        QCOMPARE(ComPorts[1], (ComPortRec{2, 2, 2, 8, 1, 2, 20, 2}));

        // Going from 3 to 1 must drop entries from the end, so the first one is what remains.
        ComCount = 1;
        ResizeComPorts();
        QCOMPARE(ComPorts.size(), 1u);
        QCOMPARE(ComPorts[0], (ComPortRec{1, 1, 1, 7, 2, 1, 10, 1}));
    }

    // Each table is probed at its edges. The ten baud names sit at positions 0 to 9, so 9 gives
    // "115200", while 10 has no name and comes back as a question mark and the number, "?10".
    void valueNames_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first baud") << "baud" << 0 << "300";
        QTest::newRow("last baud") << "baud" << 9 << "115200";
        QTest::newRow("baud past the table") << "baud" << 10 << "?10";
        QTest::newRow("first parity") << "parity" << 0 << "None";
        QTest::newRow("last parity") << "parity" << 2 << "Even";
        QTest::newRow("parity past the table") << "parity" << 3 << "?3";
        QTest::newRow("no flow control") << "flow" << 0 << "No CTRL";
        QTest::newRow("both flows") << "flow" << 3 << "RTS,DTR";
        QTest::newRow("largest byte") << "flow" << 255 << "?255";
    }

    void valueNames()
    {
        QFETCH(QString, table);
        QFETCH(int, value);
        QFETCH(QString, expected);
        const unsigned position = static_cast<unsigned>(value);
        // Any table name other than "baud" and "parity" falls through to the flow names, so a new
        // table needs a branch of its own here.
        const std::string name = table == "baud"     ? ValueName(BaudNames, position)
                                 : table == "parity" ? ValueName(ParityNames, position)
                                                     : ValueName(FlowNames, position);
        QCOMPARE(QString::fromStdString(name), expected);
    }

    void texts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        const std::tuple<TextKey, const char *, const char *, const char *> texts[] = {
            // The title ends in the version, "1.0.4)", checked where the version is.
            {sTitle, "sTitle", "Конфигуратор Korvane_Q35 для TraceMode 5 (v.",
             "Configurator Korvane_Q35 for TraceMode 5 (v."},
            {sAdd, "sAdd", "Добавить...", "Add..."},
            {sEdit, "sEdit", "Правка...", "Edit..."},
            {sDelete, "sDelete", "Удалить...", "Delete..."},
            {sClearList, "sClearList", "Очистить список", "Clear List"},
            {sReadList, "sReadList", "Прочитать список из файла", "Read List from file"},
            {sSaveList, "sSaveList", "Сохранить список в файл", "Save List to file"},
            {sNotice, "sNotice", "Файл конфигурации: %1", "Configuration file: %1"},
            {sAddPortCaption, "sAddPortCaption", "Добавить COM-порт", "Add COM-port"},
            {sEditPortCaption, "sEditPortCaption", "Редактировать COM-порт", "Edit COM-port"},
            {sPortsTab, "sPortsTab", "Параметры COM-портов", "COM-ports parameters"},
            {sDeclaredPorts, "sDeclaredPorts", "Объявлено COM-портов:", "Declared COM-ports:"},
            {sPortNumber, "sPortNumber", "Номер COM-порта", "COM port number"},
            {sBaudRate, "sBaudRate", "Скорость порта", "Baud Rate"},
            {sDataBits, "sDataBits", "Битов данных", "DataBits"},
            {sParity, "sParity", "Четность", "Parity"},
            {sStopBits, "sStopBits", "Стоп-битов", "StopBits"},
            {sFlowControl, "sFlowControl", "Управление потоком", "Flow control"},
            {sTimeout, "sTimeout", "Тайм-аут, мс", "Time-Out, ms"},
            {sTraceModeAddr, "sTraceModeAddr", "Адрес TraceMode", "TraceMode address"},
            {sEventLog, "sEventLog", "Вести журнал событий", "Create EventLog"},
            {sOk, "sOk", "OK", "OK"},
            {sCancel, "sCancel", "Отмена", "Cancel"},
            {sFileSaved, "sFileSaved", "Файл сохранен", "File saved"},
            {sFileRead, "sFileRead", "Файл прочитан", "File opened"},
            {sListCleared, "sListCleared", "Список очищен", "List cleared"},
            // "СОМ" in Cyrillic letters, the one place where it is not Latin.
            {sNoPorts, "sNoPorts", "Нет \u0421\u041e\u041c-портов!", "No COM-ports!"},
            {sDuplicatePorts, "sDuplicatePorts", "Повторяющиеся COM-порты!", "Double COM-ports!"},
            {sBadLogPath, "sBadLogPath", "Неверный путь к LogFile!", "Wrong LogFile path!"},
            {sPortListName, "sPortListName", "Объявленные COM-порты", "Declared COM-ports"},
            {sLogPathName, "sLogPathName", "Папка журнала событий", "EventLog folder"},
            {sScadaLogoName, "sScadaLogoName", "Логотип SCADA-системы", "SCADA system logo"},
            {sMakerLogoName, "sMakerLogoName", "Логотип Korvane Q35 Config",
             "Korvane Q35 Config logo"},
            {sAnimationName, "sAnimationName", "Обмен данными с устройством",
             "Data exchange with a device"}};
        // A key added without a row stops the build here instead of going untested.
        static_assert(std::size(texts) == TextKeyCount, "a row for every key");
        // The key goes in as int because the column was declared so; QFETCH needs the same type.
        // The key's name becomes the row's name, which a failure report shows.
        for (const auto &[key, name, russian, english] : texts)
            QTest::newRow(name) << int(key) << QString::fromUtf8(russian)
                                << QString::fromUtf8(english);
    }

    // The Russian text is expected from Text() because init has restored the starting language.
    // The English one is read straight from the table by the key's number, which also checks that
    // the table's rows stand in key order.
    void texts()
    {
        QFETCH(int, key);
        QFETCH(QString, russian);
        QFETCH(QString, english);
        // The length is passed along because a string_view need not end in a null.
        const auto utf8 = [](std::string_view text) {
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        };
        QString shown = utf8(Text(static_cast<TextKey>(key)));
        QString translation = utf8(TextTable[key].english);
        // For a title ending in "(v.1.0.4)" the pattern captures "1.0.4)", six characters.
        // Chopping them from both titles leaves "(v.", as in the expected rows, so a new version
        // number needs no change here.
        if (key == sTitle) {
            // Both end in the same version.
            static const QRegularExpression version(QStringLiteral("\\d+(\\.\\d+)+\\)$"));
            const QString number = version.match(shown).captured();
            // Without this, two titles that both lack a version would capture empty strings and
            // compare equal.
            QVERIFY2(!number.isEmpty(), qPrintable(shown));
            QCOMPARE(version.match(translation).captured(), number);
            shown.chop(number.size());
            translation.chop(number.size());
        }
        QCOMPARE(shown, russian);
        QCOMPARE(translation, english);
    }

    // TextKeyCount is one past the last key, the nearest value outside the table.
    void keysOutsideTheTableHaveNoText() { QVERIFY(Text(TextKeyCount).empty()); }

    void noPortsIsCyrillic()
    {
        const QString text = QString::fromUtf8(Text(sNoPorts).data());
        // Built from code points because Cyrillic U+0421 and Latin "C" look alike in an editor,
        // and a literal could hold either unnoticed.
        QCOMPARE(text, QString::fromUtf8("Нет ") + QChar(0x0421) + QChar(0x041E) + QChar(0x041C) +
                           QString::fromUtf8("-портов!"));
        QVERIFY(text != QString::fromUtf8("Нет COM-портов!"));
    }
};

// No application object is created, so tests added here cannot use widgets or anything else that
// needs one.
QTEST_APPLESS_MAIN(TestDataUnit)
#include "tst_dataunit.moc"
