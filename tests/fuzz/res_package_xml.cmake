# Package lists in XML, as the resource manager finds them under "packages".
mwk_fuzzer(res_package_xml_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_package_xml_fuzz.cpp DEPS mwk_res)
add_dependencies(mwk_fuzzers res_package_xml_fuzz)
