# A real X server (Xvfb) shows a frame drawn through the Direct3D stand-in in our window;
# the check reads the server's framebuffer file.
find_program(XVFB_RUN xvfb-run)
if(TARGET compat_d3d9 AND XVFB_RUN)
  add_executable(window_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/window_xvfb_check.cpp)
  target_link_libraries(window_xvfb_check PRIVATE compat_win32 compat_d3d9 mwk_warnings)
  set(_fbdir ${CMAKE_CURRENT_BINARY_DIR}/xvfb_fb)
  file(MAKE_DIRECTORY ${_fbdir})
  add_test(NAME WindowXvfb.FrameIsOnTheScreen
           COMMAND ${XVFB_RUN} -a -s "-screen 0 320x240x24 -fbdir ${_fbdir}"
                   $<TARGET_FILE:window_xvfb_check> ${_fbdir}/Xvfb_screen0)
  # The X and D-Bus client libraries keep allocations until exit; ours are checked elsewhere.
  set_tests_properties(WindowXvfb.FrameIsOnTheScreen PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;SDL_VIDEODRIVER=x11;MWK_MESSAGE_BOX=stderr"
    SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
endif()
