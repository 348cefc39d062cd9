mwk_fuzzer(res_alphamask_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_alphamask_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_alphamask_fuzz)
