# The desktop: the mode list and the window-to-back-buffer mapping as tables.
game_test(desktop_table_test NAME desktop_table_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/DesktopTableTest.cpp
  LIBS platform_gfx platform_sys)
# The real program under a private X server (Xvfb): scaled and switched full
# screen, focus loss and regain. Skipped with the reason where no X server starts.
game_test(desktop_run_test NAME desktop_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/DesktopRunTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/XServer.cpp
  LIBS platform_sys platform_d3dx
  TIMEOUT 900)
# The pointer over a scaled full-screen picture, in-process under Xvfb.
game_test(desktop_cursor_test NAME desktop_cursor_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/DesktopCursorTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/XServer.cpp
  LIBS platform_gfx platform_sys)
