/*
 * Turns a configuration into text that a person can edit, and parses such text back. ConfigToText
 * writes the log setting, the folder and a line for each port. ConfigFromText goes line by line,
 * gives port lines to ParsePort and keeps the folder's text until the end, because event-log may
 * stand below it. LogFolderText and LogFolderBytes convert between code page bytes and UTF-8, with
 * <XX> for a raw byte. Both directions share the name tables, so a code beyond a table travels as
 * "?" and its number.
 */
#include "ConfigText.h"

#include "AnsiCodePage.h"
#include "DataUnit.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// The port dialog's names of parity and flow control, without the blanks some of its items end
// in, and with "RTS,DTR" written as one word, as the port list writes it.
constexpr std::array<std::string_view, 3> ParityWords{"None", "Odd", "Even"};
// A word's position is the code stored in the file, here and in ParityWords, so the order must
// stay. No word may hold a blank, because ParsePort splits its line at blanks.
constexpr std::array<std::string_view, 4> FlowWords{"None", "RTS", "DTR", "RTS,DTR"};

// Used for remarks alone: indexes 0 to 31 are COM1 to COM32, while the text accepts ports up to
// COM256.
constexpr std::size_t PortsTheDialogOffers = 32;
constexpr std::string_view Header =
    "# Korvane_Q35.cfg as text: KorvaneConfig --from-text makes the file from it.\n";
// Begins with "#", so the parser skips it. Its first five characters take the room of "port " in
// the lines below.
constexpr std::string_view ColumnHeads =
    "#    port  baud    data  parity  stop  flow     time-out  address\n";
// Each column as wide as its head, so that the values stand under it.
constexpr std::array<std::size_t, 7> ColumnWidths{6, 8, 6, 8, 6, 9, 10};

constexpr char HexDigits[] = "0123456789ABCDEF";

std::string Number(unsigned value)
{
    return std::to_string(value);
}

std::string Hex(unsigned value)
{
    std::string text;
    // The body runs at least once, so 0 gives "0". 47 gives "F" first, then "2" in front of it:
    // "2F".
    do
        text.insert(text.begin(), HexDigits[value % 16]);
    while ((value /= 16) != 0);
    return text;
}

// A name from a table, or "?" and the stored code where the table has none.
template <std::size_t N>
std::string Word(const std::array<std::string_view, N> &words, unsigned code)
{
    // Parity code 5 is past the three names and becomes "?5", which Code reads back as 5.
    return code < N ? std::string(words[code]) : "?" + Number(code);
}

// Two digits even for a small byte, as LogFolderBytes expects: 0x0A becomes <0A>.
void Escape(std::string &text, unsigned char byte)
{
    text += '<';
    text += HexDigits[byte >> 4];
    text += HexDigits[byte & 15];
    text += '>';
}

// Characters that a line of text cannot show as themselves.
bool NeedsEscape(QChar c)
{
    // A bare "<" would read back as the start of an escape, and LogFolderBytes refuses control
    // characters.
    return c == QLatin1Char('<') || c.category() == QChar::Other_Control;
}

// QString counts UTF-16 units, so a character past U+FFFF has size 2, as a surrogate pair. Empty
// text and half a pair do not count as a character.
bool OneCharacter(const QString &text)
{
    if (text.size() == 1)
        return !text[0].isSurrogate();
    return text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
}

} // namespace

