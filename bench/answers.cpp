// Each command of the main window timed as the user meets it: from the click on its button to
// the moment its answer (a message box, or the port dialog) has been painted and handed to the
// screen. Runs on whatever platform Qt is given (xcb on Xvfb in scripts/bench.sh; the Windows
// build under Wine). Prints the median and the slowest of many interleaved rounds, then the
// peak memory after one Read of a short and of the longest file, each in starts of its own.
//   answers [ROUNDS]          all of it
//   answers --peak short|longest   one start: one Read, then its peak memory in KiB
#include "ConfigFile.h"
#include "MUnit.h"

#include "LargestConfig.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first
#include <psapi.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

void Click(QPushButton *button);

// Stops the clock when a window other than the main one has been painted: the widgets paint
// and flush a window while handling its expose event or its update request.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    QWidget *mainWindow = nullptr;
    QElapsedTimer clock;
    qint64 answeredNs = -1;
    // Set, the port dialog is left with its OK button rather than closed, and the clock runs
    // from that press to the main window's next paint.
    bool pressOk = false;
    QElapsedTimer okClock;
    qint64 listPaintedNs = -1;
    // The area of the main window's controls painted since okClock started, and their paints.
    qint64 paintedPixels = 0;
    int paints = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && okClock.isValid() && listPaintedNs < 0) {
            auto *widget = qobject_cast<QWidget *>(receiver);
            if (widget && widget->window() == mainWindow) {
                for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                    paintedPixels += qint64(rect.width()) * rect.height();
                ++paints;
            }
        }
        const bool handled = QApplication::notify(receiver, event);
        const bool flushed = type == QEvent::Expose || type == QEvent::UpdateRequest;
        if (flushed && okClock.isValid() && listPaintedNs < 0 &&
            (receiver == mainWindow || receiver == mainWindow->windowHandle()))
            listPaintedNs = okClock.nsecsElapsed();
        if (answeredNs < 0 && clock.isValid() && flushed) {
            if (QWidget *answer = AnswerPainted(receiver)) {
                answeredNs = clock.nsecsElapsed();
                // Left from the event loop it waits in, as the user would.
                QTimer::singleShot(0, answer, [this, answer] {
                    auto *ok = answer->findChild<QPushButton *>(QStringLiteral("OkBut"));
                    if (!pressOk || !ok) {
                        answer->close();
                        return;
                    }
                    okClock.start();
                    Click(ok);
                });
            }
        }
        return handled;
    }

private:
    QWidget *AnswerPainted(QObject *receiver) const
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window == mainWindow || !window->isVisible() || !window->windowHandle())
                continue;
            if ((receiver == window || receiver == window->windowHandle()) &&
                window->windowHandle()->isExposed())
                return window;
        }
        return nullptr;
    }
};

// Lets the event loop run for ms milliseconds.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A left click in the middle of the button, as the window system hands one over; returns
// once the command has finished.
void Click(QPushButton *button)
{
    const QPoint centre = button->rect().center();
    const QPoint global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
}

TimingApplication *App()
{
    return static_cast<TimingApplication *>(QCoreApplication::instance());
}

ConfigData ShortConfig()
{
    ConfigData data;
    data.logOn = true;
    data.logPath = "C:\\Logs";
    data.ports = {ComPortRec{}, ComPortRec{1, 7, 0, 8, 1, 0, 500, 3}};
    return data;
}

// A path of the kind a station has: a few nested folders with Cyrillic names.
ConfigData RealisticLongConfig()
{
    ConfigData data = ShortConfig();
    data.logPath = "D:\\SCADA";
    for (int i = 0; i < 12; ++i)
        data.logPath += "\\\xCF\xEE\xE4\xF1\xF2\xE0\xED\xF6\xE8\xFF_Unit" + std::to_string(i);
    return data;
}

void Write(const ConfigData &data)
{
    if (WriteConfigFile(data)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        std::exit(1);
    }
}

QPushButton *Button(TForm1 &form, const char *name)
{
    auto *button = form.findChild<QPushButton *>(QLatin1String(name));
    if (!button)
        std::exit(1);
    return button;
}

