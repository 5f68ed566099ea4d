# Segment queries and catch triangles.
game_test(queries_tests NAME queries_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/QueriesTest.cpp
  LIBS anim core)
# The queries in the real program on the sample data.
game_test(queries_run_test NAME queries_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/QueriesRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
