// Starts a program and times, from outside it, when its window is mapped and when it is
// painted: XDamage reports every drawing into the program's windows, and the window is taken
// as painted at the first drawing after which its pixels are those it settles on. A window
// mapped blank and painted later is seen as such, whatever the program or the platform under
// it (the Windows build under Wine, a Qt program on xcb).
//   painted_window [-s SETTLE_MS] [-i X,Y,W,H] -- PROGRAM [ARGUMENT...]
// Prints "painted mapped peak": tenths of a millisecond from exec to the painted and to the
// mapped window, and the peak resident memory (VmHWM, KiB) once it has settled; then ends the
// program. -i leaves a rectangle of the window out of the comparison (an animation that may
// move on before the window settles); -s is how long the window is watched after it is
// mapped (1500 ms); -v lists every drawing on the standard error: its time, and the rectangle
// of pixels it changed. Each -a ACTION is a shell command run once the window has settled
// (WIN_ID is the window, WIN_X and WIN_Y its place on the screen, for xdotool): then the time from
// it to the last drawing of the program's windows within the settling time is printed, "action N:
// answer painted at MS ms", the main window's and the other windows' beside it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum
{
    MaxWindows = 256,
    MaxGrabs = 512
};

struct Watched
{
    Window window;
    Damage damage;
};

struct Grab
{
    int64_t at; // ns since exec
    int width, height;
    uint32_t *pixels;
};

static struct Watched watched[MaxWindows];
static int watchedCount;
static struct Grab grabs[MaxGrabs];
static int grabCount;
static int ignoreX, ignoreY, ignoreW, ignoreH;
static int verbose;
static int damageEvent;
static int64_t otherDamage = -1; // ns since exec
enum
{
    MaxActions = 16
};
static const char *actions[MaxActions];
static int actionCount;
static pid_t child;

static int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// Windows that vanish while they are looked at are no error of this program's.
static int IgnoreErrors(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    return 0;
}

static void Watch(Display *display, Window window)
{
    for (int i = 0; i < watchedCount; ++i)
        if (watched[i].window == window)
            return;
    if (watchedCount == MaxWindows)
        return;
    XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
    watched[watchedCount].window = window;
    watched[watchedCount].damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    ++watchedCount;
}

static pid_t PidOf(Display *display, Window window)
{
    static Atom pidAtom;
    if (!pidAtom)
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = (pid_t) * (unsigned long *)data;
        XFree(data);
    }
    return pid;
}

static int Viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The program's window: mapped and marked with the program's process id.
static Window ProgramWindow(Display *display)
{
    for (int i = 0; i < watchedCount; ++i)
        if (PidOf(display, watched[i].window) == child && Viewable(display, watched[i].window))
            return watched[i].window;
    return 0;
}

static void Take(Display *display, Window window, int64_t start)
{
    if (grabCount == MaxGrabs)
        return;
    const int64_t at = Now() - start;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return;
    struct Grab *grab = &grabs[grabCount];
    grab->at = at;
    grab->width = attributes.width;
    grab->height = attributes.height;
    grab->pixels =
        (uint32_t *)malloc(sizeof(uint32_t) * (size_t)grab->width * (size_t)grab->height);
    for (int y = 0; y < grab->height; ++y) {
        uint32_t *row = grab->pixels + (size_t)y * (size_t)grab->width;
        if (image->bits_per_pixel == 32)
            memcpy(row, image->data + (size_t)y * (size_t)image->bytes_per_line,
                   sizeof(uint32_t) * (size_t)grab->width);
        else
            for (int x = 0; x < grab->width; ++x)
                row[x] = (uint32_t)XGetPixel(image, x, y);
    }
    XDestroyImage(image);
    ++grabCount;
}

static int Same(const struct Grab *a, const struct Grab *b)
{
    if (a->width != b->width || a->height != b->height)
        return 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            if (x >= ignoreX && x < ignoreX + ignoreW && y >= ignoreY && y < ignoreY + ignoreH)
                continue;
            if (a->pixels[y * a->width + x] != b->pixels[y * b->width + x])
                return 0;
        }
    return 1;
}

// Tells the time of b and the rectangle of pixels in which it differs from a.
static void Changed(const struct Grab *a, const struct Grab *b)
{
    int left = b->width, top = b->height, right = -1, bottom = -1;
    if (a->width == b->width && a->height == b->height) {
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x)
                if (a->pixels[y * a->width + x] != b->pixels[y * b->width + x]) {
                    left = x < left ? x : left;
                    right = x > right ? x : right;
                    top = y < top ? y : top;
                    bottom = y > bottom ? y : bottom;
                }
    } else {
        left = top = 0;
        right = b->width - 1;
        bottom = b->height - 1;
    }
    if (right < 0)
        fprintf(stderr, "%8.1f ms  no change\n", (double)b->at / 1e6);
    else
        fprintf(stderr, "%8.1f ms  %dx%d at %d,%d\n", (double)b->at / 1e6, right - left + 1,
                bottom - top + 1, left, top);
}

