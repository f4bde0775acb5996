#include "StartArguments.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

class TestStartArguments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName("KorvaneConfig");
        QCoreApplication::setApplicationVersion("1.0.4");
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder"); // relative to the scratch folder; "" for none
        QTest::addColumn<int>("status");     // -1: the program goes on
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << "" << -1 << ""
                              << "";
        QTest::newRow("a folder") << QStringList{"driver"} << "driver" << -1 << ""
                                  << "";
        QTest::newRow("a folder, absolute") << QStringList{"@/driver"} << "driver" << -1 << ""
                                            << "";
        QTest::newRow("the file itself")
            << QStringList{"driver/Korvane_Q35.cfg"} << "driver" << -1 << ""
            << "";
        QTest::newRow("a file of another name")
            << QStringList{"driver/notes.txt"} << "driver" << -1 << ""
            << "";
        QTest::newRow("missing") << QStringList{"nowhere"} << "" << 2 << ""
                                 << "KorvaneConfig: nowhere: no such folder or file\n";
        QTest::newRow("two names") << QStringList{"driver", "driver"} << "" << 2 << ""
                                   << "KorvaneConfig: one folder or file at most, not 2\n";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "" << 2 << ""
                                        << "KorvaneConfig: Unknown option 'bogus'.\n";
        QTest::newRow("version") << QStringList{"--version"} << "" << 0 << "KorvaneConfig 1.0.4\n"
                                 << "";
#ifndef Q_OS_WIN // Windows has no FIFO in a folder
        QTest::newRow("neither folder nor file")
            << QStringList{"driver/pipe"} << "" << 2 << ""
            << "KorvaneConfig: driver/pipe: neither a folder nor a file\n";
#endif
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, error);
        ScratchFolder scratch;
        QVERIFY(QDir().mkdir("driver"));
        WriteFile("driver/Korvane_Q35.cfg", "");
        WriteFile("driver/notes.txt", "");
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo("driver/pipe", 0644), 0);
#endif
        arguments.replaceInStrings("@", scratch.path());
        const StartRequest request = ParseStartArguments(QStringList{"KorvaneConfig"} + arguments);
        QCOMPARE(request.folder, folder.isEmpty() ? QString() : scratch.path() + "/" + folder);
        QCOMPARE(request.exitStatus.value_or(-1), status);
        QCOMPARE(request.output, output);
        QCOMPARE(request.error, error);
    }

    void help()
    {
        const StartRequest request = ParseStartArguments({"KorvaneConfig", "--help"});
        QCOMPARE(request.exitStatus, std::optional<int>(0));
        QVERIFY2(request.output.contains("[FOLDER | FILE]"), qPrintable(request.output));
        QVERIFY(request.output.contains("--version"));
        QVERIFY(!request.output.contains("--help-all")); // Qt's own options are not taken
        QVERIFY(request.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartArguments)
#include "tst_startarguments.moc"
