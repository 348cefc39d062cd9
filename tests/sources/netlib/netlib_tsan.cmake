# The registry, ZeroMQ session and session manager tests built a second time with
# ThreadSanitizer, over the libraries' ThreadSanitizer build (tests/support/tsan).
mwk_tsan_test(netlib_tsan_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/event_manager_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/http_session_events_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/session_manager_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/zmq_session_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/zmq_session_limits_test.cpp
  DEPS net_tsan)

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
