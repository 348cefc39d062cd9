# The event queue, content list and item file download tests built a second time with
# ThreadSanitizer, over the libraries' ThreadSanitizer build (tests/support/tsan): the queue,
# the list requests and the hash check of finished files are where the network workers meet
# the pump's thread.
mwk_tsan_test(downloadmgr_tsan_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/event_queue_threads_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/item_file_downloader_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/content_manager_test.cpp
  DEPS downloadmgr_tsan)

find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(downloadmgr_tsan_command ${SETARCH_PROGRAM} -R $<TARGET_FILE:downloadmgr_tsan_tests>)
else()
  set(downloadmgr_tsan_command $<TARGET_FILE:downloadmgr_tsan_tests>)
endif()
add_test(NAME downloadmgr.QueueAndListsUnderThreadSanitizer COMMAND ${downloadmgr_tsan_command})
set_tests_properties(downloadmgr.QueueAndListsUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/downloadmgr_tsan.supp" TIMEOUT 300)
