// SIGTERM and SIGINT as a close request: the handler only notes the signal, and the next
// look at the message queue with a window there asks every top-level window to close, as
// the player's close button does, so the program shuts down in order and its log reaches the disk. A second
// signal finds the default action again and ends the process at once.
#include "window_internal.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteCloseSignal(int signum) { g_pending.store(signum, std::memory_order_relaxed); }

}  // namespace

namespace compat {

bool CloseWindowsOnSignals() {
    struct sigaction action {};
    action.sa_handler = &NoteCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

bool IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

}  // namespace compat

namespace compat::detail {

void DeliverCloseSignal() {
    if (g_pending.load(std::memory_order_relaxed) == 0) return;
    // A signal that comes before the first window waits for it: the program's loop closes
    // through its window.
    const std::vector<HWND> windows = TopLevelWindows();
    if (windows.empty() || g_pending.exchange(0) == 0) return;
    for (HWND hwnd : windows) Enqueue(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace compat::detail
