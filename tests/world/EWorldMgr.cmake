# The world file reader over fixture worlds, with test doubles of the mesh
# and light objects.
game_test(world_reader_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/EWorldMgrTest.cpp
  LIBS world core)
