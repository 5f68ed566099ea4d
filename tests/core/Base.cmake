# Base utilities: logs, line readers, words, names, numbers, binary blocks,
# text keys, the random generator, the clock and the loader exceptions.
game_test(base_tests NAME base_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/BaseTextTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/BaseFilesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/BaseTextKeysTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/BaseClockTest.cpp
  LIBS core platform)
