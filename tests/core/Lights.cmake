# World lights: the nearest-light selection, the light's update, fades,
# motion and action.
game_test(lights_tests NAME lights_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LightsTest.cpp
  LIBS core)
# Pools of light of a point and a spot light on the sample yard's floor, and
# the barrel's death switching its lamp off, in the real program.
game_test(light_run_test NAME light_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LightRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
