# A character's throttled sight of the player and its hat.
game_test(postac_sight_tests NAME postac_sight_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/ai/PostacSightTest.cpp
  LIBS player ai game anim world core platform)
