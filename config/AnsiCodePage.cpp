/*
 * Converts text to 8-bit bytes and back through stateless Qt converters, built anew for each call
 * so that no error carries over. Both directions choose the code page by the same platform switch.
 */
#include "AnsiCodePage.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

QStringEncoder AnsiEncoder()
{
#ifdef Q_OS_WIN
    return QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless);
#else
    return QStringEncoder("windows-1251", QStringConverter::Flag::Stateless);
#endif
}

QStringDecoder AnsiDecoder()
{
#ifdef Q_OS_WIN
    return QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
#else
    return QStringDecoder("windows-1251", QStringConverter::Flag::Stateless);
#endif
}

} // namespace

std::optional<std::string> ToAnsi(const QString &text)
{
    QStringEncoder encoder = AnsiEncoder();
    const QByteArray bytes = encoder.encode(text);
    // Checked after encoding, which sets the error flag; an invalid encoder means Qt has no such
    // converter.
    if (!encoder.isValid() || encoder.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

QString FromAnsi(std::string_view bytes)
{
    QStringDecoder decoder = AnsiDecoder();
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
