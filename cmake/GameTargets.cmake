# Shared target helpers. Every source folder is one library whose sources are
# the .cpp files in it; a folder without sources yet is an interface library,
# so that dependents can link it from the first day.

find_package(PkgConfig REQUIRED)

set(GAME_WARNINGS -Wall -Wextra)

# Sanitizers stop at their first report, so that a finding fails the run (and
# libFuzzer keeps the input). GCC's "undefined" leaves out float-to-integer
# overflow; it is added where the compiler has it.
include(CheckCXXSourceCompiles)
set(GAME_UB_CHECKS undefined)
set(CMAKE_REQUIRED_FLAGS -fsanitize=float-cast-overflow)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=float-cast-overflow)
check_cxx_source_compiles("int main() { return 0; }" GAME_HAS_FLOAT_CAST_CHECK)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(GAME_HAS_FLOAT_CAST_CHECK)
  set(GAME_UB_CHECKS undefined,float-cast-overflow)
endif()

if(GAME_SANITIZE)
  add_compile_options(-fsanitize=address,${GAME_UB_CHECKS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,${GAME_UB_CHECKS})
endif()

if(GAME_FUZZ)
  # Libraries get coverage instrumentation; only the fuzz executables link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,${GAME_UB_CHECKS} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,${GAME_UB_CHECKS})
endif()

# game_library(NAME [DIR <dir>] [RECURSE] [DEPS ...]) : RECURSE takes the .cpp
# files of the folder's theme sub-folders too (one library per subsystem folder).
function(game_library NAME)
  cmake_parse_arguments(GL "RECURSE" "DIR" "DEPS" ${ARGN})
  if(NOT GL_DIR)
    set(GL_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(GL_RECURSE)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${GL_DIR}/*.cpp ${GL_DIR}/*.c)
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${GL_DIR}/*.cpp ${GL_DIR}/*.c)
  endif()
  if(_src)
    add_library(${NAME} STATIC ${_src})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${NAME} PRIVATE ${GAME_WARNINGS})
    if(GL_DEPS)
      target_link_libraries(${NAME} PUBLIC ${GL_DEPS})
    endif()
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    if(GL_DEPS)
      target_link_libraries(${NAME} INTERFACE ${GL_DEPS})
    endif()
  endif()
endfunction()

# game_test(<target> SOURCES ... [LIBS ...] [TIMEOUT s]) : a GoogleTest executable registered with CTest.
# Each test runs in the build folder; tests that write files make their own
# temporary data directory (tests/support/TempDir.h).
function(game_test NAME)
  if(NOT GAME_TESTS OR GAME_FUZZ)
    return()
  endif()
  cmake_parse_arguments(GT "" "TIMEOUT;NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${GT_SOURCES})
  target_compile_options(${NAME} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${NAME} PRIVATE ${GT_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${NAME} PRIVATE
    GAME_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    GAME_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    GAME_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT GT_TIMEOUT)
    set(GT_TIMEOUT 300)
  endif()
  # Every test runs headless on real drivers: SDL's offscreen video (a real GL
  # context on Mesa), OpenAL's null device. The GL driver keeps a little memory
  # per window, so the leak checker is off. The variables are set through a
  # launcher so that discovery and runs both see them.
  set_target_properties(${NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
  gtest_discover_tests(${NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${GT_TIMEOUT})
endfunction()

# game_bench(NAME SOURCES ... [LIBS ...]) : a Google Benchmark program (built, run by hand).
function(game_bench NAME)
  if(NOT GAME_BENCH OR GAME_FUZZ)
    return()
  endif()
  cmake_parse_arguments(GB "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${GB_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${GB_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${NAME} PRIVATE
    GAME_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    GAME_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    GAME_FIXTURES_DIR_PATH="${CMAKE_SOURCE_DIR}/tests/fixtures"
    GAME_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# game_fuzz(NAME SOURCES ... [LIBS ...]) : a libFuzzer target; its seed corpus is
# fuzz/corpus/NAME (committed, small, our own files).
function(game_fuzz NAME)
  if(NOT GAME_FUZZ)
    return()
  endif()
  cmake_parse_arguments(GF "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${GF_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${GF_LIBS})
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY GAME_FUZZ_TARGETS ${NAME})
endfunction()
