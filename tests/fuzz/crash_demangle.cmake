mwk_fuzzer(crash_demangle_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/crash_demangle_fuzz.cpp DEPS compat_crash)
if(TARGET crash_demangle_fuzz)
  add_dependencies(mwk_fuzzers crash_demangle_fuzz)
endif()
