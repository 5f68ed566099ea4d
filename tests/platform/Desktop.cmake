# The desktop: the mode list and the window-to-back-buffer mapping as tables.
game_test(desktop_table_test NAME desktop_table_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/DesktopTableTest.cpp
  LIBS platform_gfx platform_sys)
