# The input layer: the key table's device column, the keyboard and buffered
# mouse devices, their focus rules, and the input script's mouse lines.
game_test(input_test NAME input_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/InputDeviceTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/InputScriptMouseTest.cpp
  LIBS platform_input platform_sys)
