# Shared build settings and helpers for every target of the project.
#
# Everything that makes the build fast or strict is switched on here and applied through
# mwk_library(), mwk_test() and mwk_fuzzer(), so a new folder that uses the helpers gets it
# without further lines: unity builds, precompiled headers, the sanitizers, libFuzzer
# targets in the test build, warnings as errors in CI and the link-cycle check.
# docs/build.md explains the options and what to do when one of them gets in the way.

option(MWK_UNITY "Unity builds for the project's libraries" ON)
option(MWK_UNITY_TESTS "Unity builds for the test programs too" ON)
# A test program's process start (the sanitizers' set-up, the program's loading) costs about a
# quarter second of a core: one process per test spent some minutes of the test run on it, so
# CTest runs each program in shards of several tests. OFF: one CTest entry per test, to pick
# single tests with ctest -R.
option(MWK_TEST_SHARDS "One CTest entry per few tests of a program instead of one per test" ON)
set(MWK_TEST_SHARD_SIZE 8 CACHE STRING "About how many tests one CTest entry of a test program runs")
# Programs that must run one test a process (none now).
set(MWK_TESTS_ONE_A_PROCESS)
# Test programs whose files keep file-local helpers of the same names (EventSink, kTemplates,
# g_ready, ...) build file by file; the others are unity builds like the libraries.
set(MWK_TESTS_FILE_BY_FILE mwk_anim_tests
    )
