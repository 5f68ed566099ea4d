# Keyboard and mouse in the running program on the sample data: the console
# key through the device, typed commands as messages, mouse look.
game_test(input_run_test NAME input_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/InputRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
if(TARGET input_run_test)
  add_dependencies(input_run_test dravik)
endif()
