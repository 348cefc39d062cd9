mwk_fuzzer(updater_reply_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/updater_reply_fuzz.cpp DEPS updater_core)
add_dependencies(mwk_fuzzers updater_reply_fuzz)
