# The WebM reading path: container parsing, the frame index, seeking and VP8 decoding.
mwk_fuzzer(video_webm_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/video_webm_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/tests/engine/graphics/webm_fixture.cpp
  DEPS mwk_graphics)
if(TARGET video_webm_fuzz)
  target_include_directories(video_webm_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/graphics)
  add_dependencies(mwk_fuzzers video_webm_fuzz)
endif()
