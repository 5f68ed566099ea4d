# The rigid body's save block: layout, the walk by its own counts, refusals.
game_test(rigid_block_tests NAME rigid_block_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/RigidBodyBlockTest.cpp
  LIBS core)
