#include "StartArguments.h"

#include "ConfigFile.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QList>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

// A name that cannot be worked with: the start ends here.
constexpr int RefusedStatus = 2;
// The start could not do what it was asked: its answer did not arrive, or there is no display.
constexpr int FailedStatus = 1;

StartRequest Refuse(const QString &message)
{
    return {-1, RefusedStatus, {}, QStringLiteral("KorvaneConfig: %1\n").arg(message)};
}

// The options that QGuiApplication and QApplication take out of the arguments themselves,
// with one dash or two. Those with a value first.
constexpr const char *QtValueOptions[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowicon",
    "icon",
    "qwindowtitle",
    "title",
    "session",
    "display",
    "name",
    "style",
    "stylesheet",
};
constexpr const char *QtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                         "dograb",  "sync",        "testability"};

// Qt's help with the program's own name in place of the path it was started by, and a line for
// each of its uses.
QString HelpText(const QString &qtHelp)
{
    const qsizetype firstLineEnd = qtHelp.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: KorvaneConfig [options] [FOLDER | FILE]\n"
                          "       KorvaneConfig --print [FILE | FOLDER]\n"
                          "       KorvaneConfig --from-text TEXT [FOLDER]\n"
                          "       KorvaneConfig --check [FILE | FOLDER]") +
           qtHelp.mid(firstLineEnd);
}

} // namespace

StartRequest ParseStartArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are words after one dash, not bundles of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Declares the COM ports of the Korvane_Q35 driver and saves them into\n"
                       "%1 in the folder it works in. --print, --from-text and --check\n"
                       "need no display.")
            .arg(QLatin1String(ConfigFileName)));
    // Not addHelpOption(): its --help-all lists Qt's own options, which are not described here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption documents(
        QStringLiteral("documents"),
        QStringLiteral("Works in the user's Documents folder, wherever it is kept."));
    parser.addOption(documents);
    const QCommandLineOption print(
        QStringLiteral("print"),
        QStringLiteral("Writes the file's settings as text: FILE itself, or the %1 of FOLDER "
                       "(of the current folder if none).")
            .arg(QLatin1String(ConfigFileName)));
    parser.addOption(print);
    const QCommandLineOption fromText(
        QStringLiteral("from-text"),
        QStringLiteral("Saves %1 in FOLDER (the current one if none) from the settings in TEXT "
                       "(- for standard input), as the window's Save does.")
            .arg(QLatin1String(ConfigFileName)),
        QStringLiteral("TEXT"));
    parser.addOption(fromText);
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Ends with status 0 when the file is one that Save would write as it is, "
                       "with values the port dialog offers; otherwise says why, with status 1."));
    parser.addOption(check);
    for (const char *name : QtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : QtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(
        QStringLiteral("FOLDER|FILE"),
        QStringLiteral("The folder to work in, or a file in it; the current folder if none."),
        QStringLiteral("[FOLDER | FILE]"));

    // Names go to the parser as their positions, so that a name is taken from the system's
    // own argument, whose bytes the decoded text may have lost. What starts with a dash is an
    // option, up to a "--"; the text after "--from-text=" is a name too.
    QStringList tagged = arguments;
    bool optionsEnded = false;
    int textSkip = 0;
    for (int i = 1; i < tagged.size(); ++i) {
        const QString &argument = tagged[i];
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == "-") {
            tagged[i] = QString::number(i);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (equals > 0 && argument.left(equals).endsWith(QLatin1String("-from-text"))) {
            textSkip = int(equals + 1);
            tagged[i] = argument.left(equals + 1) + QString::number(i);
        }
    }

    if (!parser.parse(tagged))
        return Refuse(parser.errorText());
    if (parser.isSet(help))
        return {-1, 0, HelpText(parser.helpText()), {}};
    if (parser.isSet(version))
        return {-1, 0, QStringLiteral("KorvaneConfig " KORVANE_VERSION "\n"), {}};

    const QStringList names = parser.positionalArguments();
    StartRequest request;
    int uses = 0;
    for (const auto &[option, command] :
         {std::pair{&print, TextCommand::Print}, std::pair{&fromText, TextCommand::FromText},
          std::pair{&check, TextCommand::Check}}) {
        if (parser.isSet(*option)) {
            request.command = command;
            ++uses;
        }
    }
    if (parser.isSet(documents)) {
        if (uses > 0)
            return Refuse(QStringLiteral("--documents works in the window only"));
        if (!names.isEmpty())
            return Refuse(QStringLiteral("--documents or a folder or file, not both"));
        request.documents = true;
        return request;
    }
    if (uses > 1)
        return Refuse(QStringLiteral("one of --print, --from-text and --check at a time"));
    if (request.command == TextCommand::FromText) {
        const QStringList texts = parser.values(fromText);
        bool tag = false;
        request.textIndex = texts.size() == 1 ? texts.first().toInt(&tag) : -1;
        // Only a name in an argument of its own or after "=" is a tag; "--from-text --check"
        // gave the option's name as the text.
        if (texts.size() > 1)
            return Refuse(QStringLiteral("one --from-text at a time"));
        if (!tag || request.textIndex <= 0 || request.textIndex >= arguments.size() ||
            !(tagged[request.textIndex] == texts.first() ||
              tagged[request.textIndex].endsWith(QLatin1Char('=') + texts.first())))
            return Refuse(QStringLiteral("--from-text needs a text: a file, or - for standard "
                                         "input"));
        request.textSkip = tagged[request.textIndex] == texts.first() ? 0 : textSkip;
    }
    if (names.size() > 1)
        return Refuse(QStringLiteral("one folder or file at most, not %1").arg(names.size()));
    if (!names.isEmpty())
        request.nameIndex = names.first().toInt();
    return request;
}

