mwk_fuzzer(format_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/format_fuzz.cpp DEPS mwk_core)
add_dependencies(mwk_fuzzers format_fuzz)
