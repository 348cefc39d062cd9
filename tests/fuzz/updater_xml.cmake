mwk_fuzzer(updater_xml_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/updater_xml_fuzz.cpp DEPS updater_core)
add_dependencies(mwk_fuzzers updater_xml_fuzz)
