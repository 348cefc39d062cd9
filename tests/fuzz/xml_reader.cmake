mwk_fuzzer(xml_reader_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/xml_reader_fuzz.cpp DEPS mwk_core)
add_dependencies(mwk_fuzzers xml_reader_fuzz)
