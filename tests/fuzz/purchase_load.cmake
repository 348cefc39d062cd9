mwk_fuzzer(purchase_load_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/purchase_load_fuzz.cpp DEPS game_store)
if(TARGET purchase_load_fuzz)
  add_dependencies(mwk_fuzzers purchase_load_fuzz)
endif()
