mwk_fuzzer(imagelib_bmp_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/imagelib_bmp_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/tests/engine/misc/imagelib/encoders.cpp
  DEPS mwk_imagelib PkgConfig::MWK_PNG PkgConfig::MWK_JPEG PkgConfig::MWK_OPENJP2 PkgConfig::MWK_LZO2 mwk_giflib)
if(TARGET imagelib_bmp_fuzz)
  target_include_directories(imagelib_bmp_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/misc/imagelib)
  add_dependencies(mwk_fuzzers imagelib_bmp_fuzz)
endif()
