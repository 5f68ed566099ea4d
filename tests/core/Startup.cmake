# The single-instance check and the start of the built program.
game_test(startup_test NAME startup_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/StartupTest.cpp
  LIBS core platform)
if(TARGET startup_test)
  # The program itself is started by the tests.
  add_dependencies(startup_test dravik)
endif()
