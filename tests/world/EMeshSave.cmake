# A mesh's block of a save game.
game_test(emesh_save_tests NAME emesh_save_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/EMeshSaveTest.cpp
  LIBS world core platform)
