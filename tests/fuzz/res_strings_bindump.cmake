mwk_fuzzer(res_strings_bindump_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_strings_bindump_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_strings_bindump_fuzz)
