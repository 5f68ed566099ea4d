# The input layer: the key table's device column, the keyboard and buffered
# mouse devices, their focus rules, and the input script's mouse lines.
game_test(input_test NAME input_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/InputDeviceTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/InputScriptMouseTest.cpp
  LIBS platform_input platform_sys)
# The mouse on a private X server (Xvfb): relative mode and the focus rules on
# a real desktop. Skipped with the reason where no X server starts.
game_test(input_desktop_test NAME input_desktop_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/InputDesktopTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/XServer.cpp
  LIBS platform_input platform_sys
  TIMEOUT 300)
