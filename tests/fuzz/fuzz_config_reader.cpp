// Feeds arbitrary bytes to the configuration reader, alone and through the main window's Read.
// Aborts when an accepted file does not survive being written and read again, when a failed
// Read changed the list, or when the list and its count disagree afterwards.

#include "ConfigFile.h"
#include "MUnit.h"
#include "Messages.h"

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Serves the fuzzer's input as the configuration file.
class InputFile : public FileOps
{
public:
    std::string_view bytes;

    int open(const char *, int, mode_t) override
    {
        position_ = 0;
        return 1000; // never handed to the system
    }
    ssize_t read(int, void *buffer, size_t size) override
    {
        size = std::min(size, bytes.size() - position_);
        std::memcpy(buffer, bytes.data() + position_, size);
        position_ += size;
        return static_cast<ssize_t>(size);
    }
    int close(int) override { return 0; }

private:
    std::size_t position_ = 0;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

TForm1 &Window(InputFile &file)
{
    static int argc = 1;
    static char name[] = "fuzz_config_reader";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        SetMessageHook([](MessageKind, const QString &) {});
        return new QApplication(argc, argv);
    }();
    static TForm1 *form = new TForm1;
    Q_UNUSED(app);
    form->setFileOps(file);
    return *form;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    ConfigData first;
    const bool accepted = !DecodeConfig(bytes, first);
    if (accepted) {
        const std::string written = EncodeConfig(first);
        ConfigData second;
        Check(!DecodeConfig(written, second));
        Check(second == first);
        Check(EncodeConfig(second) == written);
    }

    static InputFile file;
    file.bytes = bytes;
    TForm1 &form = Window(file);
    const std::vector<ComPortRec> before = ComPorts;
    form.ReadButClick();
    Check(ComPorts.size() == ComCount);
    Check(ComPorts == (accepted ? first.ports : before));
    Check(form.findChild<QListWidget *>(QStringLiteral("COMList"))->count() == ComCount);
    return 0;
}
