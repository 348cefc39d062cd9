mwk_fuzzer(game_strings_reply_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_strings_reply_fuzz.cpp DEPS game_profile)
if(TARGET game_strings_reply_fuzz)
  add_dependencies(mwk_fuzzers game_strings_reply_fuzz)
endif()
