# The render effect definitions, "properties/render_effects.xml", and the effects made from them.
mwk_fuzzer(render_effects_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/render_effects_fuzz.cpp DEPS mwk_graphics)
add_dependencies(mwk_fuzzers render_effects_fuzz)
