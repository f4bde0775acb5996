// The work behind Save, Read and the list display, on the largest file there is.
#include "ConfigFile.h"
#include "MUnit.h"

#include "LargestConfig.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void EncodeLargest(benchmark::State &state)
{
    // Built outside the loop, so only encoding is timed; the dereference relies on this data
    // fitting the file's limits.
    const ConfigData data = LargestConfig();
    for (auto _ : state)
        benchmark::DoNotOptimize(*EncodeConfig(data));
}
BENCHMARK(EncodeLargest)->Unit(benchmark::kMicrosecond);

void DecodeLargest(benchmark::State &state)
{
    const std::string bytes = *EncodeConfig(LargestConfig());
    for (auto _ : state) {
        ConfigData data;
        benchmark::DoNotOptimize(DecodeConfig(bytes, data));
    }
}
BENCHMARK(DecodeLargest)->Unit(benchmark::kMicrosecond);

// Save as the user waits for it: temporary file, every byte flushed to disk, rename.
void WriteLargestFile(benchmark::State &state)
{
    const ConfigData data = LargestConfig();
    for (auto _ : state) {
        // A returned value is an error, so true means the save failed.
        if (WriteConfigFile(data))
            state.SkipWithError("write failed");
    }
}
// Waiting for the disk uses little CPU time, so wall-clock time is measured.
BENCHMARK(WriteLargestFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadLargestFile(benchmark::State &state)
{
    // One write gives each pass a file to read; if it fails, the loop body does not run.
    if (WriteConfigFile(LargestConfig()))
        state.SkipWithError("write failed");
    for (auto _ : state) {
        ConfigData data;
        if (ReadConfigFile(data))
            state.SkipWithError("read failed");
    }
}
BENCHMARK(ReadLargestFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void RefreshList255(benchmark::State &state)
{
    TForm1 form;
    ComPorts = LargestConfig().ports;
    // The 8-bit count holds at most 255 records; 256 would wrap to 0.
    ComCount = static_cast<std::uint8_t>(ComPorts.size());
    for (auto _ : state)
        form.RefreshCOMList();
}
BENCHMARK(RefreshList255)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char *argv[])
{
    // Must precede QApplication, which loads its platform plugin when constructed; a platform the
    // caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch; // the file goes to the current folder
    QDir::setCurrent(scratch.path());

    // QApplication has already taken Qt's options out of argv; this takes the benchmark ones.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
