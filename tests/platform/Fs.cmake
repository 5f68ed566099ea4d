# Game paths over the host file system.
game_test(fs_tests NAME fs_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/FsTest.cpp
  LIBS platform_fs)
