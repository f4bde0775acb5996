/*
 * Builds the same full-size configuration on each call, without randomness, so that repeated
 * benchmark runs work on equal data.
 */
#pragma once

#include "ConfigFile.h"

// The largest file there is: a 65535-byte path of Windows-1251 letters, 255 varied records.
inline ConfigData LargestConfig()
{
    ConfigData data;
    data.logOn = true;
    for (std::size_t i = 0; i < MaxLogPathBytes; ++i)
        data.logPath.push_back(static_cast<char>(i % 2 ? 'a' + i % 26 : 0xC0 + i % 64));
    for (unsigned i = 0; i < MaxPortRecords; ++i) {
        const auto byte = [](unsigned value) { return static_cast<std::uint8_t>(value); };
        // i * 257 puts i into both bytes: 254 gives 65278 (0xFEFE), still within 16 bits.
        data.ports.push_back(ComPortRec{byte(i), byte(i % 10), byte(i % 3), byte(7 + i % 2),
                                        byte(1 + i % 2), byte(i % 4),
                                        static_cast<std::uint16_t>(i * 257), byte(255 - i)});
    }
    return data;
}
