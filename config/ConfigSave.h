#pragma once

#include "ConfigFile.h"
#include "TextTable.h"

#include <optional>

// Save as the window's button does it, for the window and the command line alike.

// The first of Save's checks that the data fails, in the order the window makes them: no
// ports, a COM port declared twice, the event log on with a path that is empty (as one the
// code page cannot hold comes out) or too long for its length field.
std::optional<TextKey> SaveRefusal(const ConfigData &data);

struct SaveOutcome
{
    std::optional<TextKey> refusal; // a check refused: nothing was written
    std::optional<IoError> failure; // the file layer failed: FileSystem.h says what is on disk

    bool saved() const { return !refusal && !failure; }
};

// Save's checks, then the file, which a refusal leaves as it was.
SaveOutcome SaveConfig(const ConfigData &data, FileOps &ops = SystemFileOps());
