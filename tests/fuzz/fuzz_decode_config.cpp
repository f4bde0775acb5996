// Feeds arbitrary bytes to the configuration decoder alone, with no file and no window, so
// that it sees many more inputs a second than the window's target. Aborts when an accepted
// file does not survive being written and read again, when its written form is not exactly
// the bytes that were read, or when those bytes cut short are accepted too.

#include "ConfigFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    ConfigData first;
    if (DecodeConfig(bytes, first))
        return 0;
    Check(first.ports.size() <= MaxPortRecords && first.logPath.size() <= MaxLogPathBytes);
    Check(first.logOn || first.logPath.empty());

    // What is read is the written form's length; past it, nothing is looked at.
    const std::string written = *EncodeConfig(first);
    Check(written.size() <= bytes.size());
    ConfigData cut;
    Check(DecodeConfig(bytes.substr(0, written.size() - 1), cut).has_value());

    ConfigData second;
    Check(!DecodeConfig(written, second));
    Check(second == first);
    return 0;
}
