#pragma once

#include "FileOps.h"
#include "IoError.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The platform's half of the configuration file: how a file is opened, read, replaced and
// flushed. One implementation per platform, chosen by the build.

// Reads the file by name, opened for reading and writing as the driver's own tools always
// have: a file that may be read but not written is refused, as is anything that is not a
// plain file. Reads at most limit bytes.
std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops);

// Makes the file hold exactly bytes. On failure the old file keeps every byte; the new
// content is put beside it and moved over it only once it is on disk. What the old file was
// (its other names, owner, permissions, attributes) is kept.
std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops);
