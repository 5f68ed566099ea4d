# Grass and insects: the ".grs" side file and the window fill, wind and
# insects over hand-made cell grids, with a device double.
game_test(grass_tests NAME grass_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GrassTest.cpp
  LIBS world core platform)
