# Body-against-world collision and the player's sliding collision, over a
# fixture world of real mesh objects.
game_test(collision_tests NAME collision_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/CollisionTest.cpp
  LIBS anim world core platform)
# The player's body walked through the sample yard in the real program.
game_test(collision_run_test NAME collision_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/CollisionRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
