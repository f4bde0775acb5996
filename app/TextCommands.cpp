#include "TextCommands.h"

#include "AnsiCodePage.h"
#include "ConfigSave.h"
#include "ConfigText.h"
#include "FileSystem.h"

#include <string>
#include <vector>

namespace {

constexpr int RefusedStatus = 1;
// A text far longer than that of the largest file (its folder all escapes) is none.
constexpr std::size_t MaxTextBytes = std::size_t(4) << 20;

// One line on a terminal: a control character that came from a name or a text (a NUL, an
// escape sequence, a line break) is written as the text form writes it, never sent as it is.
QString Line(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return QStringLiteral("KorvaneConfig: %1\n").arg(shown);
}

StartRequest Refused(const QString &text)
{
    return {-1, RefusedStatus, {}, Line(text)};
}

StartRequest Refused(const QStringList &lines)
{
    StartRequest answer{-1, RefusedStatus, {}, {}};
    for (const QString &line : lines)
        answer.error += Line(line);
    return answer;
}

// A failure as the window's box shows it, with its full stop.
QString Shown(const IoError &error)
{
    QString text = QString::fromStdString(error.text);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The file that the command's name stands for, read as Read reads it: a folder's
// Korvane_Q35.cfg, or the file itself, whatever it is called. Gives the name for messages, or
// the answer when it could not be read.
std::optional<StartRequest> ReadNamed(const StartRequest &request, char *argv[], std::size_t limit,
                                      std::string &bytes, QString &shown)
{
    QByteArray name = ConfigFileName;
    shown = QLatin1String(ConfigFileName);
    if (request.nameIndex > 0) {
        const QByteArray argument = NativeArgument(request.nameIndex, argv);
        shown = DisplayName(argument);
        if (IsFolder(argument)) {
            StartRequest entered = EnterStartFolder(argument);
            if (entered.exitStatus)
                return entered;
            if (!shown.endsWith(QLatin1Char('/')) && !shown.endsWith(QLatin1Char('\\')))
                shown += QLatin1Char('/');
            shown += QLatin1String(ConfigFileName);
        } else {
            name = argument;
        }
    }
    if (const std::optional<IoError> error =
            ReadWholeFile(name.constData(), limit, bytes, SystemFileOps()))
        return Refused(shown + QStringLiteral(": ") + Shown(*error));
    return std::nullopt;
}

StartRequest Print(const StartRequest &request, char *argv[])
{
    std::string bytes;
    QString shown;
    if (std::optional<StartRequest> failed =
            ReadNamed(request, argv, MaxConfigFileSize, bytes, shown))
        return *failed;
    ConfigData data;
    if (const std::optional<IoError> error = DecodeConfig(bytes, data))
        return Refused(shown + QStringLiteral(": ") + Shown(*error));
    return {-1, 0, Utf8(ConfigToText(data)), {}};
}

QString PortName(std::size_t i, const ComPortRec &port)
{
    return QStringLiteral("port %1 (COM%2)").arg(i + 1).arg(port.PortIndex + 1);
}

// What keeps a file that the reader takes from being one that Save writes as it is.
QStringList Findings(std::string_view bytes, const ConfigData &data)
{
    QStringList found;
    const auto flag = static_cast<unsigned char>(bytes[0]);
    if (flag > 1)
        found << QStringLiteral("the log flag is %1, which Read takes as off and Save writes as 0")
                     .arg(flag);
    if (data.logOn && ToAnsi(FromAnsi(data.logPath)) != data.logPath)
        found << QStringLiteral("the log folder holds bytes that the code page gives no "
                                "character, which the window cannot keep (--print writes them "
                                "as <XX>): %1")
                     .arg(Utf8(LogFolderText(data.logPath)).left(200));
    if (const std::optional<TextKey> refusal = SaveRefusal(data))
        found << QStringLiteral("Save refuses it: %1").arg(Utf8(Text(*refusal)));

    const std::size_t records = data.logOn ? 4 + data.logPath.size() : 2;
    for (std::size_t i = 0; i < data.ports.size(); ++i) {
        const ComPortRec &port = data.ports[i];
        if (const std::string unusual = UnusualValues(port); !unusual.empty())
            found << PortName(i, port) + QStringLiteral(": the port dialog does not offer ") +
                         Utf8(unusual);
        const auto stopCode = static_cast<unsigned char>(bytes[records + 9 * i + 4]);
        if (stopCode != 0 && stopCode != 2)
            found << PortName(i, port) +
                         QStringLiteral(": stop-bit code %1, which Read takes as two stop bits "
                                        "and Save writes as 2")
                             .arg(stopCode);
    }
    const std::size_t size = records + 9 * data.ports.size();
    if (bytes.size() > size) {
        const std::size_t after = bytes.size() - size;
        QString count = QString::number(after);
        if (bytes.size() > MaxConfigFileSize) // only one byte past the largest file was read
            count = QStringLiteral("more than %1").arg(after - 1);
        found << QStringLiteral("%1 %2 after the last record, which Save does not keep")
                     .arg(count, after == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    }
    if (found.isEmpty() && EncodeConfig(data) != std::string(bytes))
        found << QStringLiteral("Save would not write these bytes");
    return found;
}

StartRequest Check(const StartRequest &request, char *argv[])
{
    std::string bytes;
    QString shown;
    // One byte more than the largest file, to see bytes after it.
    if (std::optional<StartRequest> failed =
            ReadNamed(request, argv, MaxConfigFileSize + 1, bytes, shown))
        return *failed;
    ConfigData data;
    if (const std::optional<IoError> error = DecodeConfig(bytes, data))
        return Refused(shown + QStringLiteral(": ") + Shown(*error));
    QStringList found = Findings(bytes, data);
    if (found.isEmpty())
        return {-1, 0, {}, {}};
    for (QString &line : found)
        line = shown + QStringLiteral(": ") + line;
    return Refused(found);
}

StartRequest FromText(const StartRequest &request, char *argv[])
{
    const QByteArray argument = NativeArgument(request.textIndex, argv).mid(request.textSkip);
    const bool standardInput = argument == "-";
    const QString shown = standardInput ? QStringLiteral("standard input") : DisplayName(argument);
    QByteArray text;
    const int error = standardInput ? ReadStandardInput(MaxTextBytes, text)
                                    : ReadNamedFile(argument, MaxTextBytes, text);
    if (error != 0)
        return Refused(shown + QStringLiteral(": ") + qt_error_string(error));
    if (static_cast<std::size_t>(text.size()) > MaxTextBytes)
        return Refused(shown + QStringLiteral(": too long for the text of a configuration"));

    ParsedText parsed;
    if (const std::optional<TextProblem> problem =
            ConfigFromText(std::string_view(text.constData(), text.size()), parsed))
        return Refused(
            QStringLiteral("%1:%2: %3").arg(shown).arg(problem->line).arg(Utf8(problem->what)));

    // The text is read before the folder is entered, where a relative name would miss it.
    if (request.nameIndex > 0) {
        const QByteArray folder = NativeArgument(request.nameIndex, argv);
        // The window takes a file for its folder; here that would replace the Korvane_Q35.cfg
        // beside a file that a script meant to make (out/station7.cfg).
        StartRequest entered = EnterStartFolder(folder, true);
        if (entered.exitStatus)
            return entered;
    }
    const SaveOutcome outcome = SaveConfig(parsed.data);
    if (outcome.refusal) {
        QString message = Utf8(Text(*outcome.refusal));
        if (*outcome.refusal == sBadLogPath && parsed.unheldFolder)
            message += QStringLiteral(" (%1:%2: %3)")
                           .arg(shown)
                           .arg(parsed.unheldFolder->line)
                           .arg(Utf8(parsed.unheldFolder->what));
        return Refused(message);
    }
    if (outcome.failure)
        return Refused(QLatin1String(ConfigFileName) + QStringLiteral(": ") +
                       Shown(*outcome.failure));
    return {-1, 0, {}, {}};
}

} // namespace

StartRequest RunTextCommand(const StartRequest &request, char *argv[])
{
    switch (request.command) {
    case TextCommand::Print:
        return Print(request, argv);
    case TextCommand::Check:
        return Check(request, argv);
    case TextCommand::FromText:
        return FromText(request, argv);
    case TextCommand::None:
        break;
    }
    return {};
}
