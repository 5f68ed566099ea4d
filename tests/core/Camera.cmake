# The camera: projection, zoom, shake, colours and fog variables, gamma ramp,
# axes and its save block.
game_test(camera_tests NAME camera_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/CameraTest.cpp
  LIBS core platform)
