# Body-against-world collision and the player's sliding collision, over a
# fixture world of real mesh objects.
game_test(collision_tests NAME collision_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/CollisionTest.cpp
  LIBS anim world core platform)
