mwk_fuzzer(res_descimage_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_descimage_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_descimage_fuzz)
