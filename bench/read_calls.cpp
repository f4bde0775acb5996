// The system calls of a Read of the largest file and nothing else, as the tree before the file
// layer was made safe made them and as the file layer makes them now, with each protection
// taken away in turn: what the calls alone cost, below any code of the program's own.
#include "ConfigFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *Name = "read_calls.cfg";
std::vector<char> buffer(MaxConfigFileSize + 1);

// The fastest of many batches: the calls' own cost, with the machine's other work left out
// as far as it can be.
double BestMicroseconds(const std::function<void()> &read)
{
    double best = 1e9;
    for (int batch = 0; batch < 40; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 500; ++i)
            read();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / 500);
    }
    return best;
}

void ReadThrough(int fd, const struct stat &info)
{
    if (::pread(fd, buffer.data(), static_cast<std::size_t>(info.st_size) + 1, 0) < 0)
        std::exit(1);
}

// Today's calls: the lookup that opens nothing, the reopen through /proc, the write check
// and the shared lock, as the parts asked.
void ReadNow(bool writeCheck, bool lock)
{
    struct stat info = {};
    const int entry = ::openat(AT_FDCWD, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0 || ::fstat(entry, &info) != 0)
        std::exit(1);
    const int fd = ::open(("/proc/self/fd/" + std::to_string(entry)).c_str(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::close(entry);
    if (writeCheck && ::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0)
        std::exit(1);
    if (lock) {
        struct flock shared = {};
        shared.l_type = F_RDLCK;
        if (::fcntl(fd, F_OFD_SETLK, &shared) != 0)
            std::exit(1);
    }
    ReadThrough(fd, info);
    ::close(fd);
}

} // namespace

int main()
{
    char scratch[] = "/tmp/read_calls.XXXXXX";
    if (!::mkdtemp(scratch) || ::chdir(scratch) != 0)
        return 1;
    const std::vector<char> bytes(MaxConfigFileSize, 'a');
    const int made = ::open(Name, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (made < 0 || ::write(made, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return 1;
    ::close(made);

    const double earlier = BestMicroseconds([] {
        struct stat info = {};
        const int fd = ::open(Name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &info) != 0)
            std::exit(1);
        ReadThrough(fd, info);
        ::close(fd);
    });
    const double now = BestMicroseconds([] { ReadNow(true, true); });
    const double noLock = BestMicroseconds([] { ReadNow(true, false); });
    const double neither = BestMicroseconds([] { ReadNow(false, false); });
    ::unlink(Name);
    ::rmdir(scratch);

    std::printf("a Read's system calls alone, largest file (us, best of 40 batches of 500):\n");
    std::printf("  earlier (open, fstat, pread, close)       %6.1f\n", earlier);
    std::printf("  now (8 calls)                              %6.1f\n", now);
    std::printf("  now without the shared lock               %6.1f\n", noLock);
    std::printf("  now without the lock and the write check  %6.1f\n", neither);
    return 0;
}
