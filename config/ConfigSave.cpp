/*
 * Runs the checks first and calls the file layer only when none objects, so an outcome holds a
 * refusal or an I/O failure, never both.
 */
#include "ConfigSave.h"

#include <algorithm>

std::optional<TextKey> SaveRefusal(const ConfigData &data)
{
    if (data.ports.empty())
        return sNoPorts;
    for (auto entry = data.ports.cbegin(); entry != data.ports.cend(); ++entry) {
        const auto samePort = [entry](const ComPortRec &other) {
            return other.PortIndex == entry->PortIndex;
        };
        // Counting starts at the entry itself, so a unique port gives exactly 1; an earlier twin
        // was already caught.
        if (std::count_if(entry, data.ports.cend(), samePort) != 1)
            return sDuplicatePorts;
    }
    if (data.logOn && (data.logPath.empty() || !FitsConfigFile(data)))
        return sBadLogPath;
    return std::nullopt;
}

SaveOutcome SaveConfig(const ConfigData &data, FileOps &ops)
{
    // Checked before anything is written: a refused Save leaves the old file alone.
    if (const std::optional<TextKey> refusal = SaveRefusal(data))
        return {refusal, std::nullopt};
    return {std::nullopt, WriteConfigFile(data, ops)};
}
