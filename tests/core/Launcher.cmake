# The launcher's screen modes and the rewrite of "vo.cfg".
game_test(launcher_tests NAME launcher_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LauncherTest.cpp
  LIBS core platform)
