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

// One record's fields by their place in its bytes.
ComPortRec RecordAt(const unsigned char *record)
{
    ComPortRec port;
    port.PortIndex = record[0];
    port.BaudIndex = record[1];
    port.DataBits = record[2];
    port.Parity = record[3];
    port.StopBits = record[4] == 0 ? 1 : 2;
    port.FlowControl = record[5];
    port.TimeoutMs = static_cast<std::uint16_t>(record[6] | record[7] << 8);
    port.TraceModeAddr = record[8];
    return port;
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
    std::string_view records;
    if (!in.byte(count) || !in.take(count * PortRecordSize, records))
        return beyondEnd;
    // Taken whole and read by place: a field at a time costs more than the path's copy.
    const auto *record = reinterpret_cast<const unsigned char *>(records.data());
    data.ports.reserve(count);
    for (std::size_t i = 0; i < count; ++i, record += PortRecordSize)
        data.ports.push_back(RecordAt(record));

    out = std::move(data);
    return std::nullopt;
}

std::optional<IoError> WriteConfigFile(const ConfigData &data, FileOps &ops)
{
    const std::optional<std::string> bytes = EncodeConfig(data);
    if (!bytes) // a log path too long for its length field, or too many ports for the count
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
