# The registry, ZeroMQ session and session manager tests built a second time with
# ThreadSanitizer. The test build uses AddressSanitizer everywhere and the two cannot be
# mixed, so this program compiles the library sources itself and drops the directory's
# sanitizer options.
pkg_check_modules(NETLIB_TSAN_DEPS REQUIRED IMPORTED_TARGET libzmq jsoncpp libcurl zlib openssl)
mwk_pkg_isystem_as_includes(NETLIB_TSAN_DEPS)

file(GLOB netlib_tsan_library_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/sources/netlib/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src/*.cpp)
# The Linux file operations need the Windows stand-ins and the entry the services built on
# this library; these tests use neither.
list(FILTER netlib_tsan_library_sources EXCLUDE REGEX "(file_manager_linux|entry|entry_impl)\\.cpp$")
# The certificate bundle is made by a build step of netlib; the version source is written
# when CMake configures kosu, so it is a plain source here (marked GENERATED, ninja would get
# a phony rule for it that closes a dependency cycle through kosu's unity object).
set(netlib_tsan_generated
  ${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp
  ${PROJECT_BINARY_DIR}/sources/kosuplatform/kosu_version.cpp)
set_source_files_properties(${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp PROPERTIES GENERATED TRUE)

add_executable(netlib_tsan_tests
  ${netlib_tsan_library_sources}
  ${netlib_tsan_generated}
  ${CMAKE_CURRENT_SOURCE_DIR}/event_manager_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/http_session_events_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/session_manager_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zmq_session_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zmq_session_limits_test.cpp)
# The generated sources come from the libraries' own build steps.
add_dependencies(netlib_tsan_tests netlib kosu)
set_target_properties(netlib_tsan_tests PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
target_compile_options(netlib_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer -Wno-deprecated-declarations)
target_link_options(netlib_tsan_tests PRIVATE -fsanitize=thread)
target_include_directories(netlib_tsan_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/sources/netlib/include
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src
  ${PROJECT_SOURCE_DIR}/compat/win32/include
  ${PROJECT_SOURCE_DIR}/tests/sources/kosuplatform
  ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(netlib_tsan_tests PRIVATE
  GTest::gmock_main PkgConfig::NETLIB_TSAN_DEPS PkgConfig::NETLIB_TEST_HTTPLIB Threads::Threads)

# Address-space randomisation off: some kernels map memory where ThreadSanitizer cannot work.
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(netlib_tsan_command ${SETARCH_PROGRAM} -R $<TARGET_FILE:netlib_tsan_tests>)
else()
  set(netlib_tsan_command $<TARGET_FILE:netlib_tsan_tests>)
endif()
add_test(NAME netlib.SessionsUnderThreadSanitizer COMMAND ${netlib_tsan_command})
# No suppressions. libzmq is not instrumented: it allocates a message on its I/O thread and
# hands it to ours through lock-free queues that the sanitizer cannot see, so accesses made
# inside uninstrumented libraries are not tracked. Every access of our own code still is.
set_tests_properties(netlib.SessionsUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
  TIMEOUT 300)
