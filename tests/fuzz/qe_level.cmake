mwk_fuzzer(qe_level_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/qe_level_fuzz.cpp DEPS mwk_qe)
if(TARGET qe_level_fuzz)
  target_compile_definitions(qe_level_fuzz PRIVATE
    MWK_QE_GOLDEN="${PROJECT_SOURCE_DIR}/tests/fixtures/qe/prebuilt/_b_test1.xml")
endif()
add_dependencies(mwk_fuzzers qe_level_fuzz)
# The corrupted prebuilt images of the scene-engine fixtures, each run once (files, not a
# corpus folder, so that nothing is written into the source tree).
file(GLOB qe_level_corpus CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/qe/corpus/*)
add_test(NAME qe_level_fuzz_corpus COMMAND qe_level_fuzz ${qe_level_corpus})
set_tests_properties(qe_level_fuzz_corpus PROPERTIES LABELS fuzz)
