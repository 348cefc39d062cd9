mwk_fuzzer(d3d9_draw_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/d3d9_draw_fuzz.cpp DEPS compat_d3d9)
if(TARGET d3d9_draw_fuzz)
  add_dependencies(mwk_fuzzers d3d9_draw_fuzz)
endif()
