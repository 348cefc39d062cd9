mwk_fuzzer(window_broadcast_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/window_broadcast_fuzz.cpp DEPS compat_win32)
if(TARGET window_broadcast_fuzz)
  add_dependencies(mwk_fuzzers window_broadcast_fuzz)
endif()
