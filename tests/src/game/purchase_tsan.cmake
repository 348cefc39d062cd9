# The purchase catalogue's lock under ThreadSanitizer. The test build uses AddressSanitizer
# everywhere and the two cannot be mixed, so this small program is compiled straight from
# the sources, outside the sanitised targets.
set(purchase_tsan_sources
  ${PROJECT_SOURCE_DIR}/src/game/purchaseitem.cpp
  ${PROJECT_SOURCE_DIR}/src/game/purchasemanager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/purchase_tsan_main.cpp)
set(purchase_tsan_headers
  ${PROJECT_SOURCE_DIR}/src/game/purchaseitem.h
  ${PROJECT_SOURCE_DIR}/src/game/purchasemanager.h)
set(purchase_tsan_exe ${CMAKE_CURRENT_BINARY_DIR}/purchase_tsan_stress)
add_custom_command(
  OUTPUT ${purchase_tsan_exe}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -pthread
          -I${PROJECT_SOURCE_DIR} ${purchase_tsan_sources} -o ${purchase_tsan_exe}
  DEPENDS ${purchase_tsan_sources} ${purchase_tsan_headers}
  COMMENT "Building the purchase catalogue stress run with ThreadSanitizer"
  VERBATIM)
add_custom_target(purchase_tsan ALL DEPENDS ${purchase_tsan_exe})

find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(purchase_tsan_command ${SETARCH_PROGRAM} -R ${purchase_tsan_exe})
else()
  set(purchase_tsan_command ${purchase_tsan_exe})
endif()
add_test(NAME PurchaseManager.CatalogueUnderThreadSanitizer COMMAND ${purchase_tsan_command})
set_tests_properties(PurchaseManager.CatalogueUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
  TIMEOUT 300)
