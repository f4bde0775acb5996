#include "AnsiCodePage.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

// Away from Windows there is no system ANSI code page to ask: the file is for a driver on a
// Cyrillic Windows system, so its code page is used.
std::optional<std::string> ToAnsi(const QString &text)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (!encoder.isValid() || encoder.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

QString FromAnsi(std::string_view bytes)
{
    QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
