mwk_fuzzer(res_font_geometry_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_font_geometry_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_font_geometry_fuzz)
