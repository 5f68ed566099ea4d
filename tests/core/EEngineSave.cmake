# The engine's block of a save game over test objects.
game_test(engine_save_tests NAME engine_save_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/EEngineSaveTest.cpp
  LIBS core)
