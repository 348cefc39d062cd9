mwk_fuzzer(res_gamepack_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_gamepack_fuzz.cpp DEPS mwk_res mwk_respack)
add_dependencies(mwk_fuzzers res_gamepack_fuzz)
