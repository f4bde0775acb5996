#pragma once

#include "DataUnit.h"
#include "FileOps.h"
#include "IoError.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file that the driver reads at its start, always by this bare name in the current folder.
inline constexpr char ConfigFileName[] = "Korvane_Q35.cfg";

inline constexpr std::size_t MaxLogPathBytes = 65535; // the length field has 16 bits
inline constexpr std::size_t MaxPortRecords = 255;    // the count field has 8 bits
inline constexpr std::size_t PortRecordSize = 9;
// Log block with the longest path, the count and the most records: nothing past it is read.
inline constexpr std::size_t MaxConfigFileSize =
    3 + MaxLogPathBytes + 1 + MaxPortRecords * PortRecordSize;

// Everything the file carries.
struct ConfigData
{
    bool logOn = false;
    std::string logPath; // bytes in the ANSI code page; written only when logOn
    std::vector<ComPortRec> ports;

    friend bool operator==(const ConfigData &, const ConfigData &) = default;
};

// Whether the data can be written truthfully: a path that fits the length field and a count
// that fits the count field.
bool FitsConfigFile(const ConfigData &data);

// The file's bytes, or nothing when the data does not fit the file.
std::optional<std::string> EncodeConfig(const ConfigData &data);
// Parses the file's bytes; out is written only when the whole file was read.
std::optional<IoError> DecodeConfig(std::string_view bytes, ConfigData &out);

// Writes the file; a failure leaves the previous file as it was (FileSystem.h says how). Data
// that does not fit the file (a log path longer than its length field holds, more ports
// than its count holds) is "Invalid filename", and nothing is written.
std::optional<IoError> WriteConfigFile(const ConfigData &data, FileOps &ops = SystemFileOps());
// Reads the file; out is written only when the whole read succeeded.
std::optional<IoError> ReadConfigFile(ConfigData &out, FileOps &ops = SystemFileOps());
