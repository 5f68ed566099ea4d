# Segment queries and catch triangles.
game_test(queries_tests NAME queries_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/QueriesTest.cpp
  LIBS anim core)
