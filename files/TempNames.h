#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names of the files a Save writes beside the configuration file before it takes the
// file's place: "<file>.tmp<pid>-<16 hex digits>". The process id only keeps the names of two
// processes apart, and the random part keeps the name from being guessed; neither tells
// whether the Save that made one still runs: its lock does (RemoveLeftover).
std::string TempFileName(std::string_view file, std::uint32_t pid);

// The process id in a name of that pattern for file, or 0 for any other name: a leftover's
// name, which is all that the number is used for.
std::uint32_t TempFileOwner(std::string_view entry, std::string_view file);

// Whether every such name for file fits a folder entry (255 bytes on Linux, 255 UTF-16 units
// on Windows, which are never fewer than the UTF-8 bytes).
bool TempNameFits(std::string_view file);
