# The Verlet rigid body: its build table, steps, sleep, shots, contact
# trigger and save block, over a fixture world of real mesh objects.
game_test(rigid_tests NAME rigid_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RigidBuildTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/RigidStepTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/RigidSaveTest.cpp
  LIBS anim world core platform)
# The bodies of the sample yard thrown by the barrel's blast in the real
# program, headless, in this process.
game_test(rigid_run_test NAME rigid_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RigidRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
