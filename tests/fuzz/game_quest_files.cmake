mwk_fuzzer(game_quest_files_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_quest_files_fuzz.cpp DEPS game_live)
if(TARGET game_quest_files_fuzz)
  target_compile_definitions(game_quest_files_fuzz PRIVATE
    GAME_FUZZ_QUESTS="${PROJECT_SOURCE_DIR}/data/project/quests.xml"
    GAME_FUZZ_DIALOGS="${PROJECT_SOURCE_DIR}/data/project/dialogs.xml")
  add_dependencies(mwk_fuzzers game_quest_files_fuzz)
endif()
