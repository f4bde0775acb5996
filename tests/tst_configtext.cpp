/*
 * Checks the text form of the configuration file in both directions, from bytes to text and from
 * text to bytes, and compares the result with what the window does to the same file. Most tests
 * are table-driven: a _data function fills rows and the function of the same name fetches them one
 * row at a time. Printed takes file bytes through the decoder to text, and FromText takes text
 * through the parser and the Save checks to file bytes, so chaining the two gives the round trips.
 * The refusal and failure tests also call SaveConfig on a real file, to see that the old bytes
 * stay. The last test drives the real form by its buttons and holds its file and message against
 * those of the text path.
 */
#include "AnsiCodePage.h"
#include "ConfigSave.h"
#include "ConfigText.h"
#include "MUnit.h"

#include "FailingFileOps.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Copies by length and not up to a terminator, so the zero bytes that file images and some folder
// paths contain survive. Q below does the same the other way.
std::string Std(const QByteArray &bytes)
{
    return bytes.toStdString();
}

QByteArray Q(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// Expected texts are compared whole, so a changed word or column width in the printed text must be
// changed here and in Columns too. Both lines start with #, which lets the parser take a printed
// text back as it stands.
const QByteArray Head =
    "# Korvane_Q35.cfg as text: KorvaneConfig --from-text makes the file from it.\n";
const QByteArray Columns = "#    port  baud    data  parity  stop  flow     time-out  address\n";

// The text, then its file, as --from-text makes it: the parse, Save's checks and the bytes.
struct Made
{
    // At most one of problem and refusal is set, because a text that does not parse is not put to
    // the Save checks. bytes stays empty unless both are empty.
    std::optional<TextProblem> problem;
    std::optional<TextKey> refusal;
    QByteArray bytes;
};

Made FromText(const QByteArray &text)
{
    ParsedText parsed;
    Made made;
    made.problem = ConfigFromText(Std(text), parsed);
    if (made.problem)
        return made;
    made.refusal = SaveRefusal(parsed.data);
    // Encoding waits for the Save checks: the result is dereferenced at once, so it must hold a
    // value. The largest path has to fit a 16-bit length, for example, and a longer one is refused
    // before this line.
    if (!made.refusal)
        made.bytes = Q(*EncodeConfig(parsed.data));
    return made;
}

// A file that the decoder refuses gives an empty result. A decoded one gives at least the heading
// lines, so callers can tell the two apart by isEmpty.
QByteArray Printed(const QByteArray &file)
{
    ConfigData data;
    if (DecodeConfig(Std(file), data))
        return {};
    return Q(ConfigToText(data));
}

// Files the reader takes, from the plain to the odd: every value a file can hold.
void AddFiles()
{
    // A row added here must decode, or the round-trip test stops at its check for an empty text.
    // Being refused by Save is fine: the rows without ports, with a repeated port or with an empty
    // path are there for that.
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("default port, log off") << Bytes({0, 1, 0, 5, 8, 0, 0, 0, 0xC8, 0, 0});
    QTest::newRow("log on, Cyrillic path, two ports")
        << Bytes({1, 7, 0,    'D', ':',  '\\', 0xC6, 0xF3, 0xF0, 0xED, 2, 2, 6, 7,   1,
                  0, 2, 0xE8, 3,   0x0A, 0x1F, 9,    8,    2,    2,    3, 0, 0, 0xFF});
    QTest::newRow("no ports") << Bytes({0, 0});
    QTest::newRow("log on, empty path") << Bytes({1, 0, 0, 1, 0, 5, 8, 0, 0, 0, 0xC8, 0, 0});
    // Flag 2 does not count as on, so no path length follows it: the next byte, 1, is already the
    // port count. The nine bytes of that port come next, and the last two belong to nothing.
    QTest::newRow("log flag 2, stop code 1, bytes after")
        << Bytes({2, 1, 0, 5, 8, 0, 1, 0, 0xC8, 0, 0, 0xAA, 0xBB});
    QTest::newRow("values the dialog does not offer") << Bytes(
        {0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 32, 10, 6, 3, 2, 4, 0, 0, 0});
    // Both records have port byte 3, which is COM4. The decoder lets this through and the
    // duplicate is found by the Save checks.
    QTest::newRow("a repeated port")
        << Bytes({0, 2, 3, 5, 8, 0, 0, 0, 1, 0, 0, 3, 5, 8, 0, 0, 0, 1, 0, 0});
    QTest::newRow("path of bytes without a character")
        << Bytes({1, 8, 0, 0x98, '<', ' ', 'a', '\t', 0, 0x0A, ' ', 0, 0});
    QTest::newRow("path of a blank and a <") << Bytes({1, 3, 0, ' ', '<', ' ', 0});
    QTest::newRow("largest") << Q(*EncodeConfig(LargestConfig()));
}

} // namespace