// Shows the path's bytes as UTF-8 on one line. In the slow path each byte either belongs to a
// character that converts back to the same bytes or is written as <XX>, so none is lost.
std::string LogFolderText(std::string_view bytes)
{
    // Most paths are text of the code page throughout and come back whole.
    const QString whole = FromAnsi(bytes);
    // The result is converted back and compared because decoding alone may replace bad bytes
    // without a sign. Spaces at either end also lead to the slow path, since the parser trims them
    // from the line.
    const bool plain = ToAnsi(whole) == std::string(bytes) &&
                       std::none_of(whole.cbegin(), whole.cend(), NeedsEscape) &&
                       (whole.isEmpty() ||
                        (whole.front() != QLatin1Char(' ') && whole.back() != QLatin1Char(' ')));
    if (plain)
        return whole.toUtf8().toStdString();

    // Otherwise a character at a time, each the fewest bytes that make one and come back the
    // same (a code page may take up to four bytes for one); a byte that starts none is escaped.
    // A byte that is a character of its own is one whatever follows: each of those is decoded
    // once, not once for each place it has.
    enum class Alone : std::uint8_t
    {
        Unknown,
        Plain,   // a character shown as itself
        Escaped, // a character a line cannot show
        Part,    // no character alone: perhaps the start of a longer one
    };
    // Value-initialised to 0, which is Unknown, so that enumerator must stay the first.
    std::array<Alone, 256> alone{};
    std::array<std::string, 256> shown; // the UTF-8 of a plain byte
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        if (alone[first] == Alone::Unknown) {
            const QString c = FromAnsi(bytes.substr(at, 1));
            // A conversion that fails is an empty optional, which equals no string, so such a byte
            // counts as Part. c[0] is read only after OneCharacter has shown that it exists.
            alone[first] = !OneCharacter(c) || ToAnsi(c) != std::string(1, bytes[at]) ? Alone::Part
                           : NeedsEscape(c[0]) ? Alone::Escaped
                                               : Alone::Plain;
            shown[first] = c.toUtf8().toStdString();
        }
        // A space as the first or last byte is written as <20>, or trimming would drop it on
        // reading; a space further in stays as it is.
        const bool edge = at == 0 || at + 1 == bytes.size();
        if (alone[first] == Alone::Plain && !(edge && first == ' ')) {
            text += shown[first];
            ++at;
            continue;
        }
        std::size_t taken = 0;
        // Only a Part byte is tried together with the bytes after it. For an Escaped byte or a
        // space at an edge the body does not run, so taken stays 0 and the byte is escaped below.
        for (std::size_t size = 2;
             alone[first] == Alone::Part && size <= 4 && at + size <= bytes.size() && taken == 0;
             ++size) {
            const std::string_view part = bytes.substr(at, size);
            const QString c = FromAnsi(part);
            if (OneCharacter(c) && !NeedsEscape(c[0]) && ToAnsi(c) == std::string(part)) {
                text += c.toUtf8().toStdString();
                taken = size;
            }
        }
        if (taken == 0) {
            Escape(text, first);
            taken = 1;
        }
        // taken is at least 1 here, so the loop moves on even over bytes that form no character.
        at += taken;
    }
    return text;
}

// Text between escapes goes through ToAnsi, and each <XX> adds its byte as it is. A returned
// string is a mistake in the text, and bytes is then left untouched. A character that the code
// page lacks is reported apart, in unheld, and leaves bytes empty; SaveRefusal refuses an empty
// path while the log is on.
std::optional<std::string> LogFolderBytes(std::string_view text, std::string &bytes,
                                          std::string &unheld)
{
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string result;
    unheld.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        // When no "<" is left, find gives npos; the smaller value, the text's size, then ends the
        // loop after this run.
        const std::size_t escape = std::min(text.find('<', at), text.size());
        const QString run =
            QString::fromUtf8(text.data() + at, static_cast<qsizetype>(escape - at));
        // A tab is a control character too, so one inside the folder must be written as <09>.
        for (const QChar c : run) {
            if (c.category() == QChar::Other_Control)
                return "the folder holds a control character; write its byte as <XX>";
        }
        // After a run that cannot be converted the scan goes on, so a malformed escape later in
        // the text is still returned as a problem. Only the first unheld character is kept.
        if (const std::optional<std::string> runBytes = ToAnsi(run)) {
            result += *runBytes;
        } else if (unheld.empty()) {
            // The first character the code page has no byte for, for the message.
            for (qsizetype i = 0; i < run.size(); ++i) {
                // A surrogate pair is tested whole, since neither half is a character that could
                // be converted by itself.
                const qsizetype size = run[i].isHighSurrogate() && i + 1 < run.size() ? 2 : 1;
                const QString c = run.mid(i, size);
                if (!ToAnsi(c)) {
                    unheld = c.toUtf8().toStdString();
                    break;
                }
                i += size - 1;
            }
            // The run failed although each character passed alone. An empty unheld would mean
            // success below, so the whole run is named.
            if (unheld.empty())
                unheld = run.toUtf8().toStdString();
        }
        if (escape == text.size())
            break;
        // The bound makes sure that all four characters exist: "<41>" gives 4 and 1, byte 65. Near
        // the end of the text high is -1, which makes low -1, and low is tested before text[escape
        // + 3] is read.
        const int high = escape + 3 < text.size() ? hexValue(text[escape + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[escape + 2]) : -1;
        if (low < 0 || text[escape + 3] != '>')
            return "\"<\" begins a byte written as <XX>, two hexadecimal digits; \"<\" itself is "
                   "<3C>";
        result += static_cast<char>(high * 16 + low);
        at = escape + 4;
    }
    bytes = unheld.empty() ? std::move(result) : std::string();
    return std::nullopt;
}