StartRequest EnterStartFolder(const QByteArray &name, bool folderOnly)
{
    const QString shown = DisplayName(name);
    switch (EnterFolderOf(name, folderOnly)) {
    case FolderEntry::Entered:
        return {};
    case FolderEntry::Missing:
        return Refuse(QStringLiteral("%1: no such folder or file").arg(shown));
    case FolderEntry::NeitherFolderNorFile:
        return Refuse(QStringLiteral("%1: neither a folder nor a file").arg(shown));
    case FolderEntry::NotAFolder:
        return Refuse(QStringLiteral("%1: not a folder").arg(shown));
    case FolderEntry::TooLong:
        return Refuse(QStringLiteral("%1: a name longer than the system takes").arg(shown));
    case FolderEntry::Denied:
        break;
    }
    return Refuse(QStringLiteral("%1: the folder cannot be entered").arg(shown));
}

int ShowStartAnswer(const StartRequest &request, AnswerBox box)
{
    const int status = request.exitStatus.value_or(0);
    const int error = WriteStartAnswer(request, box);
    if (error == 0)
        return status;
    // An answer that did not arrive must not pass for one, as "--version > file" on a full
    // disk would.
    const QString reason =
        QStringLiteral("KorvaneConfig: write error: %1\n").arg(qt_error_string(error));
    WriteStartAnswer({-1, FailedStatus, {}, reason}, box);
    return status != 0 ? status : FailedStatus;
}

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};
// Qt's threads (the X connection's reader) may say something while the display opens.
std::mutex heldLock;
bool holding = false;
QList<HeldMessage> heldMessages;
QtMessageHandler handlerBefore = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Qt's last word when no platform could be opened, which it follows with abort().
    if (type == QtFatalMsg) {
        const StartRequest noDisplay{
            -1, FailedStatus, {}, QStringLiteral("KorvaneConfig: no display could be opened\n")};
        // Never a box of its own: where there is nowhere to write, Qt 5 on Windows has just
        // shown its reasons in one.
        std::_Exit(ShowStartAnswer(noDisplay, [](const QString &, bool) {}));
    }
    std::unique_lock lock(heldLock);
    // Qt looks in the runtime folder for a sandbox's mark while it opens the display, and says
    // when the session names no such folder, as it names none for root. The program needs
    // none: there is nothing to tell. A named folder that Qt cannot use is still told.
    if (holding && type == QtWarningMsg &&
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set,")))
        return;
    if (holding) {
        heldMessages.append(
            {type, context.file, context.line, context.function, context.category, text});
        return;
    }
    lock.unlock(); // released meanwhile
    handlerBefore(type, context, text);
}

} // namespace

void HoldDisplayMessages()
{
    const std::lock_guard lock(heldLock);
    holding = true;
    handlerBefore = qInstallMessageHandler(HoldMessage);
}

void ReleaseDisplayMessages()
{
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(heldLock);
        holding = false;
        qInstallMessageHandler(handlerBefore);
        held.swap(heldMessages);
    }
    // A name Qt gave as none stays none.
    const auto name = [](const QByteArray &bytes) {
        return bytes.isNull() ? nullptr : bytes.data();
    };
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(name(message.file), message.line, name(message.function),
                                         name(message.category));
        handlerBefore(message.type, context, message.text);
    }
}

StartRequest EnterDocumentsFolder()
{
    QString why;
    const QByteArray folder = DocumentsFolder(why);
    if (folder.isEmpty())
        return Refuse(QStringLiteral("the Documents folder is not known: %1").arg(why));
    return EnterStartFolder(folder, true);
}
