# The seed is encoded by libvorbisenc, as the sound tests' fixtures are.
mwk_fuzzer(sound_ogg_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/sound_ogg_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/sound/openal/oggfixture.cpp
  DEPS mwk_sound)
if(TARGET sound_ogg_fuzz)
  pkg_check_modules(MWK_FUZZ_VORBIS_TOOLS REQUIRED IMPORTED_TARGET vorbisenc vorbisfile)
  target_include_directories(sound_ogg_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/openal)
  target_link_libraries(sound_ogg_fuzz PRIVATE PkgConfig::MWK_FUZZ_VORBIS_TOOLS)
  add_dependencies(mwk_fuzzers sound_ogg_fuzz)
endif()
