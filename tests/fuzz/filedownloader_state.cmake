mwk_fuzzer(filedownloader_state_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/filedownloader_state_fuzz.cpp
  DEPS filedownloader)
add_dependencies(mwk_fuzzers filedownloader_state_fuzz)
