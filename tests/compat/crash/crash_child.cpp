// A program that installs the crash handler and then crashes as its first argument says:
//   crash_child <mode> <dump folder>
// The modes name the function that crashes, so that a test can look for it in the stack.
#include "crash/crash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

// The child must meet its crash itself: the sanitizers would otherwise report it first.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}

#define CRASHER extern "C" __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {
volatile int g_zero = 0;
volatile bool g_forever = true;
int* volatile g_null = nullptr;
}  // namespace

CRASHER int CrashNullDereference() { return *g_null; }

CRASHER int CrashIntegerDivision() { return 7 / g_zero; }

CRASHER int CrashStackOverflow(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (g_forever) return CrashStackOverflow(depth + 1) + pad[0];
    return pad[0];
}

CRASHER void CrashUncaughtException() { throw std::runtime_error("nobody catches this"); }

CRASHER void CrashBreakpoint() { __asm__ volatile("int3"); }

CRASHER void CrashIllegalInstruction() { __builtin_trap(); }

CRASHER void CrashAbort() { std::abort(); }

CRASHER void CrashOnWorkerThread() { g_zero = *g_null; }

CRASHER void CrashTogether(volatile bool* go) {
    while (!*go) {
    }
    g_zero = *g_null;
}

// A worker with its own alternate stack overflows its stack.
void OverflowOnWorker() {
    compat::crash::PrepareThread();
    CrashStackOverflow(0);
}

// A filter that crashes itself.
CRASHER LONG CrashingFilter(EXCEPTION_POINTERS*) { return *g_null; }

namespace mwk_crash_child {
struct Worker {
    __attribute__((noinline, no_sanitize("address", "undefined"))) static int Run();
};
int Worker::Run() { return *g_null + 1; }
}  // namespace mwk_crash_child

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_child <mode> <dump folder>\n");
        return 2;
    }
    compat::crash::Install(argv[2]);
    const char* mode = argv[1];
    if (!std::strcmp(mode, "null")) return CrashNullDereference();
    if (!std::strcmp(mode, "divide")) return CrashIntegerDivision();
    if (!std::strcmp(mode, "overflow")) return CrashStackOverflow(0);
    if (!std::strcmp(mode, "throw")) CrashUncaughtException();
    if (!std::strcmp(mode, "breakpoint")) CrashBreakpoint();
    if (!std::strcmp(mode, "illegal")) CrashIllegalInstruction();
    if (!std::strcmp(mode, "abort")) CrashAbort();
    if (!std::strcmp(mode, "member")) return mwk_crash_child::Worker::Run();
    if (!std::strcmp(mode, "thread")) std::thread(CrashOnWorkerThread).join();
    if (!std::strcmp(mode, "overflow-thread")) std::thread(OverflowOnWorker).join();
    if (!std::strcmp(mode, "race")) {
        // Several threads crash at once: one reports, the others wait for the end.
        static volatile bool go = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back(CrashTogether, &go);
        go = true;
        CrashTogether(&go);
    }
    if (!std::strcmp(mode, "filter-crash")) {
        SetUnhandledExceptionFilter(CrashingFilter);
        return CrashIntegerDivision();
    }
    if (!std::strcmp(mode, "none")) return 0;
    std::fprintf(stderr, "crash_child: unknown mode %s\n", mode);
    return 2;
}
