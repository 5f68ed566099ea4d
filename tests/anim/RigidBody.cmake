# The Verlet rigid body: its build table, steps, sleep, shots, contact
# trigger and save block, over a fixture world of real mesh objects.
game_test(rigid_tests NAME rigid_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RigidBuildTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/RigidStepTest.cpp
  LIBS anim world core platform)
