// Runs the game (through scripts/run, so the local peers answer) in a window on an X
// server and reads the window's pixels:
// first the splash picture must fill the window, then the main menu must show its
// background, its logo and its Play button where the layout places them, and text (white
// glyphs) inside the Play button's label and both version lines.
// The sample pictures are flat colours (content/pictures.list), so each part is found by
// its colour. The last picture of each phase is written as a PPM file for a person to see.
//
//   pasturo_screen_check [--fullscreen] [--server-error] [--map-drag] <folder for the pictures> <command...>
//
// The game's settings ask for a window; with --fullscreen there are none, as on a first
// launch, and the window must cover the screen. With --server-error the local server's
// list fails once (a fault script handed to scripts/run through PASTURO_SERVER_ARGS), and the
// error dialog must show over the splash with text in its message. With --map-drag the local
// server's state folder (PASTURO_STATE_DIR) starts with a player who has starred mission 1 and
// done every tutorial step; Play (pressed by MWK_PRESS_PLAY) must lead to the world map, and a
// drag of 200 window pixels, sent as the X server's pointer events, must move the drawn map by
// 200 pixels. MWK_USER_DATA_DIR must name the user data folder.
// The splash lasts two seconds of the game's clock, which a loaded machine can pass in one
// frame; so the game runs with MWK_SCREEN_CHECK, stops itself right after it showed the
// splash in full and says so in its log, and the check reads the window then and continues
// it. Every later phase waits for a state that stays (the menu, the error dialog, the map).
// The whole check has one deadline, a guard against a hang far above a loaded machine's time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "starred_player.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(240);

constexpr unsigned long kSplashField = 0x1E6E3C;
constexpr unsigned long kMenuSky = 0x5AA0D2;
constexpr unsigned long kLogoMark = 0xC8462D;
constexpr unsigned long kPlayButton = 0x3CB43C;
constexpr unsigned long kDialog = 0x4A3426;
constexpr unsigned long kButtonFace = 0x56C856;

// Glyphs are white; their edges blend with what lies below, so near-white counts as text.
bool IsText(unsigned long p) { return ((p >> 16) & 0xFF) >= 0xE0 && ((p >> 8) & 0xFF) >= 0xE0 && (p & 0xFF) >= 0xE0; }

int Fail(const std::string& why) {
    std::fprintf(stderr, "pasturo_screen_check: %s\n", why.c_str());
    return 1;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;  // 0xRRGGBB, row by row
};

// Where one colour lies in a picture: its share and its bounding box.
struct Area {
    double share = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

// fromRow: rows above it are left out (the map's counters stand on a bar of the dialogs' colour).
Area Find(const Picture& picture, unsigned long colour, int fromRow = 0, int toRow = -1) {
    Area a;
    a.left = picture.width;
    a.top = picture.height;
    long count = 0;
    const int end = toRow < 0 ? picture.height : std::min(toRow, picture.height);
    for (int y = std::max(0, fromRow); y < end; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] != colour) continue;
            ++count;
            a.left = std::min(a.left, x);
            a.top = std::min(a.top, y);
            a.right = std::max(a.right, x);
            a.bottom = std::max(a.bottom, y);
        }
    if (picture.width > 0 && picture.height > 0)
        a.share = static_cast<double>(count) / (static_cast<double>(picture.width) * picture.height);
    return a;
}

// Text pixels inside a rectangle given in pixels.
long TextIn(const Picture& picture, int left, int top, int right, int bottom) {
    long count = 0;
    for (int y = std::max(0, top); y < std::min(picture.height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(picture.width, right); ++x)
            if (IsText(picture.pixels[static_cast<std::size_t>(y) * picture.width + x])) ++count;
    return count;
}

// A /proc file's text, "" when the process is gone (a read from an ended process fails, and
// a stream would throw).
std::string ProcText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return n < 0 ? std::string() : text;
}

// `pid` is `ancestor` or one of its descendants (through /proc/<pid>/stat).
bool DescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        const std::string text = ProcText("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return false;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return false;
        pid = parent;
    }
    return false;
}

// The viewable top-level window of a process below `pid` (by _NET_WM_PID), or 0.
Window WindowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32 &&
            DescendsFrom(static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)), pid)) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

bool Grab(Display* display, Window window, Picture& out) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2 || attributes.height < 2)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = attributes.width;
    out.height = attributes.height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

void WritePpm(const Picture& picture, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (unsigned long p : picture.pixels) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
}

