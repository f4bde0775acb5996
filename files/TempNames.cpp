/*
 * Builds and parses the names of temporary files, so that a name made by one process can be traced
 * to its pid by another; both functions must keep the same layout.
 */
#include "TempNames.h"

#include <random>

std::string TempFileName(std::string_view file, std::uint32_t pid)
{
    static std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string name(file);
    name += ".tmp" + std::to_string(pid) + "-";
    // Sixteen rounds of four bits use up the whole 64-bit value, lowest digit first.
    for (std::uint64_t value = random(), i = 0; i < 16; ++i, value >>= 4)
        name.push_back(digits[value & 15]);
    return name;
}

std::uint32_t TempFileOwner(std::string_view entry, std::string_view file)
{
    const std::string prefix = std::string(file) + ".tmp";
    if (!entry.starts_with(prefix))
        return 0;
    const std::size_t dash = entry.find('-', prefix.size());
    if (dash == std::string_view::npos || dash == prefix.size() || dash + 1 == entry.size())
        return 0;
    std::uint32_t pid = 0;
    for (std::size_t i = prefix.size(); i < dash; ++i) {
        // Tested before the multiplication, so pid ends at 1,000,000,009 at most and cannot wrap.
        if (entry[i] < '0' || entry[i] > '9' || pid > 100'000'000)
            return 0;
        pid = pid * 10 + static_cast<std::uint32_t>(entry[i] - '0');
    }
    for (std::size_t i = dash + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return 0;
    }
    return pid;
}

bool TempNameFits(std::string_view file)
{
    // The sum is 31, so a file name of up to 224 units fits.
    constexpr std::size_t longestSuffix = 4 + 10 + 1 + 16; // ".tmp", a 32-bit pid, "-", digits
    return file.size() + longestSuffix <= 255;
}
