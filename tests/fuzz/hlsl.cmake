# The HLSL compiler (shader assets are data) and the code-stream loader.
if(TARGET compat_d3dx)
  mwk_fuzzer(hlsl_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/hlsl_fuzz.cpp DEPS compat_d3dx)
  add_dependencies(mwk_fuzzers hlsl_fuzz)
  mwk_fuzzer(hlsl_code_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/hlsl_code_fuzz.cpp DEPS compat_d3dx)
  add_dependencies(mwk_fuzzers hlsl_code_fuzz)
endif()
