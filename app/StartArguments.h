#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a start: the folder to work in (empty: the current one), or
// an answer to print and the status to exit with before any window opens.
struct StartRequest
{
    QString folder;
    std::optional<int> exitStatus;
    QString output; // for standard output
    QString error;  // for standard error
};

// arguments as QCoreApplication::arguments() gives them, the program's name first.
StartRequest ParseStartArguments(const QStringList &arguments);
