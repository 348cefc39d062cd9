# The project's asset profiles, "project/assetprofiles.xml".
mwk_fuzzer(res_assetprofiles_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_assetprofiles_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_assetprofiles_fuzz)
