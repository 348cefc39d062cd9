# The event queue, content list and item file download tests built a second time with
# ThreadSanitizer: the queue, the list requests and the hash check of finished files are where
# the network workers meet the pump's thread. The test build uses
# AddressSanitizer everywhere and the two cannot be mixed, so this program compiles the
# library sources itself (and the Windows error codes the file manager sets). It has no
# platform entry (tsan/no_entry.cpp stands in for it).
pkg_check_modules(DOWNLOADMGR_TSAN_DEPS REQUIRED IMPORTED_TARGET pugixml libzmq jsoncpp libcurl zlib openssl)
mwk_pkg_isystem_as_includes(DOWNLOADMGR_TSAN_DEPS)
file(GLOB downloadmgr_tsan_library_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/sources/downloadmgr/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/filedownloader/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/netlib/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src/*.cpp)
list(FILTER downloadmgr_tsan_library_sources EXCLUDE REGEX "(entry|entry_impl)\\.cpp$")
set(downloadmgr_tsan_generated
  ${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp
  ${PROJECT_BINARY_DIR}/sources/kosuplatform/kosu_version.cpp)
# Only the bundle is a build step's output; the version source is written at configure time
# (marked GENERATED it would close a ninja dependency cycle through kosu's unity object).
set_source_files_properties(${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp PROPERTIES GENERATED TRUE)

add_executable(downloadmgr_tsan_tests
  ${downloadmgr_tsan_library_sources}
  ${downloadmgr_tsan_generated}
  ${PROJECT_SOURCE_DIR}/compat/win32/src/error.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/no_entry.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_support.cpp
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer/NginxPeer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/event_queue_threads_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/item_file_downloader_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/content_manager_test.cpp)
add_dependencies(downloadmgr_tsan_tests netlib kosu)
set_target_properties(downloadmgr_tsan_tests PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
target_compile_options(downloadmgr_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer -Wno-deprecated-declarations)
target_link_options(downloadmgr_tsan_tests PRIVATE -fsanitize=thread)
target_include_directories(downloadmgr_tsan_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/sources/downloadmgr/src
  ${PROJECT_SOURCE_DIR}/sources/filedownloader/src
  ${PROJECT_SOURCE_DIR}/sources/netlib/include
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src
  ${PROJECT_SOURCE_DIR}/compat/win32/include
  ${PROJECT_SOURCE_DIR}/tests/support
  ${PROJECT_SOURCE_DIR}/tests/sources/kosuplatform
  ${PROJECT_SOURCE_DIR}/tests/sources/netlib
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer
  ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(downloadmgr_tsan_tests PRIVATE
  GTest::gmock_main PkgConfig::DOWNLOADMGR_TSAN_DEPS PkgConfig::DM_TEST_HTTPLIB Threads::Threads)

find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(downloadmgr_tsan_command ${SETARCH_PROGRAM} -R $<TARGET_FILE:downloadmgr_tsan_tests>)
else()
  set(downloadmgr_tsan_command $<TARGET_FILE:downloadmgr_tsan_tests>)
endif()
add_test(NAME downloadmgr.QueueAndListsUnderThreadSanitizer COMMAND ${downloadmgr_tsan_command})
set_tests_properties(downloadmgr.QueueAndListsUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/downloadmgr_tsan.supp" TIMEOUT 300)