option(MWK_PCH "Precompiled headers (standard library, GoogleTest) for libraries and tests" ON)
option(MWK_WERROR "Treat warnings as errors (CI turns this on)" OFF)
option(MWK_FAST_LINK "Link with lld when it is installed" ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are cached only with these sloppiness settings.
  set(mwk_ccache ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${mwk_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${mwk_ccache})
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The release build packs the program's relative relocations (DT_RELR): the loader then reads
# a few kilobytes of them instead of a megabyte, which the start-up's memory peak carries. The
# installed lld cannot mark the packed form for glibc, so such builds link with GNU ld.
option(MWK_PACK_RELOCS "Release builds: packed relative relocations, linked with GNU ld" ON)
set(mwk_pack_relocs OFF)
if(MWK_PACK_RELOCS AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MWK_SANITIZE AND NOT MWK_FUZZ)
  include(CheckLinkerFlag)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=bfd)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MWK_LD_PACKS_RELOCS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(MWK_LD_PACKS_RELOCS)
    set(mwk_pack_relocs ON)
    add_link_options(-fuse-ld=bfd -Wl,-z,pack-relative-relocs)
  endif()
endif()

# Release builds keep each function and datum in its own section and the linker drops those
# nothing reaches: the unity objects otherwise bring in every function of their sources, and
# the program's code pages that start-up touches count in its resident memory.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MWK_SANITIZE AND NOT MWK_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()

# Release code is built for size (-Os): -O3's unrolled and cloned code made the program 1.5 MB
# larger, and start-up maps nearly all of its code pages, so they count in its resident
# memory. The code where a frame's time goes (the CPU device's rasteriser and pixel programs,
# the particle systems) keeps -O3 through mwk_hot_code().
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-O3( |$)" "\\1-Os\\2" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
  endforeach()
endif()
function(mwk_hot_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O3>)
endfunction()

if(MWK_FAST_LINK AND NOT mwk_pack_relocs)
  find_program(MWK_LLD ld.lld)
  if(MWK_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

add_library(mwk_warnings INTERFACE)
target_compile_options(mwk_warnings INTERFACE -Wall -Wextra)
if(MWK_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # gcc takes the .cpp files a unity file includes for headers and then warns about their
  # classes with members from an anonymous namespace, which is fine in a .cpp file.
  target_compile_options(mwk_warnings INTERFACE -Wno-subobject-linkage)
endif()
if(MWK_WERROR)
  target_compile_options(mwk_warnings INTERFACE -Werror)
endif()

if(MWK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MWK_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

# The test build: AddressSanitizer and UndefinedBehaviorSanitizer on every target. With
# MWK_FUZZ (clang) the same objects also carry libFuzzer's coverage hooks, so the fuzz
# targets link against the very libraries the unit tests use: each library is compiled once.
set(mwk_sanitizers)
if(MWK_SANITIZE)
  list(APPEND mwk_sanitizers address undefined)
elseif(MWK_FUZZ)
  list(APPEND mwk_sanitizers address)
endif()
if(mwk_sanitizers)
  list(JOIN mwk_sanitizers "," mwk_sanitizer_list)
  set(mwk_compile_sanitizers ${mwk_sanitizer_list})
  if(MWK_FUZZ)
    string(APPEND mwk_compile_sanitizers ",fuzzer-no-link")
  endif()
  add_compile_options(-fsanitize=${mwk_compile_sanitizers} -fno-omit-frame-pointer)
  if(MWK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${mwk_sanitizer_list})
endif()

# The test programs' own code (not the libraries they test) in the sanitizer build: without
# optimisation and without the fuzzers' coverage hooks, which cost more than half of its compile
# time (a large unity file: 67 s at -O1 with the hooks, 21 s without) for code that only drives
# the libraries. The sanitizers stay on.
set(MWK_TEST_CODE_OPTIONS)
if(mwk_sanitizers)
  list(APPEND MWK_TEST_CODE_OPTIONS -O0)
  if(MWK_FUZZ)
    list(APPEND MWK_TEST_CODE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
endif()

# The heavy headers that almost every file of ours includes.
set(MWK_PCH_HEADERS <algorithm> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <string> <string_view> <unordered_map> <vector>)
set(MWK_TEST_PCH_HEADERS ${MWK_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# Unity builds and precompiled headers for one of our targets. A source file that cannot
# share a unity file (a name clash that is not worth renaming, or a file that must see no
# other file's macros) is marked SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
set(MWK_UNITY_BATCH 16)
function(mwk_speedups name)
  cmake_parse_arguments(ARG "" "" "PCH" ${ARGN})
  if(MWK_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MWK_UNITY_BATCH})
  endif()
  if(MWK_PCH AND ARG_PCH)
    # Decided once the folder has set its sources' properties.
    list(JOIN ARG_PCH "]] [[" headers)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL mwk_pch_if_worth [[${name}]] [[${headers}]])")
  endif()
endfunction()

# A precompiled header costs about as much to make as parsing its headers in two or three
# compile units (measured: 2.5 s for GoogleTest with the standard headers, about 1 s saved
# per unit), so a target gets one only when it has at least MWK_PCH_MIN_UNITS of them.
set(MWK_PCH_MIN_UNITS 3)
function(mwk_pch_if_worth name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(unity ${name} UNITY_BUILD)
  set(joined 0)
  set(alone 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${src} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    if(unity AND NOT skip)
      math(EXPR joined "${joined} + 1")
    else()
      math(EXPR alone "${alone} + 1")
    endif()
  endforeach()
  math(EXPR units "${alone} + (${joined} + ${MWK_UNITY_BATCH} - 1) / ${MWK_UNITY_BATCH}")
  if(units GREATER_EQUAL MWK_PCH_MIN_UNITS)
    target_precompile_headers(${name} PRIVATE ${ARGN})
  endif()
endfunction()

# FindPkgConfig files a module's "-isystem <dir>" (libzmq's Kerberos headers) among the
# imported target's include folders on the first configure and among its compile options on
# every later one, so a second configure changed the flags of every user and rebuilt them.
# Called after pkg_check_modules(<prefix> ... IMPORTED_TARGET ...), this keeps such folders
# include folders, the same on every configure.
function(mwk_pkg_isystem_as_includes prefix)
  get_target_property(opts PkgConfig::${prefix} INTERFACE_COMPILE_OPTIONS)
  if(NOT opts)
    return()
  endif()
  set(keep)
  set(dirs)
  set(dir_next FALSE)
  foreach(opt IN LISTS opts)
    if(dir_next)
      list(APPEND dirs ${opt})
      set(dir_next FALSE)
    elseif(opt STREQUAL "-isystem")
      set(dir_next TRUE)
    else()
      list(APPEND keep ${opt})
    endif()
  endforeach()
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_COMPILE_OPTIONS ${keep})
  get_target_property(incs PkgConfig::${prefix} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    if(NOT dir IN_LIST incs)
      set_property(TARGET PkgConfig::${prefix} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${dir})
    endif()
  endforeach()
endfunction()

# mwk_library(<name> [SOURCES ...] [PUBLIC_INCLUDE ...] [DEPS ...])
# One static library per folder; our own code is built with warnings on.
function(mwk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDE;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE mwk_warnings)
  mwk_speedups(${name} PCH ${MWK_PCH_HEADERS})
endfunction()

# mwk_test(<name> SOURCES ... DEPS ...)
# One GoogleTest program per library, run by CTest in shards (or a test an entry, see
# MWK_TEST_SHARDS).
function(mwk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mwk_test_process mwk_test_support GTest::gmock_main mwk_warnings)
  target_compile_options(${name} PRIVATE ${MWK_TEST_CODE_OPTIONS})
  mwk_speedups(${name} PCH ${MWK_TEST_PCH_HEADERS})
  if(NOT MWK_UNITY_TESTS OR name IN_LIST MWK_TESTS_FILE_BY_FILE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(MWK_TEST_SHARDS AND NOT name IN_LIST MWK_TESTS_ONE_A_PROCESS)
    mwk_test_shards(${name} ${ARG_SOURCES})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      # One variable only: a discovered test gets just the first of a list. The others are
      # set in the program itself (tests/support/test_process.cpp).
      PROPERTIES ENVIRONMENT "MWK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# mwk_test_shards(<name> <sources>...): the program's tests as CTest entries of about
# MWK_TEST_SHARD_SIZE tests each, <name>.shard<i>of<n>, run through GoogleTest's own sharding
# (every test in exactly one shard). The count of tests is taken from the sources (a
# parameterised test counted for its usual few instances), so it only sets how finely the
# program is cut.
function(mwk_test_shards name)
  set(count 0)
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT source MATCHES "_test\\.cpp$" OR NOT EXISTS ${source})
      continue()
    endif()
    file(STRINGS ${source} plain REGEX "^(TEST|TEST_F|TYPED_TEST)\\(")
    file(STRINGS ${source} param REGEX "^TEST_P\\(")
    list(LENGTH plain p)
    list(LENGTH param q)
    math(EXPR count "${count} + ${p} + 4 * ${q}")
  endforeach()
  math(EXPR shards "(${count} + ${MWK_TEST_SHARD_SIZE} - 1) / ${MWK_TEST_SHARD_SIZE}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(test ${name}.shard${index}of${shards})
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "MWK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# mwk_fuzzer(<name> SOURCES ... DEPS ...): a libFuzzer program, built when MWK_FUZZ is on
# (clang; in the test build next to the unit tests) and run briefly by CTest (label fuzz).
# CTest runs each from a fixed seed so that a run's result does not depend on luck; longer
# runs from new seeds are scripts/fuzz-hunt's job.
set(MWK_FUZZ_SEED 1 CACHE STRING "libFuzzer seed of the fuzz targets' CTest runs")
function(mwk_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT MWK_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mwk_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # A single allocation over 512 MB fails at once: the resident-set limit is only sampled, so
  # a large picture could pass on a fast machine and fail on a slow one.
  add_test(NAME ${name} COMMAND ${name} -seed=${MWK_FUZZ_SEED} -runs=20000 -max_total_time=10 -rss_limit_mb=2048
    -malloc_limit_mb=512)
  set_tests_properties(${name} PROPERTIES LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  # Inputs that once failed, each run once as it stands: tests/fuzz/regressions/<name>/.
  file(GLOB regressions CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name}/*)
  if(regressions)
    add_test(NAME ${name}_regressions COMMAND ${name} -malloc_limit_mb=512 ${regressions})
    set_tests_properties(${name}_regressions PROPERTIES LABELS fuzz
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endfunction()

# Fails the configure step when the project's libraries link each other in a circle: a
# lower layer never links a higher one (DESIGN.md). Called once all folders are added.
function(mwk_check_link_cycles)
  # Every library target of the project, whether made by mwk_library() or add_library().
  set(libs)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type MATCHES "_LIBRARY$")
        list(APPEND libs ${t})
      endif()
    endforeach()
  endwhile()
  foreach(lib IN LISTS libs)
    set(edges)
    get_target_property(links ${lib} LINK_LIBRARIES)
    get_target_property(ilinks ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS links ilinks)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(dep AND dep IN_LIST libs)
        list(APPEND edges ${dep})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES edges)
    set(mwk_edges_${lib} ${edges})
  endforeach()
  # Depth-first search with an explicit stack; a target met again on the current path
  # closes a cycle.
  set(done)
  foreach(root IN LISTS libs)
    if(root IN_LIST done)
      continue()
    endif()
    set(path ${root})
    set(todo_${root} ${mwk_edges_${root}})
    while(path)
      list(GET path -1 top)
      if(todo_${top})
        list(POP_FRONT todo_${top} next)
        if(next IN_LIST path)
          list(FIND path ${next} at)
          list(SUBLIST path ${at} -1 circle)
          list(APPEND circle ${next})
          list(JOIN circle " -> " text)
          message(FATAL_ERROR "Library link cycle: ${text}")
        endif()
        if(NOT next IN_LIST done)
          list(APPEND path ${next})
          set(todo_${next} ${mwk_edges_${next}})
        endif()
      else()
        list(POP_BACK path)
        list(APPEND done ${top})
      endif()
    endwhile()
  endforeach()
endfunction()
