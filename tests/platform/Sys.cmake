# The system layer: window and message queue, timers, keys, message box,
# input script, clocks, thread and critical section.
game_test(sys_test NAME sys_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/SysMessageTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/SysScriptTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/SysThreadTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/SysCodePageTest.cpp
  LIBS platform_sys)
