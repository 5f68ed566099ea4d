# The launcher's screen modes and the rewrite of "vo.cfg".
game_test(launcher_tests NAME launcher_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LauncherTest.cpp
  LIBS core platform)
# The real program headless with its start-up dialogs scripted: leaving the
# launcher, hosting from the multiplayer dialog.
game_test(launcher_run_tests NAME launcher_run_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LauncherRunTest.cpp
  LIBS platform_dialog
  TIMEOUT 600)
# The real launcher under a private X server, clicked with xdotool. Skipped
# with the reason where no X server starts.
game_test(launcher_desktop_test NAME launcher_desktop_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LauncherDesktopTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/XServer.cpp
  LIBS platform_dialog
  TIMEOUT 600)
