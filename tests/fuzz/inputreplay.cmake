mwk_fuzzer(inputreplay_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/inputreplay_fuzz.cpp DEPS mwk_core)
add_dependencies(mwk_fuzzers inputreplay_fuzz)
