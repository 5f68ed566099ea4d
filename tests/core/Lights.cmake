# World lights: the nearest-light selection, the light's update, fades,
# motion and action.
game_test(lights_tests NAME lights_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LightsTest.cpp
  LIBS core)
