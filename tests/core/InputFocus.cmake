# Focus loss and regain with the real keyboard and mouse behind the focus manager.
game_test(input_focus_test NAME input_focus_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/InputFocusTest.cpp
  LIBS core platform)
