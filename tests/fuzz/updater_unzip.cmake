mwk_fuzzer(updater_unzip_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/updater_unzip_fuzz.cpp DEPS updater_core)
add_dependencies(mwk_fuzzers updater_unzip_fuzz)