// The folder is written only while the log is on, as EncodeConfig does.
std::string ConfigToText(const ConfigData &data)
{
    std::string text(Header);
    text += data.logOn ? "event-log on\n" : "event-log off\n";
    if (data.logOn) {
        text += "log-folder ";
        text += LogFolderText(data.logPath);
        text += '\n';
    }
    text += ColumnHeads;
    for (const ComPortRec &port : data.ports) {
        // The order is the one in which ParsePort takes its words. PortIndex counts from 0, so 3
        // is COM4, and any StopBits but 1 is shown as 2, as EncodeConfig treats it.
        const std::string values[] = {"COM" + Number(port.PortIndex + 1u),
                                      Word(BaudNames, port.BaudIndex),
                                      Number(port.DataBits),
                                      Word(ParityWords, port.Parity),
                                      Number(port.StopBits == 1 ? 1 : 2),
                                      Word(FlowWords, port.FlowControl),
                                      Number(port.TimeoutMs),
                                      Hex(port.TraceModeAddr)};
        std::string line = "port ";
        for (std::size_t i = 0; i < ColumnWidths.size(); ++i) {
            line += values[i];
            // The inner min keeps the unsigned difference from wrapping when a value is wider than
            // its column. "COM4" in 6 gets 2 blanks; "COM256" fills the column and still gets 1,
            // without which two values would join.
            line.append(std::max<std::size_t>(1, ColumnWidths[i] -
                                                     std::min(ColumnWidths[i], values[i].size())),
                        ' ');
        }
        line += values[7];
        // The remark is for the reader: ConfigFromText cuts a port line at "#", so it does not
        // come back as a value.
        if (const std::string unusual = UnusualValues(port); !unusual.empty())
            line += "  # the port dialog does not offer " + unusual;
        text += line + '\n';
    }
    return text;
}

// Lists what the dialog has no choice for, or gives "". Such values can still be stored and
// parsed. Port index 40 with 5 data bits gives "COM41, 5 data bits".
std::string UnusualValues(const ComPortRec &port)
{
    std::string unusual;
    const auto note = [&unusual](const std::string &what) {
        unusual += unusual.empty() ? "" : ", ";
        unusual += what;
    };
    if (port.PortIndex >= PortsTheDialogOffers)
        note("COM" + Number(port.PortIndex + 1u));
    if (port.BaudIndex >= BaudNames.size())
        note("speed code " + Number(port.BaudIndex));
    if (port.DataBits != 7 && port.DataBits != 8)
        note(Number(port.DataBits) + " data bits");
    if (port.Parity >= ParityWords.size())
        note("parity code " + Number(port.Parity));
    if (port.FlowControl >= FlowWords.size())
        note("flow control code " + Number(port.FlowControl));
    return unusual;
}

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimmedEnd(std::string_view text)
{
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimmedStart(std::string_view text)
{
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    return text;
}

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Folds A to Z alone, whatever the locale; other bytes must match exactly.
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Whole, in UTF-8, with no overlong forms, surrogates or values past U+10FFFF.
bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned first = byte(i);
        std::size_t size = 1;
        unsigned value = first;
        if (first < 0x80) {
            ++i;
            continue;
        }
        // As a first byte, 80 to BF is a continuation, C0 and C1 could begin only overlong forms,
        // and F5 and up only values past U+10FFFF; all of these reach the refusal below.
        if (first >= 0xC2 && first <= 0xDF) {
            size = 2;
            value = first & 0x1F;
        } else if (first >= 0xE0 && first <= 0xEF) {
            size = 3;
            value = first & 0x0F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            size = 4;
            value = first & 0x07;
        } else {
            return false;
        }
        if (i + size > text.size())
            return false;
        // Each further byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        for (std::size_t k = 1; k < size; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            value = value << 6 | (byte(i + k) & 0x3F);
        }
        // Two-byte forms need no test here, as a first byte of C2 or more already gives at least
        // 0x80.
        if ((size == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (size == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += size;
    }
    return true;
}

// Decimal digits alone, at most max.
std::optional<unsigned> Decimal(std::string_view text, unsigned max)
{
    unsigned value = 0;
    // Six digits are at most 999999, which fits an unsigned, so from_chars cannot overflow and its
    // result needs no check. Leading zeros count towards the six.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > max)
        return std::nullopt;
    return value;
}

// A name of the table, in any case, or "?" and a code.
template <std::size_t N>
std::optional<std::uint8_t> Code(const std::array<std::string_view, N> &words,
                                 std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (SameWord(words[i], text))
            return static_cast<std::uint8_t>(i);
    }
    // "?1" gives the same code as the table's second name. "?300" is refused, because a stored
    // code is one byte.
    if (text.size() > 1 && text.front() == '?') {
        if (const std::optional<unsigned> code = Decimal(text.substr(1), 255))
            return static_cast<std::uint8_t>(*code);
    }
    return std::nullopt;
}