static long PeakKib(void)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)child);
    FILE *status = fopen(path, "r");
    if (!status)
        return -1;
    char line[256];
    long peak = -1;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %ld", &peak) == 1)
            break;
    fclose(status);
    return peak;
}

static void Fail(const char *what)
{
    fprintf(stderr, "painted_window: %s\n", what);
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
    }
    exit(1);
}

// Handles the X events that have come: watches every new window, grabs the program's window
// at each drawing into it, and notes the last drawing into the program's other windows.
static void Pump(Display *display, Window *window, int64_t *mapped, int64_t start)
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify) {
            Watch(display, event.xcreatewindow.window);
        } else if (event.type == damageEvent + XDamageNotify) {
            const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
            XDamageSubtract(display, damage->damage, None, None);
            if (*window && damage->drawable == *window)
                Take(display, *window, start);
            else if (*window && PidOf(display, damage->drawable) == child)
                otherDamage = Now() - start;
        }
        if (!*window && (event.type == MapNotify || event.type == PropertyNotify ||
                         event.type == damageEvent + XDamageNotify)) {
            *window = ProgramWindow(display);
            if (*window) {
                *mapped = Now() - start;
                Take(display, *window, start); // what the window shows as it is mapped
            }
        }
    }
    if (waitpid(child, NULL, WNOHANG) == child) {
        child = 0;
        Fail("the program ended before its window settled");
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    struct timeval wait = {0, 2000};
    select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
}

int main(int argc, char *argv[])
{
    int settleMs = 1500;
    int first = 1;
    for (; first < argc; ++first) {
        if (strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (strcmp(argv[first], "-v") == 0)
            verbose = 1;
        else if (strcmp(argv[first], "-a") == 0 && first + 1 < argc && actionCount < MaxActions)
            actions[actionCount++] = argv[++first];
        else if (strcmp(argv[first], "-s") == 0 && first + 1 < argc)
            settleMs = atoi(argv[++first]);
        else if (strcmp(argv[first], "-i") == 0 && first + 1 < argc &&
                 sscanf(argv[first + 1], "%d,%d,%d,%d", &ignoreX, &ignoreY, &ignoreW, &ignoreH) ==
                     4)
            ++first;
        else
            Fail("usage: painted_window [-v] [-s SETTLE_MS] [-i X,Y,W,H] [-a ACTION]... -- PROGRAM "
                 "...");
    }
    if (first >= argc)
        Fail("no program given");

    Display *display = XOpenDisplay(NULL);
    if (!display)
        Fail("no X display");
    int damageError;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        Fail("the X server has no Damage extension");
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    // Every window made from here on is watched from its making: its first pixels are seen.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const int64_t start = Now();
    child = fork();
    if (child < 0)
        Fail("cannot start the program");
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        _exit(127);
    }

    Window window = 0;
    int64_t mapped = -1;
    const int64_t deadline = start + 20000000000LL;
    for (;;) {
        Pump(display, &window, &mapped, start);
        const int64_t now = Now();
        if (mapped >= 0 && now - start - mapped > (int64_t)settleMs * 1000000)
            break;
        if (mapped < 0 && now > deadline)
            Fail("the program shows no window");
    }
    Take(display, window, start); // what it settled on
    const long peak = PeakKib();

    for (int i = 1; verbose && i < grabCount; ++i)
        Changed(&grabs[i - 1], &grabs[i]);
    // The first grab from which on every one is what the window settled on.
    const struct Grab *last = &grabs[grabCount - 1];
    int painted = grabCount - 1;
    while (painted > 0 && Same(&grabs[painted - 1], last))
        --painted;
    printf("%lld %lld %ld\n", (long long)(grabs[painted].at / 100000), (long long)(mapped / 100000),
           peak);

    for (int a = 0; a < actionCount; ++a) {
        int x = 0, y = 0;
        Window unused;
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &unused);
        char origin[32];
        snprintf(origin, sizeof origin, "%d", x);
        setenv("WIN_X", origin, 1);
        snprintf(origin, sizeof origin, "%d", y);
        setenv("WIN_Y", origin, 1);
        snprintf(origin, sizeof origin, "%lu", (unsigned long)window);
        setenv("WIN_ID", origin, 1);
        const int before = grabCount;
        Take(display, window, start);
        otherDamage = -1;
        const int64_t acted = Now() - start;
        if (system(actions[a]) != 0)
            Fail("an action failed");
        while (Now() - start - acted < (int64_t)settleMs * 1000000)
            Pump(display, &window, &mapped, start);
        // The main window's last change outside the ignored rectangle.
        int64_t changed = -1;
        for (int i = before + 1; i < grabCount; ++i) {
            if (verbose)
                Changed(&grabs[i - 1], &grabs[i]);
            if (!Same(&grabs[i - 1], &grabs[i]))
                changed = grabs[i].at - acted;
        }
        const int64_t other = otherDamage >= 0 ? otherDamage - acted : -1;
        const int64_t answer = changed > other ? changed : other;
        printf(
            "action %d: answer painted at %.1f ms (main window %.1f ms, other windows %.1f ms)\n",
            a + 1, (double)answer / 1e6, (double)changed / 1e6, (double)other / 1e6);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    child = 0;
    return 0;
}
