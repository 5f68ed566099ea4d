# The file stream the music player and its decoder read through.
game_test(filestream_tests NAME filestream_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/FileStreamTest.cpp
  LIBS core platform)
