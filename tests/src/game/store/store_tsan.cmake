# The store's code (purchase catalogue, client-SDK channel, billing provider, the purchase
# front with the thread pool) under ThreadSanitizer, compiled straight from the sources: the
# test build uses AddressSanitizer and the two cannot be mixed. The front's few engine calls
# (log, settings, time) get stand-ins (tsan/front_tsan_stubs.cpp). libzmq is not instrumented: its I/O thread hands messages over
# in ways ThreadSanitizer cannot see, so accesses inside it are not tracked; our own code
# stays checked.
pkg_check_modules(STORE_TSAN_DEPS REQUIRED libzmq jsoncpp)
set(store_tsan_sources
  ${PROJECT_SOURCE_DIR}/src/game/store/purchaseitem.cpp
  ${PROJECT_SOURCE_DIR}/src/game/store/purchasemanager.cpp
  ${PROJECT_SOURCE_DIR}/src/game/store/adpurchase.cpp
  ${PROJECT_SOURCE_DIR}/src/game/store/clientsdk.cpp
  ${PROJECT_SOURCE_DIR}/src/game/store/inapppurchase.cpp
  ${PROJECT_SOURCE_DIR}/engine/core/threadpool.cpp
  ${PROJECT_SOURCE_DIR}/engine/core/fixedstring.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/text.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/sync.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/sync_cs.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/handles.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/time.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/error.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/front_tsan_stubs.cpp
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/ZmqPeer.cpp
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/SdkHost.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/store_tsan_main.cpp)
set(store_tsan_headers
  ${PROJECT_SOURCE_DIR}/src/game/store/purchaseitem.h
  ${PROJECT_SOURCE_DIR}/src/game/store/purchasemanager.h
  ${PROJECT_SOURCE_DIR}/src/game/store/adpurchase.h
  ${PROJECT_SOURCE_DIR}/src/game/store/clientsdk.h
  ${PROJECT_SOURCE_DIR}/src/game/store/inapppurchase.h
  ${PROJECT_SOURCE_DIR}/engine/core/threadpool.h
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/ZmqPeer.h
  ${PROJECT_SOURCE_DIR}/tools/zmq_peer/SdkHost.h)
set(store_tsan_exe ${CMAKE_CURRENT_BINARY_DIR}/store_tsan_stress)
add_custom_command(
  OUTPUT ${store_tsan_exe}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -pthread
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/compat/win32/include -I${PROJECT_SOURCE_DIR}/tools/zmq_peer
          ${STORE_TSAN_DEPS_CFLAGS}
          ${store_tsan_sources} -o ${store_tsan_exe} ${STORE_TSAN_DEPS_LDFLAGS}
  DEPENDS ${store_tsan_sources} ${store_tsan_headers}
  COMMENT "Building the store's stress runs with ThreadSanitizer"
  VERBATIM)
add_custom_target(store_tsan ALL DEPENDS ${store_tsan_exe})

find_program(SETARCH_PROGRAM setarch)
foreach(scenario catalogue channel providers details front)
  if(SETARCH_PROGRAM)
    set(command ${SETARCH_PROGRAM} -R ${store_tsan_exe} ${scenario})
  else()
    set(command ${store_tsan_exe} ${scenario})
  endif()
  add_test(NAME Store.${scenario}UnderThreadSanitizer COMMAND ${command})
  set_tests_properties(Store.${scenario}UnderThreadSanitizer PROPERTIES
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    TIMEOUT 300)
endforeach()
