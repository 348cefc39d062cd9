# Packaged and XML forms of clip, particle and sound assets as the factories read them.
mwk_fuzzer(res_media_assets_fuzz SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/res_media_assets_fuzz.cpp DEPS mwk_anim mwk_sound)
add_dependencies(mwk_fuzzers res_media_assets_fuzz)
