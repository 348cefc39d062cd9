mwk_fuzzer(res_imagedesc_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_imagedesc_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_imagedesc_fuzz)
