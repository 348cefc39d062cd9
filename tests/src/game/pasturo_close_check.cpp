// Runs the game program and takes its window away the ways a desktop does, then checks for
// an ordered shutdown: exit status 0, "closed after N passes" on standard output and a log
// whose last line is the application's farewell.
//
//   pasturo_close_check <pasturo> signal    SIGTERM once the program catches it (any display)
//   pasturo_close_check <pasturo> destroy   another X client destroys the window once it shows
//                                           the game's background (needs an X server)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(120);  // each wait's guard against a hang

int Fail(const std::string& why) {
    std::fprintf(stderr, "pasturo_close_check: %s\n", why.c_str());
    return 1;
}

// Polls `ready` every 10 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& ready) {
    const auto end = Clock::now() + kTimeout;
    while (Clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The process has a handler for SIGTERM (the SigCgt mask of /proc/<pid>/status).
bool CatchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The viewable top-level window of `pid` (by _NET_WM_PID), or 0.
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
            data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// The window shows the splash picture (its field 0x1E6E3C, or the mark in its middle,
// 0xF2D24B), or the wait dialog over it (0x4A3426) while no server answers: a pass has run.
// Two points are read, the middle and one a twelfth of the height above it, since the wait
// dialog's text may cover the middle.
bool ShowsBackground(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2 || attributes.height < 2)
        return false;
    for (const int y : {attributes.height / 2, attributes.height / 2 - attributes.height / 12}) {
        XImage* image = XGetImage(display, window, attributes.width / 2, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        if (pixel == 0x1E6E3C || pixel == 0xF2D24B || pixel == 0x4A3426) return true;
    }
    return false;
}

// Everything the child writes to the pipe until it closes it, or until the time is up.
std::string ReadAll(int fd) {
    std::string out;
    const auto end = Clock::now() + kTimeout;
    char buffer[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: pasturo_close_check <pasturo> signal|destroy");
    const std::string mode = argv[2];
    if (mode != "signal" && mode != "destroy") return Fail("unknown mode " + mode);
    Display* display = nullptr;
    if (mode == "destroy") {
        display = XOpenDisplay(nullptr);
        if (!display) return Fail("no X display");
        // Windows of other clients come and go while they are looked at.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    int out[2];
    if (pipe(out) != 0) return Fail("pipe");
    const pid_t child = fork();
    if (child < 0) return Fail("fork");
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Only the close under test may end the run.
        execl(argv[1], argv[1], "--frames", "1000000", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    auto giveUp = [&](const std::string& why) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return Fail(why);
    };

    if (mode == "signal") {
        if (!WaitFor([&] { return CatchesSigterm(child); })) return giveUp("SIGTERM is never caught");
        kill(child, SIGTERM);
    } else {
        Window window = 0;
        if (!WaitFor([&] { return (window = WindowOf(display, child)) != 0 && ShowsBackground(display, window); }))
            return giveUp("no window showed a frame");
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    const std::string stdoutText = ReadAll(out[0]);
    close(out[0]);
    int status = 0;
    if (!WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; })) return giveUp("the program did not end");
    std::printf("%s", stdoutText.c_str());
    if (display) XCloseDisplay(display);
    if (!WIFEXITED(status)) return Fail("ended by signal " + std::to_string(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0) return Fail("exit status " + std::to_string(WEXITSTATUS(status)));

    const std::string closing = "closed after ";
    const std::size_t at = stdoutText.find(closing);
    const std::size_t logAt = stdoutText.find("; log in ", at);
    const std::size_t end = stdoutText.find('\n', logAt);
    if (at == std::string::npos || logAt == std::string::npos || end == std::string::npos)
        return Fail("no closing line");
    const long passes = std::strtol(stdoutText.c_str() + at + closing.size(), nullptr, 10);
    // The window was drawn before it was destroyed, so passes were run and must be counted.
    if (mode == "destroy" && passes < 1) return Fail("passes not counted: " + std::to_string(passes));
    std::ifstream logFile(stdoutText.substr(logAt + 9, end - logAt - 9));
    std::stringstream log;
    log << logFile.rdbuf();
    const std::string text = log.str();
    if (text.find("[app][1]: shutdown complete...") == std::string::npos) return Fail("no ordered shutdown in the log");
    const std::size_t last = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', last);
    const std::string lastLine = text.substr(start == std::string::npos ? 0 : start + 1, last - start);
    if (lastLine.find("[app][1]: app destroyed") == std::string::npos)
        return Fail("last log line is '" + lastLine + "'");
    return 0;
}
