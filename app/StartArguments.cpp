#include "StartArguments.h"

#include "ConfigFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// A name that cannot be worked with: the start ends here.
constexpr int RefusedStatus = 2;

StartRequest Refuse(const QString &message)
{
    return {{}, RefusedStatus, {}, QStringLiteral("KorvaneConfig: %1\n").arg(message)};
}

StartRequest WorkIn(const QString &folder)
{
    return {folder, std::nullopt, {}, {}};
}

} // namespace

StartRequest ParseStartArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Declares the COM ports of the Korvane_Q35 driver and saves them into %1 "
                       "in the folder it works in.")
            .arg(QLatin1String(ConfigFileName)));
    // Not addHelpOption(): its --help-all lists Qt's own options, which are not taken here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FOLDER|FILE"),
        QStringLiteral("The folder to work in, or a file in it; the current folder if none."),
        QStringLiteral("[FOLDER | FILE]"));

    if (!parser.parse(arguments))
        return Refuse(parser.errorText());
    if (parser.isSet(help))
        return {{}, 0, parser.helpText(), {}};
    if (parser.isSet(version)) {
        return {{},
                0,
                QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion()),
                {}};
    }

    const QStringList names = parser.positionalArguments();
    if (names.isEmpty())
        return WorkIn({});
    if (names.size() > 1)
        return Refuse(QStringLiteral("one folder or file at most, not %1").arg(names.size()));
    const QFileInfo name(names.first());
    if (!name.exists())
        return Refuse(QStringLiteral("%1: no such folder or file").arg(names.first()));
    if (name.isDir())
        return WorkIn(name.absoluteFilePath());
    if (name.isFile()) // whatever it is called, the program works on its folder's file
        return WorkIn(name.absolutePath());
    return Refuse(QStringLiteral("%1: neither a folder nor a file").arg(names.first()));
}
