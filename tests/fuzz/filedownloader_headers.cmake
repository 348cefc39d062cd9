mwk_fuzzer(filedownloader_headers_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/filedownloader_headers_fuzz.cpp
  DEPS filedownloader)
add_dependencies(mwk_fuzzers filedownloader_headers_fuzz)
