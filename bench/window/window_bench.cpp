// What a visible window costs: runs window_frames (300 idle frames at 60 per second) once
// headless and once in a real window on an Xvfb server that this tool starts, and prints
// for each the CPU time, the peak resident memory, the time from start to the first
// presented frame and the time from the start of the close to the exit, then the goals:
//   windowed CPU at most 1.5 x the headless run's, resident memory under 40 MB (windowed and
//   headless; peak resident set, ru_maxrss, in MiB),
//   first frame within 0.5 s of start, close within 0.3 s.
//
// usage: window_bench [--runs N] [--program PATH ARGS...]
//   --runs N     runs of each kind (default 3); the median is reported
//   --program    measures another program instead (e.g. pasturo --frames 300); a program
//                that does not print "first-frame" / "closing" lines gets no times for them
// Exits with 1 when a run does not exit with 0, when window_frames presents no frame or when
// Xvfb does not start (nothing measured), never on a goal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    bool ok = false;
    double cpu = 0;          // seconds, user + system
    double rssMb = 0;        // peak resident set, MB
    double firstFrame = -1;  // seconds from start, -1: not reported
    double close = -1;       // seconds from "closing" to exit, -1: not reported
    double wall = 0;
    bool allFramed = true;   // every run reported its first frame
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string SelfDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p(buf);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Starts Xvfb on a free display; returns its pid (display in `display`), or -1.
pid_t StartXvfb(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (poll(&p, 1, 200) <= 0) continue;
        char c[64];
        ssize_t n = read(fds[0], c, sizeof(c));
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (text.empty() || text.find('\n') == std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    char name[32];
    std::snprintf(name, sizeof(name), ":%d", std::atoi(text.c_str()));
    display = name;
    return pid;
}

Result RunOnce(const std::vector<std::string>& argv, const std::string& display) {
    Result r;
    int out[2];
    if (pipe(out) != 0) return r;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        if (display.empty()) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("MWK_HEADLESS", "1", 1);
        } else {
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("MWK_HEADLESS");
            setenv("SDL_VIDEODRIVER", "x11", 1);
        }
        setenv("MWK_MESSAGE_BOX", "stderr", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return r;
    }
    std::string line;
    Clock::time_point closing{};
    char buf[256];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0) break;
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            if (line == "first-frame" && r.firstFrame < 0) r.firstFrame = Seconds(now - start);
            if (line == "closing") closing = now;
            line.clear();
        }
    }
    close(out[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const auto end = Clock::now();
    r.wall = Seconds(end - start);
    if (closing != Clock::time_point{}) r.close = Seconds(end - closing);
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.rssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Result MedianOf(const std::vector<Result>& runs) {
    Result m;
    std::vector<double> cpu, rss, first, close, wall;
    m.ok = !runs.empty();
    for (const Result& r : runs) {
        m.ok = m.ok && r.ok;
        cpu.push_back(r.cpu);
        rss.push_back(r.rssMb);
        if (r.firstFrame >= 0) first.push_back(r.firstFrame);
        m.allFramed = m.allFramed && r.firstFrame >= 0;
        if (r.close >= 0) close.push_back(r.close);
        wall.push_back(r.wall);
    }
    m.cpu = Median(cpu);
    m.rssMb = Median(rss);
    m.firstFrame = Median(first);
    m.close = Median(close);
    m.wall = Median(wall);
    return m;
}

void Print(const char* name, const Result& r) {
    std::printf("  %-9s cpu %6.3f s   rss %6.1f MB   first frame ", name, r.cpu, r.rssMb);
    if (r.firstFrame >= 0) std::printf("%6.3f s", r.firstFrame); else std::printf("   n/a  ");
    std::printf("   close ");
    if (r.close >= 0) std::printf("%6.3f s", r.close); else std::printf("   n/a  ");
    std::printf("   wall %6.2f s%s\n", r.wall, r.ok ? "" : "   (FAILED: the program did not exit with 0)");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> program;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            for (++i; i < argc; ++i) program.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: window_bench [--runs N] [--program PATH ARGS...]\n");
            return 2;
        }
    }
    const bool ownFrames = program.empty();
    if (ownFrames) program = {SelfDir() + "/window_frames", "300"};
    if (access(program[0].c_str(), X_OK) != 0) {
        std::fprintf(stderr, "window_bench: %s is not there\n", program[0].c_str());
        return 2;
    }
    std::string display;
    pid_t xvfb = StartXvfb(display);
    if (xvfb < 0) {
        std::fprintf(stderr, "window_bench: Xvfb did not start; nothing measured\n");
        return 1;
    }
    std::vector<Result> headless, windowed;
    for (int i = 0; i < runs; ++i) {
        headless.push_back(RunOnce(program, ""));
        windowed.push_back(RunOnce(program, display));
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    const Result h = MedianOf(headless), w = MedianOf(windowed);
    std::printf("%s, median of %d runs each\n", program[0].c_str(), runs);
    Print("headless", h);
    Print("windowed", w);
    const double ratio = h.cpu > 0 ? w.cpu / h.cpu : 0;
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("goals (windowed under Xvfb; memory also headless):\n");
    std::printf("  CPU at most 1.5 x headless:   ratio %.2f   %s\n", ratio, verdict(ratio <= 1.5));
    std::printf("  resident memory under 40 MB:  windowed %.1f MB   %s;   headless %.1f MB   %s\n", w.rssMb,
                verdict(w.rssMb < 40), h.rssMb, verdict(h.rssMb < 40));
    if (w.firstFrame >= 0)
        std::printf("  first frame within 0.5 s:     %.3f s   %s\n", w.firstFrame, verdict(w.firstFrame <= 0.5));
    if (w.close >= 0) std::printf("  close within 0.3 s:           %.3f s   %s\n", w.close, verdict(w.close <= 0.3));
    if (ownFrames && !(h.allFramed && w.allFramed)) {
        std::fprintf(stderr, "window_bench: a run of window_frames presented no frame\n");
        return 1;
    }
    return h.ok && w.ok ? 0 : 1;
}
