// The thread-pool stress run as a plain program, built with ThreadSanitizer.
#include "threadpool_stress.h"

#include <cstdio>

int main() {
    const std::string failures = mwk_test::RunThreadPoolStress(6, 500);
    if (!failures.empty()) {
        std::fprintf(stderr, "%s", failures.c_str());
        return 1;
    }
    std::puts("thread pool stress: passed");
    return 0;
}
