mwk_fuzzer(game_settings_file_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_settings_file_fuzz.cpp DEPS game_base)
if(TARGET game_settings_file_fuzz)
  add_dependencies(mwk_fuzzers game_settings_file_fuzz)
endif()
