mwk_fuzzer(anim_clip_compile_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/anim_clip_compile_fuzz.cpp DEPS mwk_anim)
add_dependencies(mwk_fuzzers anim_clip_compile_fuzz)
