#pragma once

#include "ConfigFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The file's settings as text, for people and for diff: UTF-8, one line per setting in a fixed
// order, values as the window and the port dialog show them. For example:
//
//   event-log on
//   log-folder C:\TraceMode\Log
//   #    port  baud    data  parity  stop  flow     time-out  address
//   port COM1  9600    8     None    1     None     200       0
//   port COM3  115200  7     Even    2     RTS,DTR  1000      FF
//
// Lines that begin with "#" are comments, and so is what follows a "#" on the other lines but
// the folder's, which may hold one. A value the port dialog does not offer is written as it is
// stored (COM40, "?12" for a code that names nothing) with a comment that says so. The folder
// is the path's text; a byte that the code page gives no character, that would not come back
// the same, or that is a control character is written as <XX> in hexadecimal, and so are "<"
// itself and a blank at either end.

// The canonical text of data.
std::string ConfigToText(const ConfigData &data);

// The values of a port that the port dialog does not offer, named and joined by ", ", or
// nothing.
std::string UnusualValues(const ComPortRec &port);

// A line of the text that cannot be taken, counted from 1, and what is wrong in it.
struct TextProblem
{
    std::size_t line = 0;
    std::string what;
};

struct ParsedText
{
    ConfigData data;
    // The line of a folder with a character the code page cannot hold, and that character. The
    // path is then empty, as the window takes such a path, and Save refuses it.
    std::optional<TextProblem> unheldFolder;
};

// Parses a text; out is written only when every line was taken.
std::optional<TextProblem> ConfigFromText(std::string_view text, ParsedText &out);

// The folder's text, and its bytes back from that text (a problem without a line number).
std::string LogFolderText(std::string_view bytes);
std::optional<std::string> LogFolderBytes(std::string_view text, std::string &bytes,
                                          std::string &unheld);
