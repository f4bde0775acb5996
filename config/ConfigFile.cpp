#include "ConfigFile.h"

#include "FileSystem.h"

bool FitsConfigFile(const ConfigData &data)
{
    return (!data.logOn || data.logPath.size() <= MaxLogPathBytes) &&
           data.ports.size() <= MaxPortRecords;
}

std::optional<std::string> EncodeConfig(const ConfigData &data)
{
    if (!FitsConfigFile(data))
        return std::nullopt;

    std::string bytes;
    auto put = [&bytes](unsigned value) { bytes.push_back(static_cast<char>(value & 0xFF)); };

    if (data.logOn) {
        put(1);
        put(data.logPath.size());
        put(data.logPath.size() >> 8);
        bytes += data.logPath;
    } else {
        put(0);
    }
    put(data.ports.size());
    for (const ComPortRec &port : data.ports) {
        // Data bits come before parity in the file, and stop bits are the serial API's codes.
        put(port.PortIndex);
        put(port.BaudIndex);
        put(port.DataBits);
        put(port.Parity);
        put(port.StopBits == 1 ? 0 : 2);
        put(port.FlowControl);
        put(port.TimeoutMs);
        put(port.TimeoutMs >> 8);
        put(port.TraceModeAddr);
    }
    return bytes;
}

namespace {

// Hands out the fields in file order; running out is the "read beyond end" failure.
class FieldReader
{
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    bool take(std::size_t size, std::string_view &field)
    {
        if (bytes_.size() - pos_ < size)
            return false;
        field = bytes_.substr(pos_, size);
        pos_ += size;
        return true;
    }

    bool byte(std::uint8_t &value)
    {
        std::string_view field;
        if (!take(1, field))
            return false;
        value = static_cast<std::uint8_t>(field[0]);
        return true;
    }

    bool word(std::uint16_t &value)
    {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        if (!byte(low) || !byte(high))
            return false;
        value = static_cast<std::uint16_t>(low | high << 8);
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

bool ReadRecord(FieldReader &in, ComPortRec &port)
{
    std::uint8_t stopCode = 0;
    const bool ok = in.byte(port.PortIndex) && in.byte(port.BaudIndex) && in.byte(port.DataBits) &&
                    in.byte(port.Parity) && in.byte(stopCode) && in.byte(port.FlowControl) &&
                    in.word(port.TimeoutMs) && in.byte(port.TraceModeAddr);
    port.StopBits = stopCode == 0 ? 1 : 2;
    return ok;
}

} // namespace

std::optional<IoError> DecodeConfig(std::string_view bytes, ConfigData &out)
{
    const IoError beyondEnd = IoError::OfCode(ErrReadBeyondEnd);
    FieldReader in(bytes);
    ConfigData data;

    std::uint8_t flag = 0;
    if (!in.byte(flag))
        return beyondEnd;
    // Only 1 switches the log on; any other flag is "off" with nothing more in the block.
    data.logOn = flag == 1;
    if (data.logOn) {
        std::uint16_t length = 0;
        std::string_view path;
        if (!in.word(length) || !in.take(length, path))
            return beyondEnd;
        data.logPath = path;
    }

    std::uint8_t count = 0;
    if (!in.byte(count))
        return beyondEnd;
    data.ports.resize(count);
    for (ComPortRec &port : data.ports) {
        if (!ReadRecord(in, port))
            return beyondEnd;
    }

    out = std::move(data);
    return std::nullopt;
}

std::optional<IoError> WriteConfigFile(const ConfigData &data, FileOps &ops)
{
    const std::optional<std::string> bytes = EncodeConfig(data);
    if (!bytes) // a log path too long for its length field
        return IoError::OfCode(ErrInvalidFilename);
    return ReplaceWholeFile(ConfigFileName, *bytes, ops);
}

std::optional<IoError> ReadConfigFile(ConfigData &out, FileOps &ops)
{
    std::string bytes;
    if (std::optional<IoError> error = ReadWholeFile(ConfigFileName, MaxConfigFileSize, bytes, ops))
        return error;
    return DecodeConfig(bytes, out);
}
