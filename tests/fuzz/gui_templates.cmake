# GUI layouts and templates documents through the GUI templates factory and the toolkit's
# loaders; the seed starts from the shipped GUI asset.
mwk_fuzzer(gui_templates_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/gui_templates_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/support/test_font.cpp
  DEPS mwk_gui)
if(TARGET gui_templates_fuzz)
  target_include_directories(gui_templates_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(gui_templates_fuzz PRIVATE MWK_GUI_CONTENT="${PROJECT_SOURCE_DIR}/content/assets/ui.col")
  add_dependencies(mwk_fuzzers gui_templates_fuzz)
endif()
