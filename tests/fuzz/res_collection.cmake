# A collection's index, "collection.xml".
mwk_fuzzer(res_collection_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_collection_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_collection_fuzz)