template <std::size_t N> std::string Listed(const std::array<std::string_view, N> &words)
{
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        // Three words come out as "None, Odd or Even".
        list += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        list += words[i];
    }
    return list;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// One port line's values, after "port"; the problem, if any.
std::optional<std::string> ParsePort(std::string_view values, ComPortRec &port)
{
    std::vector<std::string_view> words;
    // The words are views into the caller's text, split at runs of blanks, so lines need not keep
    // to the columns.
    for (values = TrimmedStart(values); !values.empty(); values = TrimmedStart(values)) {
        std::size_t end = 0;
        while (end < values.size() && !Blank(values[end]))
            ++end;
        words.push_back(values.substr(0, end));
        values.remove_prefix(end);
    }
    if (words.size() != 8)
        return "a port takes 8 values (port, baud, data bits, parity, stop bits, flow control, "
               "time-out in ms, address in hex), not " +
               Number(static_cast<unsigned>(words.size()));

    const std::string_view name = words[0];
    // The size test makes sure that something follows "COM". COM256 becomes index 255, the highest
    // a byte holds; COM0 is refused apart, since subtracting 1 would wrap.
    const std::optional<unsigned> number = name.size() > 3 && SameWord(name.substr(0, 3), "COM")
                                               ? Decimal(name.substr(3), 256)
                                               : std::nullopt;
    if (!number || *number == 0)
        return "port " + Quoted(name) + ": COM1 to COM256 (the port dialog offers COM1 to COM32)";
    // From here port is filled a field at a time, so after a later problem it is half filled and
    // the caller must drop it, as ConfigFromText does.
    port.PortIndex = static_cast<std::uint8_t>(*number - 1);

    const std::optional<std::uint8_t> baud = Code(BaudNames, words[1]);
    if (!baud)
        return "baud " + Quoted(words[1]) + ": " + Listed(BaudNames) + ", or ?N for a stored code";
    port.BaudIndex = *baud;

    const std::optional<unsigned> dataBits = Decimal(words[2], 255);
    if (!dataBits)
        return "data bits " + Quoted(words[2]) + ": 7 or 8 (0 to 255 can be stored)";
    port.DataBits = static_cast<std::uint8_t>(*dataBits);

    const std::optional<std::uint8_t> parity = Code(ParityWords, words[3]);
    if (!parity)
        return "parity " + Quoted(words[3]) + ": " + Listed(ParityWords) +
               ", or ?N for a stored code";
    port.Parity = *parity;

    if (words[4] != "1" && words[4] != "2")
        return "stop bits " + Quoted(words[4]) + ": 1 or 2";
    port.StopBits = words[4] == "1" ? 1 : 2;

    const std::optional<std::uint8_t> flow = Code(FlowWords, words[5]);
    if (!flow)
        return "flow control " + Quoted(words[5]) + ": " + Listed(FlowWords) +
               ", or ?N for a stored code";
    port.FlowControl = *flow;

    const std::optional<unsigned> timeout = Decimal(words[6], 65535);
    if (!timeout)
        return "time-out " + Quoted(words[6]) + ": 0 to 65535 ms";
    port.TimeoutMs = static_cast<std::uint16_t>(*timeout);

    const std::string_view address = words[7];
    unsigned value = 0;
    // One or two digits without a prefix keep the value within 0 to FF, so the conversion below
    // can neither fail nor overflow the byte.
    const bool hex =
        !address.empty() && address.size() <= 2 &&
        std::all_of(address.begin(), address.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        });
    if (!hex)
        return "address " + Quoted(address) +
               ": 0 to FF in hexadecimal, as the port dialog "
               "shows it";
    std::from_chars(address.data(), address.data() + address.size(), value, 16);
    port.TraceModeAddr = static_cast<std::uint8_t>(value);
    return std::nullopt;
}

} // namespace

