#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One declared COM port. The defaults are the entry that Add places in a new slot.
struct ComPortRec
{
    std::uint8_t PortIndex = 0; // COM number minus one
    std::uint8_t BaudIndex = 5; // position in BaudNames (9600)
    std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even
    std::uint8_t DataBits = 8;
    std::uint8_t StopBits = 1;
    std::uint8_t FlowControl = 0; // 0 none, 1 RTS, 2 DTR, 3 both
    std::uint16_t TimeoutMs = 200;
    std::uint8_t TraceModeAddr = 0;

    friend bool operator==(const ComPortRec &, const ComPortRec &) = default;
};

// The state shared by the main window and the port dialog, one instance per process.
inline std::vector<ComPortRec> ComPorts;
inline std::uint8_t ComCount = 0;
inline std::int32_t EditIndex = 0; // entry that the port dialog shows and stores
inline bool AddMode = false;       // the dialog works on an entry that Add has just appended

// Keeps ComPorts at ComCount entries: growing appends zeroed entries, shrinking drops the last.
void ResizeComPorts();

inline constexpr std::array<std::string_view, 10> BaudNames{
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
inline constexpr std::array<std::string_view, 3> ParityNames{"None", "Odd", "Even"};
inline constexpr std::array<std::string_view, 4> FlowNames{"No CTRL", "RTS", "DTR", "RTS,DTR"};

// A value read from a foreign or damaged file may lie outside its table; it is shown as
// "?" followed by the raw number instead of reading past the table's end.
template <std::size_t N>
std::string ValueName(const std::array<std::string_view, N> &names, unsigned value)
{
    if (value < N)
        return std::string(names[value]);
    std::string placeholder = "?"; // not "?" + ...: GCC 12 warns falsely about that at -O3
    placeholder += std::to_string(value);
    return placeholder;
}
