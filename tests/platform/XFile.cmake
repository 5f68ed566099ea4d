game_test(xfile_tests NAME xfile_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/XFileTest.cpp
  LIBS platform_xfile)
