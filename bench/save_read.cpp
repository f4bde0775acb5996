// Save and Read of the largest file there is, timed by hand so that the same program runs
// on Linux and, cross-built, under Wine: prints the median of many runs of each.
#include "ConfigFile.h"

#include "LargestConfig.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double MedianMicroseconds(int runs, const std::function<bool()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            std::fprintf(stderr, "failed\n");
            std::exit(1);
        }
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    QTemporaryDir scratch; // the file goes to the current folder
    QDir::setCurrent(scratch.path());
    const ConfigData data = LargestConfig();
    const int runs = 201;
    const double save = MedianMicroseconds(runs, [&data] { return !WriteConfigFile(data); });
    const double read = MedianMicroseconds(runs, [] {
        ConfigData back;
        return !ReadConfigFile(back);
    });
    std::printf("largest file (%zu bytes), median of %d runs:\n", MaxConfigFileSize, runs);
    std::printf("  save  %8.1f us\n  read  %8.1f us\n", save, read);
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
