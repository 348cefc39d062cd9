mwk_fuzzer(res_package_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_package_fuzz.cpp DEPS mwk_res mwk_respack)
add_dependencies(mwk_fuzzers res_package_fuzz)
