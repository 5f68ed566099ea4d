# The wagon's path, the barrier and the blocker in the real program, headless.
game_test(path_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/PathRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
