# Key bindings, the key poll and "save\keys.cfg"; the mouse, its angles and
# the mouse-look filter; both fed by the input layer's real devices.
game_test(input_tests NAME input_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/CmdMgrTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/core/MouseTest.cpp
  LIBS core platform)
