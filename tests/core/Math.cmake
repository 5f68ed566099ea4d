# Orientation, EVector and the geometry helpers.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(math_tests NAME math_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/OrientationTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/GeometryTest.cpp
  LIBS core)
