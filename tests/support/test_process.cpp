// Compiled into every unit test program. CTest hands a discovered test only the first
// variable of an ENVIRONMENT list, so the settings every test program needs are made here,
// before main: the sanitizers' defaults and OpenAL Soft's silent output. A value already in
// the environment wins.
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

namespace {

struct TestProcessEnvironment {
    TestProcessEnvironment() { setenv("ALSOFT_DRIVERS", "null", 0); }
};

const TestProcessEnvironment g_Environment;

}  // namespace
