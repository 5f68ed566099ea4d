# The rag-doll: its files, steps, pose, hit table, half-space rules and sticks.
game_test(ragdoll_tests NAME ragdoll_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RagDollTest.cpp
  LIBS anim world core platform)

# The rag-doll on the sample soldier (skips without the sample data).
game_test(ragdoll_soldier_tests NAME ragdoll_soldier_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RagDollSoldierTest.cpp
  LIBS anim world core platform)

# The soldier's doll falling in the real program, headless, in this process.
game_test(ragdoll_run_test NAME ragdoll_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RagDollRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)

# The soldier shot in the real program, headless, in this process: his fall,
# sleep, pictures, stand-up and a block saved and loaded mid-fall.
game_test(ragdoll_shot_run_test NAME ragdoll_shot_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/RagDollShotRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 900)
