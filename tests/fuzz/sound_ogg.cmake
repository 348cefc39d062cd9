mwk_fuzzer(sound_ogg_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/sound_ogg_fuzz.cpp DEPS mwk_sound)
add_dependencies(mwk_fuzzers sound_ogg_fuzz)