// Qt Test runs init and cleanup around each data row, not just around each function, so rows do
// not build on one another.
class TestConfigText : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetSharedState(); }
    void cleanup() { CleanUpTest(); }

    void printsTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        // The layout, traced: flag 0, one port, then port 0 (COM1), speed code 5 (9600), 8 data
        // bits, parity 0 (None), stop code 0 (1), flow 0 (None), time-out C8 00 with the low byte
        // first (200), address 0.
        QTest::newRow("default port")
            << Bytes({0, 1, 0, 5, 8, 0, 0, 0, 0xC8, 0, 0})
            << Head + "event-log off\n" + Columns +
                   "port COM1  9600    8     None    1     None     200       0\n";
        QTest::newRow("log on, every name")
            << Bytes({1, 7,    0, 'D',  ':',  '\\', 0xC6, 0xF3, 0xF0, 0xED, 4, 2, 6,    7, 1, 0,
                      2, 0xE8, 3, 0x0A, 0x1F, 9,    8,    2,    2,    3,    0, 0, 0xFF, 4, 0, 8,
                      0, 0,    1, 0xFF, 0xFF, 0x10, 5,    1,    8,    0,    0, 0, 0xC8, 0, 0})
            << Head + "event-log on\nlog-folder D:\\" + QString::fromUtf8("Журн").toUtf8() + "\n" +
                   Columns +
                   "port COM3  19200   7     Odd     1     DTR      1000      A\n"
                   "port COM32 115200  8     Even    2     RTS,DTR  0         FF\n"
                   "port COM5  300     8     None    1     RTS      65535     10\n"
                   "port COM6  600     8     None    1     None     200       0\n";
        QTest::newRow("log flag 2 is off, stop code 1 two")
            << Bytes({2, 1, 0, 5, 8, 0, 1, 0, 0xC8, 0, 0})
            << Head + "event-log off\n" + Columns +
                   "port COM1  9600    8     None    2     None     200       0\n";
        // A code without a name is printed as ? and its number, so that it can be read back. Data
        // bits need no mark, being a number already, and stop codes 1, 2 and 255 all print as 2.
        // The trailing remark lists just the values at fault: COM32 is offered and goes
        // unmentioned, COM33 is named.
        QTest::newRow("values the dialog does not offer")
            << Bytes({0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 32, 10, 6, 3,
                      2, 4, 0,    0,    0,    31,   9,    5,    2,    2,    3,    0,  0,  0})
            << Head + "event-log off\n" + Columns +
                   "port COM256 ?255    255   ?255    2     ?255     65535     FF  # the port "
                   "dialog "
                   "does not offer COM256, speed code 255, 255 data bits, parity code 255, flow "
                   "control code 255\n"
                   "port COM33 ?10     6     ?3      2     ?4       0         0  # the port dialog "
                   "does not offer COM33, speed code 10, 6 data bits, parity code 3, flow control "
                   "code 4\n"
                   "port COM32 115200  5     Even    2     RTS,DTR  0         0  # the port dialog "
                   "does not offer 5 data bits\n";
        QTest::newRow("no ports") << Bytes({0, 0}) << Head + "event-log off\n" + Columns;
        QTest::newRow("log on, empty path")
            << Bytes({1, 0, 0, 0}) << Head + "event-log on\nlog-folder \n" + Columns;
        // The blanks at the two ends become <20> while the one in the middle stays. > and # stay
        // as they are, because an escape starts at < and a # inside a folder starts no comment.
        QTest::newRow("path escapes")
            << Bytes({1, 10, 0, ' ', 0x98, '<', '>', ' ', '\t', 0x0A, 0x7F, '#', ' ', 0})
            << Head + "event-log on\nlog-folder <20><98><3C>> <09><0A><7F>#<20>\n" + Columns;
    }

    void printsTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QCOMPARE(Printed(file), text);
    }

    // Every byte, alone and between letters, comes back from the folder's text; only those
    // that a line cannot show as themselves, or the code page gives no character, are escaped.
    void everyFolderByteComesBack()
    {
        // The counter is an int because a byte would wrap from 255 to 0 and the loop would not
        // end. The three paths put the byte at an edge, strictly inside, and in both places at
        // once.
        for (int value = 0; value < 256; ++value) {
            const char byte = static_cast<char>(value);
            for (const std::string &path :
                 {std::string(1, byte), "a" + std::string(1, byte) + "b", std::string(3, byte)}) {
                const std::string text = LogFolderText(path);
                std::string bytes;
                std::string unheld;
                QVERIFY(!LogFolderBytes(text, bytes, unheld));
                QVERIFY2(unheld.empty(), text.c_str());
                QCOMPARE(Q(bytes), Q(path));
                const QString character = FromAnsi(std::string(1, byte));
                // Four conditions make a byte plain: it survives the trip to a character and back,
                // it is not the escape's own <, its character is a single UTF-16 unit, and that
                // character is not a control. 0x98 and a tab fail, > passes.
                const bool plain = ToAnsi(character) == std::string(1, byte) && byte != '<' &&
                                   character.size() == 1 &&
                                   character.at(0).category() != QChar::Other_Control;
                // A blank only at either end, where the line's own blanks would swallow it.
                const bool atEdge = path.front() == byte || path.back() == byte;
                const bool escaped = !plain || (byte == ' ' && atEdge);
                // Looking for < is enough, since a literal < is itself written as <3C>. A blank
                // shows the edge rule: "a b" has no escape, a lone blank becomes <20>.
                QVERIFY2((text.find('<') != std::string::npos) == escaped, text.c_str());
            }
        }
    }

    void foldersFromText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("unheld");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("plain") << QByteArray("C:\\Logs") << QByteArray("C:\\Logs") << QByteArray()
                               << QByteArray();
        QTest::newRow("Cyrillic") << QString::fromUtf8("Ж").toUtf8() << Bytes({0xC6})
                                  << QByteArray() << QByteArray();
        QTest::newRow("escapes in either case")
            << QByteArray("<3c><3C><ff><0a>") << Bytes({'<', '<', 0xFF, 0x0A}) << QByteArray()
            << QByteArray();
        QTest::newRow("a > alone")
            << QByteArray("a>b") << QByteArray("a>b") << QByteArray() << QByteArray();
        // Both characters are outside the code page, but only the first is reported. This is not a
        // parse problem: the function returns none, leaves the bytes empty and hands the character
        // back for the caller to judge.
        QTest::newRow("outside the code page")
            << QString::fromUtf8("C:\\日志").toUtf8() << QByteArray()
            << QString::fromUtf8("日").toUtf8() << QByteArray();
        // This character takes two UTF-16 units. The row fails if the report holds half of the
        // pair instead of the whole character.
        QTest::newRow("outside the code page, astral")
            << QString::fromUtf8("a😀").toUtf8() << QByteArray() << QString::fromUtf8("😀").toUtf8()
            << QByteArray();
        const QByteArray badEscape = "\"<\" begins a byte written as <XX>";
        // An escape is exactly two hex digits and a closing >. <4> has one digit, <414> has a
        // third where the > belongs, and <41 ends too early.
        for (const char *text : {"<", "a<4", "<4>", "<GG>", "<414>", "<41"})
            QTest::addRow("escape %s", text)
                << QByteArray(text) << QByteArray() << QByteArray() << badEscape;
        QTest::newRow("a raw tab") << QByteArray("a\tb") << QByteArray() << QByteArray()
                                   << QByteArray("control character");
    }

    void foldersFromText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, unheld);
        QFETCH(QByteArray, problem);
        // Starts non-empty so that the rows expecting no bytes prove that the function clears its
        // output. When a problem is returned the output is not looked at.
        std::string made = "untouched";
        std::string unheldMade;
        const std::optional<std::string> found = LogFolderBytes(Std(text), made, unheldMade);
        QCOMPARE(found.has_value(), !problem.isEmpty());
        if (found) {
            QVERIFY2(Q(*found).contains(problem), found->c_str());
            return;
        }
        QCOMPARE(Q(made), bytes);
        QCOMPARE(Q(unheldMade), unheld);
    }

    // Texts that are not canonical but taken: what a person or a spreadsheet writes.
    void takesTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("canonical");
        const QByteArray port = "port COM1  9600    8     None    1     None     200       0\n";
        QTest::newRow("no comments, one blank apart")
            << QByteArray("event-log off\nport COM1 9600 8 None 1 None 200 0\n")
            << Head + "event-log off\n" + Columns + port;
        QTest::newRow("CRLF, tabs, a byte-order mark, no last newline")
            << QByteArray(
                   "\xEF\xBB\xBF\tevent-log\toff\r\nport\tCOM1\t9600\t8\tNone\t1\tNone\t200\t0")
            << Head + "event-log off\n" + Columns + port;
        // A ? code that has a name is printed by name: ?9 becomes 115200, ?1 Odd and ?3 RTS,DTR.
        // Speed code 12 has none and stays ?12 with the remark. Hex addresses lose their leading
        // zero and gain capitals, so 0a becomes A.
        QTest::newRow("any case, codes, comments after values")
            << QByteArray("# made by a script\n\nevent-log off # no log\n"
                          "port com2 ?9 7 even 2 rts,dtr 0 ff # the last\n"
                          "port COM3 ?12 8 ?1 1 ?3 10 0a\n")
            << Head + "event-log off\n" + Columns +
                   "port COM2  115200  7     Even    2     RTS,DTR  0         FF\n"
                   "port COM3  ?12     8     Odd     1     RTS,DTR  10        A  # the port dialog "
                   "does not offer speed code 12\n";
        QTest::newRow("no event-log line: off")
            << QByteArray("port COM1 9600 8 None 1 None 200 0\n")
            << Head + "event-log off\n" + Columns + port;
        // The file has room for a path only when the flag is on, so the folder is dropped in the
        // bytes and cannot come back in the printed text.
        QTest::newRow("a folder with the log off is not kept")
            << QByteArray("log-folder D:\\x\nevent-log off\nport COM1 9600 8 None 1 None 200 0\n")
            << Head + "event-log off\n" + Columns + port;
        // The folder takes the rest of its line, so #1 belongs to the path. The blank and tab at
        // the end are trimmed; a path that really ends in a blank needs <20>.
        QTest::newRow("folder before the log, blanks at its end, a # in it")
            << QByteArray(
                   "log-folder  D:\\#1 \t\nevent-log on\nport COM1 9600 8 None 1 None 200 0\n")
            << Head + "event-log on\nlog-folder D:\\#1\n" + Columns + port;
    }

    void takesTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, canonical);
        const Made made = FromText(text);
        QVERIFY2(!made.problem, made.problem ? made.problem->what.c_str() : "");
        QVERIFY(!made.refusal);
        QCOMPARE(Printed(made.bytes), canonical);
        // The canonical text is its own canonical text.
        QCOMPARE(FromText(canonical).bytes, made.bytes);
    }

    void refusesTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("what");
        const QByteArray ok = "port COM1 9600 8 None 1 None 200 0\n";
        // Line numbers start at 1 and count comments and empty lines too, so a message points to
        // the line an editor shows.
        QTest::newRow("unknown setting")
            << QByteArray("# x\nbaud 9600\n") << 2 << QByteArray("unknown setting \"baud\"");
        QTest::newRow("too few values") << QByteArray("port COM1 9600 8 None 1 None 200\n") << 1
                                        << QByteArray("a port takes 8 values");
        QTest::newRow("too many values") << QByteArray("port COM1 9600 8 None 1 None 200 0 0\n")
                                         << 1 << QByteArray("a port takes 8 values");
        QTest::newRow("COM0") << QByteArray("port COM0 9600 8 None 1 None 200 0\n") << 1
                              << QByteArray("port \"COM0\": COM1 to COM256");
        QTest::newRow("COM257") << ok + "port COM257 9600 8 None 1 None 200 0\n"
                                << 2 << QByteArray("port \"COM257\"");
        // Splitting at blanks gives COM, 1, 9600, 8, None, 1, None, 200. That is eight values, so
        // the count check passes and the port name is what gets refused.
        QTest::newRow("COM 1, as the list shows it")
            << QByteArray("port COM 1 9600 8 None 1 None 200\n") << 1 << QByteArray("port \"COM\"");
        QTest::newRow("baud not offered") << QByteArray("port COM1 9601 8 None 1 None 200 0\n") << 1
                                          << QByteArray("baud \"9601\": 300, 600");
        QTest::newRow("baud code past a byte")
            << QByteArray("port COM1 ?256 8 None 1 None 200 0\n") << 1 << QByteArray("baud");
        QTest::newRow("data bits past a byte")
            << QByteArray("port COM1 9600 256 None 1 None 200 0\n") << 1
            << QByteArray("data bits \"256\"");
        QTest::newRow("parity") << QByteArray("port COM1 9600 8 Mark 1 None 200 0\n") << 1
                                << QByteArray("parity \"Mark\": None, Odd or Even");
        QTest::newRow("stop bits") << QByteArray("port COM1 9600 8 None 1.5 None 200 0\n") << 1
                                   << QByteArray("stop bits \"1.5\": 1 or 2");
        // The blank after the comma makes RTS, and DTR two values, nine in all, so the count is
        // reported and not the flow control. The text form is RTS,DTR without a blank.
        QTest::newRow("flow, as the dialog writes both")
            << QByteArray("port COM1 9600 8 None 1 RTS, DTR 200 0\n") << 1
            << QByteArray("a port takes 8 values");
        QTest::newRow("time-out past 16 bits")
            << QByteArray("port COM1 9600 8 None 1 None 65536 0\n") << 1
            << QByteArray("time-out \"65536\": 0 to 65535");
        QTest::newRow("time-out signed") << QByteArray("port COM1 9600 8 None 1 None -1 0\n") << 1
                                         << QByteArray("time-out \"-1\"");
        QTest::newRow("address with 0x") << QByteArray("port COM1 9600 8 None 1 None 200 0x1F\n")
                                         << 1 << QByteArray("address \"0x1F\": 0 to FF");
        // Addresses are hex: 100 is 256, one past the byte.
        QTest::newRow("address past FF") << QByteArray("port COM1 9600 8 None 1 None 200 100\n")
                                         << 1 << QByteArray("address \"100\"");
        QTest::newRow("event-log yes")
            << QByteArray("event-log yes\n") << 1 << QByteArray("event-log \"yes\": on or off");
        QTest::newRow("event-log twice") << "event-log on\n" + ok + "event-log off\n"
                                         << 3 << QByteArray("event-log again (first on line 1)");
        QTest::newRow("log-folder twice") << QByteArray("log-folder a\n\nlog-folder b\n") << 3
                                          << QByteArray("log-folder again (first on line 1)");
        QTest::newRow("bad escape in the folder")
            << QByteArray("event-log on\nlog-folder C:\\<x>\n") << 2
            << QByteArray("\"<\" begins a byte");
        // C0 AF is an overlong form, which UTF-8 forbids. It sits in a comment, so the encoding is
        // checked for the whole text and not just for the settings.
        QTest::newRow("not UTF-8") << ok + "# \xC0\xAF\n" << 2 << QByteArray("not UTF-8 text");
        QTest::newRow("a surrogate in UTF-8")
            << QByteArray("# \xED\xA0\x80\n") << 1 << QByteArray("not UTF-8 text");
        QByteArray many;
        for (int i = 0; i < 256; ++i)
            many += "port COM" + QByteArray::number(i + 1) + " 9600 8 None 1 None 200 0\n";
        QTest::newRow("256 ports") << many << 256 << QByteArray("the file holds at most 255 ports");
    }

    void refusesTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QByteArray, what);
        ParsedText parsed;
        // A port is put in beforehand because an empty structure would look the same whether the
        // parser left it alone or cleared it. The ports of good lines before the bad one must not
        // show up either.
        parsed.data.ports.push_back(ComPortRec{7});
        const ParsedText before = parsed;
        const std::optional<TextProblem> problem = ConfigFromText(Std(text), parsed);
        QVERIFY(problem);
        QCOMPARE(problem->line, std::size_t(line));
        QVERIFY2(Q(problem->what).startsWith(what), problem->what.c_str());
        QVERIFY(parsed.data == before.data); // nothing taken over
    }

    // Save's checks as the window's button makes them, in its order.
    void saveRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("unheld");
        // The expected key is one key and not a set, so the rows also pin the order of the checks:
        // the next row has neither ports nor folder and must report the ports.
        QTest::newRow("no ports") << QByteArray("event-log off\n") << int(sNoPorts) << false;
        QTest::newRow("no ports before a bad path")
            << QByteArray("event-log on\n") << int(sNoPorts) << false;
        // Duplicates are judged by port number alone, and the two COM4 lines are not neighbours,
        // so comparing whole records or adjacent ones would let this row through.
        QTest::newRow("a repeated port, other fields differ")
            << QByteArray("port COM4 9600 8 None 1 None 200 0\nport COM5 9600 8 None 1 None 200 "
                          "0\nport COM4 300 7 Odd 2 RTS 1 FF\n")
            << int(sDuplicatePorts) << false;
        QTest::newRow("log on without a folder")
            << QByteArray("event-log on\nport COM1 9600 8 None 1 None 200 0\n") << int(sBadLogPath)
            << false;
        QTest::newRow("log on, empty folder")
            << QByteArray("event-log on\nlog-folder\nport COM1 9600 8 None 1 None 200 0\n")
            << int(sBadLogPath) << false;
        // The parser accepts this text and notes the character and its line in unheldFolder. The
        // refusal comes later from the Save checks, under the same key as an empty folder.
        QTest::newRow("log on, folder outside the code page")
            << "event-log on\nlog-folder C:\\" + QString::fromUtf8("日志").toUtf8() +
                   "\nport COM1 9600 8 None 1 None 200 0\n"
            << int(sBadLogPath) << true;
        // One byte more than the 16-bit length in the file can express, 65535.
        QTest::newRow("log on, folder of 65536 bytes")
            << "event-log on\nlog-folder " + QByteArray(65536, 'a') +
                   "\nport COM1 9600 8 None 1 None 200 0\n"
            << int(sBadLogPath) << false;
    }

    void saveRefusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, refusal);
        QFETCH(bool, unheld);
        ParsedText parsed;
        QVERIFY(!ConfigFromText(Std(text), parsed));
        QCOMPARE(parsed.unheldFolder.has_value(), unheld);
        if (unheld)
            QCOMPARE(parsed.unheldFolder->line, std::size_t(2));
        QCOMPARE(SaveRefusal(parsed.data), std::optional<TextKey>(TextKey(refusal)));

        // A refusal writes nothing: the old file stays as it was.
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        RecordingFileOps recording;
        const SaveOutcome outcome = SaveConfig(parsed.data, recording);
        QCOMPARE(outcome.refusal, std::optional<TextKey>(TextKey(refusal)));
        // An empty call list is stronger than an unchanged file: the refusal comes before the file
        // layer is asked for anything.
        QVERIFY(recording.calls.empty());
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
    }

    // Save through the command line fails as the window's does, and leaves the old file.
    void saveFailureKeepsTheFile()
    {
        ScratchFolder folder;
        WriteFile(ConfigFileName, OldFile);
        ParsedText parsed;
        QVERIFY(!ConfigFromText("port COM1 9600 8 None 1 None 200 0\n", parsed));
        FailingFileOps failing;
        failing.failAt = 1;
        const SaveOutcome outcome = SaveConfig(parsed.data, failing);
        // An outcome keeps the two ways to fail apart: refusal is about the data, failure about
        // the file system. Here the data is good, so only failure may be set.
        QVERIFY(!outcome.refusal);
        QCOMPARE(outcome.failure, std::optional<IoError>(IoError::OfCode(UnnamedError)));
        QCOMPARE(ReadFile(ConfigFileName), OldFile);
        // The same parsed data is saved again through the real file layer, which shows that the
        // failed attempt spoiled neither the data nor the file.
        QVERIFY(SaveConfig(parsed.data).saved());
        QCOMPARE(ReadFile(ConfigFileName), Bytes({0, 1, 0, 5, 8, 0, 0, 0, 0xC8, 0, 0}));
    }

    // --print then --from-text gives the bytes that the window's Read then Save give, and the
    // same refusal where its Save refuses; the text made again from those bytes is the same.
    void printThenFromTextIsReadThenSave_data() { AddFiles(); }

    void printThenFromTextIsReadThenSave()
    {
        QFETCH(QByteArray, file);
        const QByteArray text = Printed(file);
        // Without this check a file that did not decode would go on as an empty text, and the test
        // would compare the wrong thing.
        QVERIFY(!text.isEmpty());
        const Made made = FromText(text);
        QVERIFY2(!made.problem, made.problem ? made.problem->what.c_str() : "");

        ScratchFolder folder;
        WriteFile(ConfigFileName, file);
        TForm1 form;
        MessageRecorder recorder;
        Child<QPushButton>(form, "ReadBut")->click();
        // The path starts at offset 3 and its length is byte 1 plus byte 2 times 256. When the box
        // is unchecked the || stops before file[2] is touched, an index that a two-byte file such
        // as {0, 0} does not have.
        const bool pathKept =
            !Child<QCheckBox>(form, "Box1")->isChecked() ||
            ToAnsi(Child<QLineEdit>(form, "LogPathEdit")->text()) ==
                std::optional(Std(file.mid(3, uchar(file[1]) | uchar(file[2]) << 8)));
        // The file is removed after the Read so that whatever is there later was written by this
        // Save. The message list is emptied for the same reason, which makes the count of one
        // below exact.
        QFile::remove(ConfigFileName);
        recorder.messages.clear();
        Child<QPushButton>(form, "SaveBut")->click();
        QCOMPARE(recorder.messages.size(), 1);
        const MessageRecorder::Message shown = recorder.messages.first();
        if (!pathKept) {
            // The window's path field holds text, and a byte the code page gives no character
            // does not survive it: its Save refuses what the text form keeps.
            QCOMPARE(shown.text, QString::fromUtf8(Text(sBadLogPath).data()));
            QVERIFY(!made.refusal);
        } else if (made.refusal) {
            // Kind and text are compared together, so the window has to give the same reason as
            // the text path and give it as an error.
            QCOMPARE(shown,
                     (MessageRecorder::Message{MessageKind::Error,
                                               QString::fromUtf8(Text(*made.refusal).data())}));
            QVERIFY(!QFile::exists(ConfigFileName));
        } else {
            QCOMPARE(shown.kind, MessageKind::Information);
            QCOMPARE(ReadFile(ConfigFileName), made.bytes);
        }
        // Texts are compared here, not made.bytes with the input file, since the two can differ:
        // flag 2 prints as off and is encoded as 0.
        if (!made.refusal)
            QCOMPARE(Printed(made.bytes), text);
    }
};

// This macro sets up a QApplication, which the form needs for its widgets. The .moc is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestConfigText)
#include "tst_configtext.moc"
