#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The 8-bit code page of the log path in the file: the system ANSI code page on Windows,
// elsewhere Windows-1251, the Cyrillic ANSI code page of the systems the driver runs on.

// The path's bytes, or nothing when a character has no byte in the code page.
std::optional<std::string> ToAnsi(const QString &text);
QString FromAnsi(std::string_view bytes);
