// A program that installs the engine's crash handler and crashes as told:
//   crash_engine_child <mode> <user data folder, may be empty>
#include "engine/core/crashhandler.h"
#include "engine/core/textconv.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <cstring>

// The child must meet its crash itself: the sanitizers would otherwise report it first.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}

#define CRASHER extern "C" __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {
volatile int g_zero = 0;
volatile bool g_forever = true;
int* volatile g_null = nullptr;
const char* volatile g_notANumber = "twelve";
}  // namespace

CRASHER int EngineNullDereference() { return *g_null; }

CRASHER int EngineIntegerDivision() { return 7 / g_zero; }

CRASHER int EngineStackOverflow(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (g_forever) return EngineStackOverflow(depth + 1) + pad[0];
    return pad[0];
}

// A number that is not one, read the way the settings getters read it.
CRASHER int EngineUncaughtException() { return boost::lexical_cast<int>(g_notANumber); }

CRASHER void EngineBreakpoint() { __asm__ volatile("int3"); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_engine_child <mode> <user data folder>\n");
        return 2;
    }
    mwk::diag::InstallCrashHandler();
    if (argv[2][0]) mwk::diag::SetCrashDumpFolder(mwk::core::Utf8ToWide(argv[2]));
    const char* mode = argv[1];
    if (!std::strcmp(mode, "null")) return EngineNullDereference();
    if (!std::strcmp(mode, "divide")) return EngineIntegerDivision();
    if (!std::strcmp(mode, "overflow")) return EngineStackOverflow(0);
    if (!std::strcmp(mode, "throw")) return EngineUncaughtException();
    if (!std::strcmp(mode, "breakpoint")) EngineBreakpoint();
    if (!std::strcmp(mode, "none")) return 0;
    std::fprintf(stderr, "crash_engine_child: unknown mode %s\n", mode);
    return 2;
}
