mwk_fuzzer(updater_unzip_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/updater_unzip_fuzz.cpp DEPS updater_core)
if(TARGET updater_unzip_fuzz)
  # The seed archive is written with minizip, as the updater's tests write theirs.
  pkg_check_modules(MWK_FUZZ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
  target_link_libraries(updater_unzip_fuzz PRIVATE PkgConfig::MWK_FUZZ_MINIZIP)
  add_dependencies(mwk_fuzzers updater_unzip_fuzz)
endif()