// Stops at the first problem and gives its line, counted from 1 with blank and comment lines
// included. out is then left as it was.
std::optional<TextProblem> ConfigFromText(std::string_view text, ParsedText &out)
{
    ParsedText parsed;
    // 0 means that the setting has not been seen, as line numbers begin at 1; otherwise it is
    // where the first one stood, for the message about a second.
    std::size_t eventLogLine = 0;
    std::size_t folderLine = 0;
    std::string folderText;

    constexpr std::string_view Bom = "\xEF\xBB\xBF"; // as some Windows editors begin a file
    if (text.substr(0, Bom.size()) == Bom)
        text.remove_prefix(Bom.size());

    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; end + 1 would then pass the end of the text, so it
        // is held to the size.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Checked line by line so that the problem can name its line, and before the folder
        // reaches QString::fromUtf8, which replaces bad bytes instead of failing.
        if (!ValidUtf8(line))
            return TextProblem{number, "not UTF-8 text"};

        line = TrimmedStart(line);
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t keyEnd = 0;
        while (keyEnd < line.size() && !Blank(line[keyEnd]))
            ++keyEnd;
        const std::string_view key = line.substr(0, keyEnd);
        const std::string_view rest = TrimmedStart(line.substr(keyEnd));
        // The folder may hold a "#"; the other lines end at one.
        const std::string_view value = TrimmedEnd(rest.substr(0, rest.find('#')));

        // Keys, and the values on and off, must be in lower case, unlike the names in a port line.
        if (key == "port") {
            // Tested before the line is parsed: with 255 ports stored, another port line is
            // refused whatever it holds, as the file's count is one byte.
            if (parsed.data.ports.size() == MaxPortRecords)
                return TextProblem{number,
                                   "the file holds at most " + Number(MaxPortRecords) + " ports"};
            ComPortRec port;
            if (std::optional<std::string> problem = ParsePort(value, port))
                return TextProblem{number, *problem};
            parsed.data.ports.push_back(port);
        } else if (key == "event-log") {
            if (eventLogLine != 0)
                return TextProblem{number, "event-log again (first on line " +
                                               Number(static_cast<unsigned>(eventLogLine)) + ")"};
            eventLogLine = number;
            if (value == "on" || value == "off")
                parsed.data.logOn = value == "on";
            else
                return TextProblem{number, "event-log " + Quoted(value) + ": on or off"};
        } else if (key == "log-folder") {
            if (folderLine != 0)
                return TextProblem{number, "log-folder again (first on line " +
                                               Number(static_cast<unsigned>(folderLine)) + ")"};
            folderLine = number;
            // Only kept for now, uncut at "#"; whether it is needed is known after the last line.
            folderText = TrimmedEnd(rest);
        } else {
            return TextProblem{number, "unknown setting " + Quoted(key) +
                                           ": event-log, log-folder or port"};
        }
    }

    // Only a log that is on keeps its folder, as the window saves it.
    if (parsed.data.logOn && folderLine != 0) {
        std::string unheld;
        if (std::optional<std::string> problem =
                LogFolderBytes(folderText, parsed.data.logPath, unheld))
            return TextProblem{folderLine, *problem};
        // Not a parse failure: the result is still handed out, with an empty logPath and this note
        // for the caller.
        if (!unheld.empty())
            parsed.unheldFolder =
                TextProblem{folderLine, "the code page has no byte for " + Quoted(unheld)};
    }
    out = std::move(parsed);
    return std::nullopt;
}
