mwk_fuzzer(downloadmgr_content_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/downloadmgr_content_fuzz.cpp DEPS downloadmgr)
if(TARGET downloadmgr_content_fuzz)
  add_dependencies(mwk_fuzzers downloadmgr_content_fuzz)
endif()