// A process below `ancestor` that is stopped (state T), or 0.
pid_t StoppedDescendant(pid_t ancestor) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ancestor) continue;
        const std::string text = ProcText((entry.path() / "stat").string());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T') continue;
        if (DescendsFrom(pid, ancestor)) return pid;
    }
    return 0;
}

// The game's log holds `line`.
bool LogHolds(const std::filesystem::path& log, const std::string& line) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(line) != std::string::npos;
}

// Grabs the window every 100 ms until `seen` holds for a picture or the deadline passes.
bool Poll(Display* display, pid_t child, Clock::time_point end, Picture& last,
          const std::function<bool(const Picture&)>& seen) {
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return false;
        if (const Window window = WindowOf(display, child); window && Grab(display, window, last) && seen(last))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The map background's own colours (sky, water bands, hills): nothing else is drawn in them.
bool IsMapColour(unsigned long p) { return p == 0x5AA0D2 || p == 0x3C78C8 || p == 0x6EB45A || p == 0x78BE5A; }

// A pixel's kind for lining up the map: 0 blue (sky, water), 1 green (hills, buttons), 2 other.
// The kinds, not the colours, since the scaled map blends colours along its edges.
int Kind(unsigned long p) {
    const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    if (b > g && b > r) return 0;
    if (g >= b && g > r) return 1;
    return 2;
}

// How far the map moved between two pictures along x: the shift that lines up the most
// blue-green edges of the first picture that moved (an edge found at the same place in both,
// as the widgets' are, takes no part), with the hits at that shift and at the next best one.
// Identical pictures give shift 0 with `same` set.
struct Shift {
    int dx = 0;
    long best = 0, second = 0;
    bool same = false;
};
Shift MapShift(const Picture& before, const Picture& after, int limit) {
    Shift result;
    if (before.width != after.width || before.height != after.height) return result;
    if (before.pixels == after.pixels) {
        result.same = true;
        return result;
    }
    const int w = before.width;
    auto kind = [w](const Picture& p, int x, int y) { return Kind(p.pixels[static_cast<std::size_t>(y) * w + x]); };
    std::vector<long> hits(static_cast<std::size_t>(2 * limit + 1), 0);
    for (int y = 0; y < before.height; y += 2)
        for (int x = 1; x < w; ++x) {
            const int left = kind(before, x - 1, y), right = kind(before, x, y);
            if (left == right || left == 2 || right == 2) continue;
            if (kind(after, x - 1, y) == left && kind(after, x, y) == right) continue;  // did not move
            for (int dx = -limit; dx <= limit; ++dx) {
                const int bx = x + dx;
                if (bx < 1 || bx >= w) continue;
                if (kind(after, bx - 1, y) == left && kind(after, bx, y) == right) ++hits[static_cast<std::size_t>(dx + limit)];
            }
        }
    for (int dx = -limit; dx <= limit; ++dx)
        if (hits[static_cast<std::size_t>(dx + limit)] > result.best) {
            result.best = hits[static_cast<std::size_t>(dx + limit)];
            result.dx = dx;
        }
    for (int dx = -limit; dx <= limit; ++dx)
        if (std::abs(dx - result.dx) > 3) result.second = std::max(result.second, hits[static_cast<std::size_t>(dx + limit)]);
    return result;
}

// Waits until the window's picture has stayed the same for `frames` grabs in a row.
bool HoldsStill(Display* display, pid_t child, Clock::time_point end, Picture& last, int frames,
                const std::function<bool(const Picture&)>& also = nullptr) {
    Picture previous;
    int still = 0;
    return Poll(display, child, end, last, [&](const Picture& p) {
        if (also && !also(p)) {
            still = 0;
            previous = Picture();
            return false;
        }
        still = (p.pixels == previous.pixels) ? still + 1 : 0;
        previous = p;
        return still >= frames;
    });
}

// The seeded player of the local server (see starred_player.h) in the state folder.
bool SeedStarredPlayer(const std::string& stateFolder) {
    std::filesystem::create_directories(stateFolder);
    std::ofstream out(std::filesystem::path(stateFolder) / "accounts.json");
    out << mwk_test::StarredPlayerAccounts(static_cast<long long>(std::time(nullptr)));
    return static_cast<bool>(out);
}

// One pointer event of the X server's kind, sent to the game's window at (x, y) of it.
void SendPointer(Display* display, Window window, int type, int x, int y) {
    XEvent event{};
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    if (type == MotionNotify) {
        XMotionEvent& m = event.xmotion;
        m.type = MotionNotify;
        m.window = window;
        m.root = DefaultRootWindow(display);
        m.x = x;
        m.y = y;
        m.x_root = rootX;
        m.y_root = rootY;
        m.state = Button1Mask;
        m.same_screen = True;
        m.time = CurrentTime;
        XSendEvent(display, window, True, PointerMotionMask | Button1MotionMask, &event);
    } else {
        XButtonEvent& b = event.xbutton;
        b.type = type;
        b.window = window;
        b.root = DefaultRootWindow(display);
        b.x = x;
        b.y = y;
        b.x_root = rootX;
        b.y_root = rootY;
        b.button = Button1;
        b.state = type == ButtonRelease ? Button1Mask : 0;
        b.same_screen = True;
        b.time = CurrentTime;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
}

// A click (press and release) at (x, y) of the window.
void Click(Display* display, Window window, int x, int y) {
    SendPointer(display, window, MotionNotify, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendPointer(display, window, ButtonPress, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendPointer(display, window, ButtonRelease, x, y);
}

// A slow drag by `dx` from (x, y): ten steps, then two single pixels a tenth of a second apart,
// so that the release leaves no flick behind.
void Drag(Display* display, Window window, int x, int y, int dx) {
    using std::chrono::milliseconds;
    SendPointer(display, window, MotionNotify, x, y);
    std::this_thread::sleep_for(milliseconds(100));
    SendPointer(display, window, ButtonPress, x, y);
    std::this_thread::sleep_for(milliseconds(100));
    const int sign = dx < 0 ? -1 : 1, fast = dx - 2 * sign;
    for (int i = 1; i <= 10; ++i) {
        SendPointer(display, window, MotionNotify, x + fast * i / 10, y);
        std::this_thread::sleep_for(milliseconds(50));
    }
    for (int i = 1; i <= 2; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        SendPointer(display, window, MotionNotify, x + fast + sign * i, y);
    }
    std::this_thread::sleep_for(milliseconds(100));
    SendPointer(display, window, ButtonRelease, x + dx, y);
}

}  // namespace

int main(int argc, char** argv) {
    bool fullscreen = false, serverError = false, mapDrag = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (std::strcmp(argv[1], "--fullscreen") == 0) fullscreen = true;
        else if (std::strcmp(argv[1], "--server-error") == 0) serverError = true;
        else if (std::strcmp(argv[1], "--map-drag") == 0) mapDrag = true;
        else return Fail(std::string("unknown option ") + argv[1]);
    }
    if (argc < 3)
        return Fail("usage: pasturo_screen_check [--fullscreen] [--server-error] [--map-drag] <folder for the pictures> "
                    "<command...>");
    const auto deadline = Clock::now() + kTimeout;
    const char* userFolder = std::getenv("MWK_USER_DATA_DIR");
    if (!userFolder) return Fail("MWK_USER_DATA_DIR is not set");
    const std::filesystem::path settings = std::filesystem::path(userFolder) / "Vemira Moonwick/Pasturo/settings.xml";
    std::filesystem::create_directories(settings.parent_path());
    std::filesystem::remove(settings);
    if (!fullscreen)
        std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<GameSettings fullscreen=\"false\" first_launch=\"false\" />\n";
    std::filesystem::create_directories(argv[1]);
    const std::string pictures = std::filesystem::absolute(argv[1]).string();
    if (serverError) {
        const std::string faults = pictures + "/faults.txt";
        std::ofstream(faults) << "servers status:500:down x1\n";
        setenv("PASTURO_SERVER_ARGS", ("--faults " + faults).c_str(), 1);
    }
    if (mapDrag) {
        const char* state = std::getenv("PASTURO_STATE_DIR");
        if (!state) return Fail("PASTURO_STATE_DIR is not set");
        if (!SeedStarredPlayer(state)) return Fail("the player's state could not be written");
        setenv("MWK_PRESS_PLAY", "1", 1);
    }

    // The game stops itself at the splash (see above).
    setenv("MWK_SCREEN_CHECK", "1", 1);

    Display* display = XOpenDisplay(nullptr);
    if (!display) return Fail("no X display");
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The pointer away in a corner, so that the game's cursor (white, like text) stays out of
    // the places where text is looked for.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
    XFlush(display);

    // The pipe's write end lives only in this process: it closes when the check ends in any
    // way (a test runner's SIGKILL included).
    int guard[2];
    if (pipe2(guard, O_CLOEXEC) != 0) return Fail("pipe");
    const pid_t child = fork();
    if (child < 0) return Fail("fork");
    if (child == 0) {
        // Its own process group, so that the end of the check reaches the whole run.
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    setpgid(child, child);
    // A watcher, orphaned so that no one ends it first: once the check is gone it kills the
    // run's group, which a game stopped at the splash would otherwise keep for ever (with the
    // local peers it started).
    if (const pid_t watcher = fork(); watcher == 0) {
        if (fork() != 0) _exit(0);
        close(guard[1]);
        // A byte means the check ended the run itself; the end of the pipe means it did not.
        char byte;
        ssize_t got;
        while ((got = read(guard[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        if (got == 0) kill(-child, SIGKILL);
        _exit(0);
    } else if (watcher > 0) {
        waitpid(watcher, nullptr, 0);
    }
    close(guard[0]);
    auto giveUp = [&](const std::string& why) {
        kill(child, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (waitpid(child, nullptr, WNOHANG) != child && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
        (void)!write(guard[1], "x", 1);
        return Fail(why);
    };

    Picture last;
    // The splash: the game stops once it has shown it in full; then its field covers most of
    // the window.
    pid_t game = 0;
    while (Clock::now() < deadline && !(game = StoppedDescendant(child))) {
        if (waitpid(child, nullptr, WNOHANG) == child) return Fail("the program ended before it showed the splash");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!game) return giveUp("the game never stopped at the splash");
    const std::filesystem::path log = settings.parent_path() / "log.mwklog";
    if (!LogHolds(log, "screen check: the splash is shown in full")) {
        kill(game, SIGCONT);
        return giveUp("a process of the run stopped, but the game's log (" + log.string() + ") does not say the splash is shown");
    }
    const Window splashWindow = WindowOf(display, child);
    const bool splash = splashWindow && Grab(display, splashWindow, last) && Find(last, kSplashField).share > 0.5;
    WritePpm(last, pictures + "/splash.ppm");
    kill(game, SIGCONT);
    if (!splash) return giveUp("the splash picture did not fill the window (picture: splash.ppm)");

    if (serverError) {
        // The dialog's background, and text in its upper part (the message, above the button).
        std::string why = "the error dialog never showed";
        const bool shown = Poll(display, child, deadline, last, [&](const Picture& p) {
            const Area dialog = Find(p, kDialog);
            if (dialog.share < 0.05) return false;
            const int height = dialog.bottom - dialog.top;
            if (TextIn(p, dialog.left, dialog.top, dialog.right, dialog.top + height * 6 / 10) < 20) {
                why = "the error dialog shows no message";
                return false;
            }
            return true;
        });
        WritePpm(last, pictures + "/error.ppm");
        if (!shown) return giveUp(why + " (last picture: error.ppm)");
    } else if (mapDrag) {
        // The map: its background's water bands and hills cover much of the window, and the
        // picture holds still for a second.
        auto isMap = [](const Picture& p) {
            long mapPixels = 0;
            for (unsigned long px : p.pixels) mapPixels += IsMapColour(px) && px != 0x5AA0D2;
            return mapPixels >= static_cast<long>(p.pixels.size() / 10);
        };
        const bool map = HoldsStill(display, child, deadline, last, 10, isMap);
        WritePpm(last, pictures + "/map.ppm");
        if (!map) return giveUp("the map never showed and held still (last picture: map.ppm)");
        // The daily bonus opens over the map of a player who has not taken today's: its button
        // (the lowest green inside the dialog) takes it and closes it.
        // The counters' bar across the map's top, 140 of the map's 1536 units high, and the
        // buttons' bar along its bottom, from 1320 down, have the dialogs' colour: a dialog is
        // looked for between them.
        const int belowBar = last.height / 10;
        const int aboveBar = last.height * 1300 / 1536;
        if (const Area dialog = Find(last, kDialog, belowBar, aboveBar); dialog.share > 0.05) {
            Area button;
            button.top = -1;
            for (int y = dialog.bottom; y > dialog.top && button.top < 0; --y)
                for (int x = dialog.left; x <= dialog.right; ++x)
                    if (last.pixels[static_cast<std::size_t>(y) * last.width + x] == kButtonFace) {
                        button.top = y;
                        button.left = x;
                        break;
                    }
            if (button.top < 0) return giveUp("a dialog over the map has no button (last picture: map.ppm)");
            Click(display, WindowOf(display, child), button.left + 20, button.top - 10);
            const bool closed = HoldsStill(display, child, deadline, last, 10,
                                           [&](const Picture& p) { return isMap(p) && Find(p, kDialog, belowBar, aboveBar).share < 0.01; });
            WritePpm(last, pictures + "/map.ppm");
            if (!closed) return giveUp("the dialog over the map did not close (last picture: map.ppm)");
        }
        const Window window = WindowOf(display, child);
        // Away from the widgets along the edges and from the mission markers in the middle.
        const int x = last.width * 3 / 10, y = last.height * 6 / 10;
        const Picture before = last;
        std::string why;
        bool moved = false;
        for (const int dx : {-200, 200}) {
            Drag(display, window, x + (dx < 0 ? 100 : -100), y, dx);
            Picture after;
            // The drawn map holds still again (nothing coasts after the release).
            HoldsStill(display, child, Clock::now() + std::chrono::seconds(20), after, 5);
            WritePpm(after, pictures + (dx < 0 ? "/map_dragged_left.ppm" : "/map_dragged_right.ppm"));
            const Shift shift = MapShift(before, after, 450);
            std::fprintf(stderr, "pasturo_screen_check: drag %+d moved the map %+d (%ld edges, next best %ld)\n", dx,
                         shift.dx, shift.best, shift.second);
            if (shift.same) {
                why = "neither drag moved the map";
                continue;
            }
            if (shift.best == 0 || shift.best < 2 * shift.second) {
                why = "no single shift lines the map up after the drag";
                break;
            }
            // The map may lie against one end of its scroll range: then the drag that way moves
            // nothing and the other way must move the whole 200.
            if (std::abs(shift.dx - dx) <= 2) {
                moved = true;
                break;
            }
            why = "a drag of " + std::to_string(dx) + " pixels moved the map " + std::to_string(shift.dx);
            break;
        }
        if (!moved) return giveUp(why + " (pictures: map.ppm, map_dragged_*.ppm)");
    } else {
        // The menu: the sky behind, the logo and the Play button where the layout places them
        // (design units of the 2730 x 1536 design of a 16:9 window), give or take two pixels;
        // then text in the Play button's label (inside the white ring of its picture) and in
        // both version lines, which come once the server has answered.
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        std::string why = "the menu never showed";
        const bool menu = Poll(display, child, deadline, last, [&](const Picture& p) {
            if (fullscreen && (p.width != screenWidth || p.height != screenHeight)) {
                why = "the first launch's window does not cover the screen";
                return false;
            }
            const Area sky = Find(p, kMenuSky), logo = Find(p, kLogoMark), play = Find(p, kPlayButton);
            if (sky.share < 0.3 || logo.share <= 0 || play.share <= 0) return false;
            const double k = p.height / 1536.0;
            auto near = [&](int pixels, double design) { return std::abs(pixels - design * k) <= 2.0; };
            // The logo's red mark lies 20 of its 400 picture pixels inside an 800-unit box: 40 units.
            if (!(near(logo.left, 965 + 40) && near(logo.top, 160 + 40) && near(logo.right + 1, 1765 - 40))) {
                why = "the logo is not where the layout places it";
                return false;
            }
            if (!(near(play.left, 1115) && near(play.top, 900) && near(play.right + 1, 1615))) {
                why = "the Play button is not where the layout places it";
                return false;
            }
            auto text = [&](double left, double top, double right, double bottom) {
                return TextIn(p, static_cast<int>(left * k), static_cast<int>(top * k), static_cast<int>(right * k),
                              static_cast<int>(bottom * k));
            };
            const struct {
                const char* what;
                long pixels;
            } labels[] = {{"the Play button", text(1115 + 60, 900 + 50, 1615 - 60, 1100 - 50)},
                          {"the version line", text(40, 1460, 940, 1510)},
                          // at the right edge, whatever the screen's width
                          {"the second version line", text(p.width / k - 940, 1460, p.width / k - 40, 1510)}};
            for (const auto& label : labels) {
                if (label.pixels < 20) {
                    why = std::string(label.what) + " shows no text";
                    return false;
                }
            }
            return true;
        });
        WritePpm(last, pictures + "/menu.ppm");
        if (!menu) return giveUp(why + " (last picture: menu.ppm)");
    }

    kill(child, SIGTERM);
    int status = 0;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) != child) {
        if (Clock::now() > end) return giveUp("the program did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)!write(guard[1], "x", 1);
    XCloseDisplay(display);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("the program did not end with 0");
    return 0;
}
