# libzmq is not instrumented: its I/O thread hands messages over in ways ThreadSanitizer cannot
# see, so accesses inside it are not tracked; our own code stays checked.
# The client-SDK channel under ThreadSanitizer, compiled straight from the sources (the test
# build uses AddressSanitizer and the two cannot be mixed), against the local host's code.
pkg_check_modules(CLIENTSDK_TSAN_DEPS REQUIRED libzmq jsoncpp)
set(clientsdk_tsan_sources
  ${PROJECT_SOURCE_DIR}/src/game/clientsdk.cpp
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/ZmqPeer.cpp
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/SdkHost.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/clientsdk_tsan_main.cpp)
set(clientsdk_tsan_headers
  ${PROJECT_SOURCE_DIR}/src/game/clientsdk.h
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/ZmqPeer.h
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/SdkHost.h)
set(clientsdk_tsan_exe ${CMAKE_CURRENT_BINARY_DIR}/clientsdk_tsan_stress)
set(clientsdk_tsan_includes)
foreach(dir IN LISTS CLIENTSDK_TSAN_DEPS_INCLUDE_DIRS)
  list(APPEND clientsdk_tsan_includes -I${dir})
endforeach()
add_custom_command(
  OUTPUT ${clientsdk_tsan_exe}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -pthread
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/tools/zmq_peer ${clientsdk_tsan_includes}
          ${clientsdk_tsan_sources} -o ${clientsdk_tsan_exe} ${CLIENTSDK_TSAN_DEPS_LDFLAGS}
  DEPENDS ${clientsdk_tsan_sources} ${clientsdk_tsan_headers}
  COMMENT "Building the client-SDK channel stress run with ThreadSanitizer"
  VERBATIM)
add_custom_target(clientsdk_tsan ALL DEPENDS ${clientsdk_tsan_exe})

find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(clientsdk_tsan_command ${SETARCH_PROGRAM} -R ${clientsdk_tsan_exe})
else()
  set(clientsdk_tsan_command ${clientsdk_tsan_exe})
endif()
add_test(NAME ClientSdk.ChannelUnderThreadSanitizer COMMAND ${clientsdk_tsan_command})
set_tests_properties(ClientSdk.ChannelUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
  TIMEOUT 300)
