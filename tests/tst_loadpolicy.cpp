// Windows only: where DLLs loaded at run time come from.
#include "LoadPolicy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

class TestLoadPolicy : public QObject
{
    Q_OBJECT

private slots:
    // A DLL of the name asked for, in the current folder or on PATH, loads before and not
    // after; the system's own still load.
    void plantedLibrariesStayOut()
    {
        QVERIFY2(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"),
                 "this system lacks SetDefaultDllDirectories: nothing to show here");
        QTemporaryDir current;
        QTemporaryDir onPath;
        QVERIFY(current.isValid() && onPath.isValid());
        QVERIFY(QFile::copy(QStringLiteral(KORVANE_PLANTED_LIBRARY),
                            current.filePath("korvane_planted.dll")));
        QVERIFY(QFile::copy(QStringLiteral(KORVANE_PLANTED_LIBRARY),
                            onPath.filePath("korvane_second.dll")));
        const QString path = qEnvironmentVariable("PATH");
        qputenv("PATH", (QDir::toNativeSeparators(onPath.path()) + ';' + path).toLocal8Bit());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));

        // The names load while nothing restricts the search, so a refusal below means it.
        for (const wchar_t *name : {L"korvane_planted.dll", L"korvane_second.dll"}) {
            const HMODULE module = LoadLibraryW(name);
            QVERIFY2(module, qPrintable(QString::fromWCharArray(name)));
            FreeLibrary(module);
        }

        RestrictLibraryLoading();
        for (const wchar_t *name : {L"korvane_planted.dll", L"korvane_second.dll"}) {
            const HMODULE module = LoadLibraryW(name);
            if (module)
                FreeLibrary(module);
            QVERIFY2(!module, qPrintable(QString::fromWCharArray(name) + " loaded"));
        }
        const HMODULE system = LoadLibraryW(L"version.dll");
        QVERIFY(system);
        FreeLibrary(system);

        QVERIFY(QDir::setCurrent(before));
        qputenv("PATH", path.toLocal8Bit());
    }
};

QTEST_APPLESS_MAIN(TestLoadPolicy)
#include "tst_loadpolicy.moc"
