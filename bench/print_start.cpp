// --print of the largest file there is against --version, each the program as a whole process
// from its start to its end, with standard output read from a pipe as git's textconv reads
// it and no display: prints the medians of interleaved runs and their ratio.
//   print_start PROGRAM [RUNS]
#include "ConfigFile.h"

#include "LargestConfig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Runs the program to its end with its output read through a pipe: the milliseconds taken,
// and how many bytes it wrote.
double Run(const char *program, std::vector<std::string> arguments, std::size_t &written)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char *> argv{const_cast<char *>(program)};
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        std::exit(1);
    }
    ::close(pipeEnds[1]);
    char block[65536];
    written = 0;
    for (ssize_t got; (got = ::read(pipeEnds[0], block, sizeof block)) > 0;)
        written += static_cast<std::size_t>(got);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    ::close(pipeEnds[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", program);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: print_start PROGRAM [RUNS]\n");
        return 2;
    }
    const char *program = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 51;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    char folder[] = "/tmp/print_start.XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string file = std::string(folder) + "/" + ConfigFileName;
    const std::string bytes = *EncodeConfig(LargestConfig());
    if (std::FILE *out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

    std::vector<double> version;
    std::vector<double> print;
    std::size_t textSize = 0;
    std::size_t ignored = 0;
    Run(program, {"--print", file}, textSize); // the program's pages in the cache for both
    for (int i = 0; i < runs; ++i) {
        version.push_back(Run(program, {"--version"}, ignored));
        print.push_back(Run(program, {"--print", file}, textSize));
    }
    std::remove(file.c_str());
    ::rmdir(folder);

    const double versionMs = Median(version);
    const double printMs = Median(print);
    std::printf("--print of the largest file (%zu bytes, %zu bytes of text) against --version, "
                "whole processes, median of %d runs each:\n",
                bytes.size(), textSize, runs);
    std::printf("  --version  %6.2f ms\n  --print    %6.2f ms\n  ratio      %6.2f (at most 1.5)\n",
                versionMs, printMs, printMs / versionMs);
    return 0;
}
