mwk_fuzzer(game_tournament_files_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/game_tournament_files_fuzz.cpp
           DEPS game_live game_profile)
if(TARGET game_tournament_files_fuzz)
  target_compile_definitions(game_tournament_files_fuzz PRIVATE
    GAME_FUZZ_DESCRIPTION="${PROJECT_SOURCE_DIR}/data/project/tournament_session.xml"
    GAME_FUZZ_AMENITIES="${PROJECT_SOURCE_DIR}/data/project/roulette_amenities.xml")
  add_dependencies(mwk_fuzzers game_tournament_files_fuzz)
endif()
