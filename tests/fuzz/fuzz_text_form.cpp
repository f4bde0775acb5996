// Feeds arbitrary bytes to the decoder and takes every file it accepts through its text: the
// text printed, parsed back and saved must give the bytes that Read then Save give (the same
// data, Save's same refusal), and that text must be canonical, printed again as it was. The
// input is also parsed as a text itself: a text that is taken prints a canonical text, which
// is taken again to the same data.

#include "ConfigSave.h"
#include "ConfigText.h"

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

void FileThroughText(std::string_view bytes)
{
    ConfigData read;
    if (DecodeConfig(bytes, read))
        return;
    const std::string text = ConfigToText(read);
    ParsedText parsed;
    Check(!ConfigFromText(text, parsed));
    Check(!parsed.unheldFolder);
    Check(parsed.data == read);
    Check(SaveRefusal(parsed.data) == SaveRefusal(read));
    if (!SaveRefusal(read))
        Check(EncodeConfig(parsed.data) == EncodeConfig(read));
    Check(ConfigToText(parsed.data) == text);
}

void TextThroughFile(std::string_view text)
{
    ParsedText parsed;
    if (ConfigFromText(text, parsed) || SaveRefusal(parsed.data))
        return;
    const std::string canonical = ConfigToText(parsed.data);
    ConfigData read;
    Check(!DecodeConfig(*EncodeConfig(parsed.data), read));
    Check(ConfigToText(read) == canonical);
    ParsedText again;
    Check(!ConfigFromText(canonical, again));
    Check(again.data == parsed.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    FileThroughText(bytes);
    TextThroughFile(bytes);
    return 0;
}
