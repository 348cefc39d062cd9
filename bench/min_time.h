// The benches that time short frames run each benchmark for at least a second unless the
// command line names another shortest time: `--benchmark_min_time=0.01` gives the brief run
// of the smoke (bench/smoke). A MinTime() set on a benchmark would win over the flag.
#pragma once

#include <cstring>
#include <vector>

namespace bench {

// Before benchmark::Initialize: argv with "--benchmark_min_time=1" put in front when it names none.
inline void DefaultMinTime(int& argc, char**& argv) {
    static char flag[] = "--benchmark_min_time=1";
    static std::vector<char*> args;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0) return;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), flag);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
}

}  // namespace bench
