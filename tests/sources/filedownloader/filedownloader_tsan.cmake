# The downloader's tests built a second time with ThreadSanitizer, over the libraries'
# ThreadSanitizer build (tests/support/tsan).
mwk_tsan_test(filedownloader_tsan_tests SOURCES ${filedownloader_test_sources} DEPS filedownloader_tsan)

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
