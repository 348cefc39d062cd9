mwk_fuzzer(netlib_json_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/netlib_json_fuzz.cpp DEPS netlib)
add_dependencies(mwk_fuzzers netlib_json_fuzz)
