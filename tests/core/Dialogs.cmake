# The launcher and the multiplayer dialog on their model, over a session double.
game_test(dialogs_tests NAME dialogs_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/DialogsTest.cpp
  LIBS core platform)
# The dialogs drawn on the real device and driven by the input script's
# dialog lines: shots probed at the mapped rectangles, clicks at them.
game_test(dialogs_shot_tests NAME dialogs_shot_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/DialogsShotTest.cpp
  LIBS core platform)