// Milliseconds from the click on the button to the painted answer.
double TimeClick(QPushButton *button)
{
    App()->answeredNs = -1;
    App()->clock.start();
    // Should the painted answer never be seen, the window it waits in is closed all the same.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    watchdog.start(10000);
    Click(button);
    App()->clock.invalidate();
    if (App()->answeredNs < 0) {
        std::fprintf(stderr, "%s showed no answer\n", qPrintable(button->objectName()));
        std::exit(1);
    }
    return App()->answeredNs / 1e6;
}

// Milliseconds from OK in the port dialog, opened by Add, to the main window's next paint,
// which shows the new line; the area of its controls painted meanwhile goes to pixels.
double TimeOk(QPushButton *add, qint64 &pixels, int &paints)
{
    App()->pressOk = true;
    App()->listPaintedNs = -1;
    App()->paintedPixels = 0;
    App()->paints = 0;
    TimeClick(add);
    QElapsedTimer waited;
    waited.start();
    while (App()->listPaintedNs < 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    App()->pressOk = false;
    App()->okClock.invalidate();
    if (App()->listPaintedNs < 0) {
        std::fprintf(stderr, "the main window was not painted after OK\n");
        std::exit(1);
    }
    pixels = App()->paintedPixels;
    paints = App()->paints;
    return App()->listPaintedNs / 1e6;
}

struct Command
{
    const char *name;
    std::function<void()> prepare; // the state before the click, not timed
    const char *button;
};

std::vector<Command> Commands(TForm1 &form)
{
    const auto readFile = [](const ConfigData &data) { return [data] { Write(data); }; };
    const auto loaded = [&form](const ConfigData &data) {
        return [&form, data] {
            Write(data);
            // The window holds what was read, without the answer's box.
            ComPorts = data.ports;
            ComCount = static_cast<std::uint8_t>(ComPorts.size());
            form.RefreshCOMList();
        };
    };
    return {
        {"Read, short file", readFile(ShortConfig()), "ReadBut"},
        {"Read, realistic long path", readFile(RealisticLongConfig()), "ReadBut"},
        {"Read, longest file (65,535-byte path)", readFile(LargestConfig()), "ReadBut"},
        {"Read, no file", [] { QFile::remove(QLatin1String(ConfigFileName)); }, "ReadBut"},
        {"Save, short file", loaded(ShortConfig()), "SaveBut"},
        {"Save, no ports (refused)", loaded(ConfigData{}), "SaveBut"},
        {"Clear", [] {}, "ClearBut"},
        {"Add (the port dialog)", loaded(ShortConfig()), "AddBut0"},
    };
}

// Takes the window to the state of a file read, its own answer included but not timed.
void ReadQuietly(TForm1 &form)
{
    App()->answeredNs = -1;
    App()->clock.start();
    Click(Button(form, "ReadBut"));
    App()->clock.invalidate();
}

// The process's peak resident memory so far, in KiB.
long PeakKib()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters = {};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return long(counters.PeakWorkingSetSize / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
#endif
}

// The peak of a start of this program that Reads the file named, in MiB.
double PeakMib(const QString &file)
{
    QProcess run;
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), file});
    if (!run.waitForFinished(60000) || run.exitCode() != 0) {
        std::fprintf(stderr, "the start that reads the %s file failed\n", qPrintable(file));
        std::exit(1);
    }
    return run.readAllStandardOutput().trimmed().toDouble() / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    TimingApplication app(argc, argv);
    QTemporaryDir scratch; // Save and Read work in the current folder
    QDir::setCurrent(scratch.path());
    TForm1 form;
    app.mainWindow = &form;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Wait(100);
    std::vector<Command> commands = Commands(form);

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--peak")) {
        const std::map<QString, ConfigData> files = {{QStringLiteral("short"), ShortConfig()},
                                                     {QStringLiteral("longest"), LargestConfig()}};
        const auto file = files.find(arguments[2]);
        if (file == files.end())
            return 2;
        Write(file->second);
        Wait(200); // the window settled, as a user would find it
        ReadQuietly(form);
        Wait(200);
        std::printf("%ld\n", PeakKib());
        return 0;
    }

    if (arguments.size() == 2 && arguments[1] == QLatin1String("--first-add")) {
        // The first Add after start beside the median of the next five of the same start.
        const Command add = commands.back();
        std::vector<double> adds;
        for (int i = 0; i < 6; ++i) {
            add.prepare();
            Wait(20);
            adds.push_back(TimeClick(Button(form, add.button)));
        }
        std::sort(adds.begin() + 1, adds.end());
        // With a point whatever the locale: Qt takes the user's locale on Linux, where a
        // decimal comma made the figures read back as nought.
        std::printf("%s %s\n", QByteArray::number(adds[0], 'f', 2).constData(),
                    QByteArray::number(adds[3], 'f', 2).constData());
        return 0;
    }

    const int rounds = arguments.size() > 1 ? arguments[1].toInt() : 21;
    // The first Add after start, on its own: the port dialog is shown for the first time.
    Commands(form).back().prepare();
    Wait(20);
    const double firstAdd = TimeClick(Button(form, "AddBut0"));
    std::vector<std::vector<double>> times(commands.size());
    std::vector<double> okTimes;
    std::vector<double> okPixels;
    std::vector<double> okPaints;
    for (int round = -1; round < rounds; ++round) { // round -1 warms every path once
        for (std::size_t i = 0; i < commands.size(); ++i) {
            commands[i].prepare();
            Wait(20); // the window repainted after the preparation
            const double ms = TimeClick(Button(form, commands[i].button));
            if (round >= 0)
                times[i].push_back(ms);
        }
        commands.back().prepare();
        Wait(20);
        qint64 pixels = 0;
        int paints = 0;
        const double ms = TimeOk(Button(form, "AddBut0"), pixels, paints);
        if (round >= 0) {
            okTimes.push_back(ms);
            okPixels.push_back(double(pixels));
            okPaints.push_back(paints);
        }
    }
    std::printf("answers, click to painted answer, median and slowest of %d rounds:\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        std::printf("  %-40s %6.1f ms %6.1f ms\n", commands[i].name, times[i][times[i].size() / 2],
                    times[i].back());
    }
    std::sort(okTimes.begin(), okTimes.end());
    std::printf("  %-40s %6.1f ms %6.1f ms\n", "OK in the port dialog, to the list",
                okTimes[okTimes.size() / 2], okTimes.back());
    std::sort(okPixels.begin(), okPixels.end());
    std::sort(okPaints.begin(), okPaints.end());
    std::printf("  (after OK the controls painted %.0f pixels in %.0f paints, medians; the window "
                "has %d)\n",
                okPixels[okPixels.size() / 2], okPaints[okPaints.size() / 2],
                form.width() * form.height());
    std::printf("  %-40s %6.1f ms (one start)\n", "Add, the first after start", firstAdd);
    std::fflush(stdout);
