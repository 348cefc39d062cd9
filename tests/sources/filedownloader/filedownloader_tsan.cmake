# The downloader's tests built a second time with ThreadSanitizer, over the downloader, the
# network and the platform libraries compiled here: the test build uses AddressSanitizer
# everywhere and the two cannot be mixed.
pkg_check_modules(FD_TSAN_DEPS REQUIRED IMPORTED_TARGET libzmq jsoncpp libcurl zlib openssl)
mwk_pkg_isystem_as_includes(FD_TSAN_DEPS)

file(GLOB fd_tsan_library_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/sources/filedownloader/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/netlib/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src/*.cpp)
# The platform entry creates every service of the libraries above these; the tests install
# their own entries through the holder in tsan/.
list(FILTER fd_tsan_library_sources EXCLUDE REGEX "/(entry|entry_impl)\\.cpp$")
set(fd_tsan_generated
  ${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp
  ${PROJECT_BINARY_DIR}/sources/kosuplatform/kosu_version.cpp)
# Only the bundle is a build step's output; the version source is written at configure time
# (marked GENERATED it would close a ninja dependency cycle through kosu's unity object).
set_source_files_properties(${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp PROPERTIES GENERATED TRUE)

add_executable(filedownloader_tsan_tests
  ${fd_tsan_library_sources}
  ${fd_tsan_generated}
  ${PROJECT_SOURCE_DIR}/compat/win32/src/error.cpp
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer/NginxPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/kosu_entry_holder.cpp
  ${filedownloader_test_sources})
# The generated sources come from the libraries' own build steps.
add_dependencies(filedownloader_tsan_tests netlib kosu)
set_target_properties(filedownloader_tsan_tests PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
target_compile_options(filedownloader_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer -Wno-deprecated-declarations)
target_link_options(filedownloader_tsan_tests PRIVATE -fsanitize=thread)
target_include_directories(filedownloader_tsan_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/sources/filedownloader/src
  ${PROJECT_SOURCE_DIR}/sources/netlib/include
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src
  ${PROJECT_SOURCE_DIR}/compat/win32/include
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer
  ${PROJECT_SOURCE_DIR}/tests/support
  ${PROJECT_SOURCE_DIR}/tests/sources/kosuplatform
  ${PROJECT_SOURCE_DIR}/tests/sources/netlib
  ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(filedownloader_tsan_tests PRIVATE
  GTest::gmock_main PkgConfig::FD_TSAN_DEPS PkgConfig::FD_TEST_HTTPLIB Threads::Threads)

# Address-space randomisation off: some kernels map memory where ThreadSanitizer cannot work.
# The take-over test judges transfer speeds, which ThreadSanitizer's slowness distorts; it
# runs in the ordinary build.
set(fd_tsan_filter --gtest_filter=-BlockDivisionTest.AnIdleBlockTakesOverTheUpperHalfOfASlowOne)
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(fd_tsan_command ${SETARCH_PROGRAM} -R $<TARGET_FILE:filedownloader_tsan_tests> ${fd_tsan_filter})
else()
  set(fd_tsan_command $<TARGET_FILE:filedownloader_tsan_tests> ${fd_tsan_filter})
endif()
add_test(NAME filedownloader.DownloadsUnderThreadSanitizer COMMAND ${fd_tsan_command})
set_tests_properties(filedownloader.DownloadsUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "MWK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
  TIMEOUT 600)
