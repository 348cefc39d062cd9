# Level and scene XML through the level compiler; the seed is the fixture level that holds
# every object and block kind.
mwk_fuzzer(qe_level_xml_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/qe_level_xml_fuzz.cpp DEPS mwk_qe)
if(TARGET qe_level_xml_fuzz)
  target_compile_definitions(qe_level_xml_fuzz PRIVATE MWK_QE_LEVEL="${PROJECT_SOURCE_DIR}/tests/fixtures/qe/levels/test1")
  add_dependencies(mwk_fuzzers qe_level_xml_fuzz)
endif()