#ifdef Q_OS_WIN
    return 0; // under Wine a second start of this program waits for the first to end
#endif
    // Started in turns, so that the machine's load of the moment weighs on both alike.
    const int starts = 9;
    std::vector<double> shortPeaks, longestPeaks;
    for (int i = 0; i < starts; ++i) {
        shortPeaks.push_back(PeakMib(QStringLiteral("short")));
        longestPeaks.push_back(PeakMib(QStringLiteral("longest")));
    }
    std::sort(shortPeaks.begin(), shortPeaks.end());
    std::sort(longestPeaks.begin(), longestPeaks.end());
    const double shortPeak = shortPeaks[starts / 2];
    const double longestPeak = longestPeaks[starts / 2];
    std::printf("peak memory after one Read, median of %d starts each:\n", starts);
    std::printf("  %-40s %6.1f MiB\n  %-40s %6.1f MiB (%+.1f MiB)\n", "short file", shortPeak,
                "longest file", longestPeak, longestPeak - shortPeak);
    std::vector<double> firsts, laters;
    for (int i = 0; i < starts; ++i) {
        QProcess run;
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-add")});
        if (!run.waitForFinished(60000) || run.exitCode() != 0) {
            std::fprintf(stderr, "the start that times the first Add failed\n");
            return 1;
        }
        const QList<QByteArray> times = run.readAllStandardOutput().trimmed().split(' ');
        firsts.push_back(times.value(0).toDouble());
        laters.push_back(times.value(1).toDouble());
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(laters.begin(), laters.end());
    std::printf("the first Add after start, median of %d starts:\n  %-40s %6.1f ms\n"
                "  %-40s %6.1f ms\n",
                starts, "the first", firsts[starts / 2],
                "the next five of those starts, their median", laters[starts / 2]);
    return 0;
}
