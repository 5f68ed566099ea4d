# The sample level's trigger, door and lift in the real program, headless.
game_test(action_run_test NAME action_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/ActionRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
