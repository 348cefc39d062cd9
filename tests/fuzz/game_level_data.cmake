mwk_fuzzer(game_level_data_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_level_data_fuzz.cpp DEPS game_level)
if(TARGET game_level_data_fuzz)
  target_compile_definitions(game_level_data_fuzz PRIVATE
    GAME_FUZZ_DICTS="${PROJECT_SOURCE_DIR}/tests/fixtures/game/dicts_level.json")
  add_dependencies(mwk_fuzzers game_level_data_fuzz)
endif()
