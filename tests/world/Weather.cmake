# Snow clouds, lens flare and snow over real engine objects and segment
# tables, with a device double that keeps the buffers' bytes.
game_test(weather_tests NAME weather_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/WeatherTest.cpp
  LIBS anim world core platform)
# Grass, insects, snow, the flare and the clouds on the real (offscreen)
# device, probed where the test projects them.
game_test(weather_pixel_tests NAME weather_pixel_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/WeatherPixelTest.cpp
  LIBS anim world core platform)

# The winter courtyard in the real program: its screenshots with and without
# the snow clouds, the snow and the flare.
game_test(winter_run_test NAME winter_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/WinterRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
