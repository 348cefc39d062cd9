mwk_fuzzer(netlib_gzip_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/netlib_gzip_fuzz.cpp DEPS netlib)
add_dependencies(mwk_fuzzers netlib_gzip_fuzz)
