# The thread-pool stress run built a second time with ThreadSanitizer. The test build
# uses AddressSanitizer everywhere and the two cannot be mixed, so this small program is
# compiled straight from the sources, outside the sanitised targets.
set(threadpool_tsan_sources
  ${PROJECT_SOURCE_DIR}/engine/core/threadpool.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/sync.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/sync_cs.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/handles.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/time.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/error.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/threadpool_stress.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/threadpool_tsan_main.cpp)
file(GLOB threadpool_tsan_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/compat/win32/include/*.h
  ${PROJECT_SOURCE_DIR}/compat/win32/include/win32/*.h)
list(APPEND threadpool_tsan_headers
  ${PROJECT_SOURCE_DIR}/engine/core/threadpool.h
  ${CMAKE_CURRENT_SOURCE_DIR}/threadpool_stress.h)

set(threadpool_tsan_exe ${CMAKE_CURRENT_BINARY_DIR}/threadpool_tsan_stress)
add_custom_command(
  OUTPUT ${threadpool_tsan_exe}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -pthread
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/compat/win32/include -I${CMAKE_CURRENT_SOURCE_DIR}
          ${threadpool_tsan_sources} -o ${threadpool_tsan_exe}
  DEPENDS ${threadpool_tsan_sources} ${threadpool_tsan_headers}
  COMMENT "Building the thread-pool stress run with ThreadSanitizer"
  VERBATIM)
add_custom_target(threadpool_tsan ALL DEPENDS ${threadpool_tsan_exe})

# Address-space randomisation off: some kernels map memory where ThreadSanitizer cannot work.
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(threadpool_tsan_command ${SETARCH_PROGRAM} -R ${threadpool_tsan_exe})
else()
  set(threadpool_tsan_command ${threadpool_tsan_exe})
endif()
add_test(NAME ThreadPool.StressUnderThreadSanitizer COMMAND ${threadpool_tsan_command})
set_tests_properties(ThreadPool.StressUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
  TIMEOUT 300)
