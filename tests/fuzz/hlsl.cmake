# The HLSL compiler (shader assets are data) and the code-stream loader.
if(TARGET compat_d3dx)
  mwk_fuzzer(hlsl_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/hlsl_fuzz.cpp DEPS compat_d3dx)
  add_dependencies(mwk_fuzzers hlsl_fuzz)
  mwk_fuzzer(hlsl_code_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/hlsl_code_fuzz.cpp DEPS compat_d3dx)
  # Seeds: the shipped shaders.
  foreach(t IN ITEMS hlsl_fuzz hlsl_code_fuzz)
    if(TARGET ${t})
      target_compile_definitions(${t} PRIVATE MWK_SHADERS="${PROJECT_SOURCE_DIR}/data/shaders/builtin")
    endif()
  endforeach()
  add_dependencies(mwk_fuzzers hlsl_code_fuzz)
endif()
