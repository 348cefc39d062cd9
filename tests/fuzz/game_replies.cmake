mwk_fuzzer(game_replies_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_replies_fuzz.cpp DEPS game_profile game_live)
if(TARGET game_replies_fuzz)
  target_compile_definitions(game_replies_fuzz PRIVATE
    GAME_FUZZ_DICTS="${PROJECT_SOURCE_DIR}/tests/fixtures/game/dicts_full.json"
    GAME_FUZZ_STATE="${PROJECT_SOURCE_DIR}/tests/fixtures/game/user_advanced.json"
    GAME_FUZZ_STICKERS=L"${PROJECT_SOURCE_DIR}/data/project/stickers.xml")
  add_dependencies(mwk_fuzzers game_replies_fuzz)
endif()
