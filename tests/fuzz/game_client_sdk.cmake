mwk_fuzzer(game_client_sdk_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_client_sdk_fuzz.cpp DEPS game_store)
if(TARGET game_client_sdk_fuzz)
  add_dependencies(mwk_fuzzers game_client_sdk_fuzz)
endif()
