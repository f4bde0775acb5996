// Feeds arbitrary bytes to the configuration reader, alone and through the main window's Read.
// Aborts when an accepted file does not survive being written and read again, when a failed
// Read changed the list, or when the list and its count disagree afterwards.

#include "ConfigFile.h"
#include "MUnit.h"
#include "Messages.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Puts the fuzzer's input where Read looks for it: the configuration file of a scratch
// current folder.
void ServeAsFile(std::string_view bytes)
{
    static QTemporaryDir scratch;
    static const bool entered = QDir::setCurrent(scratch.path());
    Check(entered);
    std::FILE *file = std::fopen(ConfigFileName, "wb");
    Check(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

TForm1 &Window()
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
    return *form;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    ConfigData first;
    const bool accepted = !DecodeConfig(bytes, first);
    if (accepted) {
        const std::string written = *EncodeConfig(first);
        ConfigData second;
        Check(!DecodeConfig(written, second));
        Check(second == first);
        Check(*EncodeConfig(second) == written);
    }

    ServeAsFile(bytes);
    TForm1 &form = Window();
    const std::vector<ComPortRec> before = ComPorts;
    form.ReadButClick();
    Check(ComPorts.size() == ComCount);
    Check(ComPorts == (accepted ? first.ports : before));
    Check(form.findChild<QListWidget *>(QStringLiteral("COMList"))->count() == ComCount);
    return 0;
}
