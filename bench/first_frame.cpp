// Preloaded into a program under measurement: writes the time at which it first puts an image
// to the X server (its first complete frame) to the file named by KORVANE_FIRST_FRAME, as
// nanoseconds of CLOCK_REALTIME. The program itself knows nothing of it. With
// KORVANE_FIRST_FRAME_EXIT set it ends the program there instead, so that a profiler (callgrind)
// counts the work to the first frame and nothing after it. With KORVANE_FIRST_FRAME_STOP set it
// stops the program (SIGSTOP) once that frame has gone out, so that the frame can be grabbed
// from the screen and the mappings read (/proc/PID/smaps) as they were then.
#include <dlfcn.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void StampOnce()
{
    static bool stamped = false;
    if (stamped)
        return;
    stamped = true;
    if (std::getenv("KORVANE_FIRST_FRAME_EXIT"))
        std::_Exit(0);
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char *path = std::getenv("KORVANE_FIRST_FRAME")) {
        if (std::FILE *file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
            std::fclose(file);
        }
    }
}

// The real function, from its library: Qt's platform plugin loads the library privately,
// where RTLD_NEXT does not look.
template <typename Function> Function Real(const char *library, const char *name)
{
    void *handle = dlopen(library, RTLD_LAZY);
    void *function = handle ? dlsym(handle, name) : nullptr;
    if (!function)
        std::abort();
    return reinterpret_cast<Function>(function);
}

struct Cookie
{
    unsigned int sequence;
};

void StopAfterFirst(void *connection)
{
    static bool stopped = false;
    if (stopped || !std::getenv("KORVANE_FIRST_FRAME_STOP"))
        return;
    stopped = true;
    static const auto flush = Real<int (*)(void *)>("libxcb.so.1", "xcb_flush");
    flush(connection);
    std::raise(SIGSTOP);
}

} // namespace

// Qt's backing store puts its frames with one of these two, depending on MIT-SHM.
extern "C" Cookie xcb_put_image(void *c, std::uint8_t format, std::uint32_t drawable,
                                std::uint32_t gc, std::uint16_t width, std::uint16_t height,
                                std::int16_t x, std::int16_t y, std::uint8_t pad,
                                std::uint8_t depth, std::uint32_t length, const std::uint8_t *data)
{
    StampOnce();
    static const auto next = Real<decltype(&xcb_put_image)>("libxcb.so.1", "xcb_put_image");
    const Cookie cookie =
        next(c, format, drawable, gc, width, height, x, y, pad, depth, length, data);
    StopAfterFirst(c);
    return cookie;
}

extern "C" Cookie xcb_shm_put_image(void *c, std::uint32_t drawable, std::uint32_t gc,
                                    std::uint16_t totalWidth, std::uint16_t totalHeight,
                                    std::uint16_t srcX, std::uint16_t srcY, std::uint16_t width,
                                    std::uint16_t height, std::int16_t x, std::int16_t y,
                                    std::uint8_t depth, std::uint8_t format, std::uint8_t sendEvent,
                                    std::uint32_t segment, std::uint32_t offset)
{
    StampOnce();
    static const auto next =
        Real<decltype(&xcb_shm_put_image)>("libxcb-shm.so.0", "xcb_shm_put_image");
    const Cookie cookie = next(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, width, height,
                               x, y, depth, format, sendEvent, segment, offset);
    StopAfterFirst(c);
    return cookie;
}
