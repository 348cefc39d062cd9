# Particle XML and stored particle descriptions, and a system driven over what they give.
mwk_fuzzer(anim_particles_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/anim_particles_fuzz.cpp DEPS mwk_anim)
add_dependencies(mwk_fuzzers anim_particles_fuzz)
