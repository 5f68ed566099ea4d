# The launcher and the multiplayer dialog on their model, over a session double.
game_test(dialogs_tests NAME dialogs_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/DialogsTest.cpp
  LIBS core platform)
