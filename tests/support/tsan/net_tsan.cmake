# The platform, network, downloader and content-list libraries compiled once more with
# ThreadSanitizer, for the test programs that run their threads under it. The test build uses
# AddressSanitizer everywhere and the two cannot be mixed; these libraries are compiled once
# here and shared by every ThreadSanitizer test program that needs them.

# Turns a target of the test build into a ThreadSanitizer one: the folder's sanitizer and
# fuzzer options dropped, ThreadSanitizer's added, unity builds and precompiled headers kept.
function(mwk_tsan_target name)
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  target_compile_options(${name} PRIVATE -fsanitize=thread -fno-omit-frame-pointer -Wno-deprecated-declarations)
  target_link_options(${name} PRIVATE -fsanitize=thread)
  mwk_speedups(${name} PCH ${ARGN})
endfunction()

pkg_check_modules(NET_TSAN_DEPS REQUIRED IMPORTED_TARGET pugixml libzmq jsoncpp libcurl zlib openssl)
mwk_pkg_isystem_as_includes(NET_TSAN_DEPS)
pkg_check_modules(NET_TSAN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# kosu and netlib, with the Windows error codes the file operations set. The entry's
# implementation, which makes every service of the layers above, stays out: the tests install
# entries of their own in kosu's holder.
file(GLOB net_tsan_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/sources/netlib/src/*.cpp
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src/*.cpp)
list(FILTER net_tsan_sources EXCLUDE REGEX "/entry_impl\\.cpp$")
# Only the bundle is a build step's output; the version source is written at configure time
# (marked GENERATED it would close a ninja dependency cycle through kosu's unity object).
set(net_tsan_bundle ${PROJECT_BINARY_DIR}/sources/netlib/netlib_root_bundle.cpp)
set_source_files_properties(${net_tsan_bundle} PROPERTIES GENERATED TRUE)
add_library(net_tsan STATIC
  ${net_tsan_sources}
  ${net_tsan_bundle}
  ${PROJECT_BINARY_DIR}/sources/kosuplatform/kosu_version.cpp
  ${PROJECT_SOURCE_DIR}/compat/win32/src/error.cpp)
# The generated sources come from the libraries' own build steps.
add_dependencies(net_tsan netlib kosu)
target_include_directories(net_tsan PUBLIC
  ${PROJECT_SOURCE_DIR}/sources/netlib/include
  ${PROJECT_SOURCE_DIR}/sources/kosuplatform/src
  ${PROJECT_SOURCE_DIR}/compat/win32/include)
target_link_libraries(net_tsan PUBLIC PkgConfig::NET_TSAN_DEPS Threads::Threads)
mwk_tsan_target(net_tsan ${MWK_PCH_HEADERS})

file(GLOB filedownloader_tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sources/filedownloader/src/*.cpp)
add_library(filedownloader_tsan STATIC ${filedownloader_tsan_sources})
target_include_directories(filedownloader_tsan PUBLIC ${PROJECT_SOURCE_DIR}/sources/filedownloader/src)
target_link_libraries(filedownloader_tsan PUBLIC net_tsan)
mwk_tsan_target(filedownloader_tsan ${MWK_PCH_HEADERS})

file(GLOB downloadmgr_tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sources/downloadmgr/src/*.cpp)
add_library(downloadmgr_tsan STATIC ${downloadmgr_tsan_sources})
target_include_directories(downloadmgr_tsan PUBLIC ${PROJECT_SOURCE_DIR}/sources/downloadmgr/src)
target_link_libraries(downloadmgr_tsan PUBLIC filedownloader_tsan)
mwk_tsan_target(downloadmgr_tsan ${MWK_PCH_HEADERS})

# The test helpers and the local web server the download tests talk to.
add_library(net_tsan_test_support STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/test_support.cpp
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer/NginxPeer.cpp)
target_include_directories(net_tsan_test_support PUBLIC
  ${PROJECT_SOURCE_DIR}/tests/support
  ${PROJECT_SOURCE_DIR}/tools/nginx_peer
  ${PROJECT_SOURCE_DIR}/tests/sources/kosuplatform
  ${PROJECT_SOURCE_DIR}/tests/sources/netlib)
target_link_libraries(net_tsan_test_support PUBLIC net_tsan GTest::gmock PkgConfig::NET_TSAN_HTTPLIB)
mwk_tsan_target(net_tsan_test_support)

# mwk_tsan_test(<name> SOURCES ... DEPS ...): a GoogleTest program of ThreadSanitizer
# objects, run as one CTest test (added by the caller) with address-space randomisation off.
function(mwk_tsan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} net_tsan_test_support GTest::gmock_main)
  mwk_tsan_target(${name} ${MWK_TEST_PCH_HEADERS})
  if(NOT MWK_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()
