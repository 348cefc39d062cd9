# The source pool's stress run built a second time with ThreadSanitizer (the test build uses
# AddressSanitizer, and the two cannot be mixed), straight from the audio sources.
set(audio_tsan_sources
  ${PROJECT_SOURCE_DIR}/sound/openal/oggstream.cpp
  ${PROJECT_SOURCE_DIR}/sound/openal/openalpool.cpp
  ${PROJECT_SOURCE_DIR}/sound/openal/devicenotifier.cpp
  ${PROJECT_SOURCE_DIR}/sound/openal/alreport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tsan/audio_tsan_main.cpp)
set(audio_tsan_exe ${CMAKE_CURRENT_BINARY_DIR}/audio_tsan_stress)
add_custom_command(
  OUTPUT ${audio_tsan_exe}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -pthread
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/compat/win32/include
          ${audio_tsan_sources} -o ${audio_tsan_exe} -lopenal -lvorbisenc -lvorbis -logg
  DEPENDS ${audio_tsan_sources}
  COMMENT "Building the audio stress run with ThreadSanitizer"
  VERBATIM)
add_custom_target(audio_tsan ALL DEPENDS ${audio_tsan_exe})
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(audio_tsan_command ${SETARCH_PROGRAM} -R ${audio_tsan_exe})
else()
  set(audio_tsan_command ${audio_tsan_exe})
endif()
add_test(NAME SourcePool.StressUnderThreadSanitizer COMMAND ${audio_tsan_command})
set_tests_properties(SourcePool.StressUnderThreadSanitizer PROPERTIES
  ENVIRONMENT "ALSOFT_DRIVERS=null;TSAN_OPTIONS=halt_on_error=1:detect_deadlocks=0:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan/openal.supp"
  TIMEOUT 300)
