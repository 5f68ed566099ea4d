# The console, console variables and settings files, the memory-tag tracker.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(console_tests NAME console_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/ConsoleTests.cpp
          ${CMAKE_SOURCE_DIR}/tests/core/ConsoleSetTests.cpp
          ${CMAKE_SOURCE_DIR}/tests/core/MemTrackerTests.cpp
  LIBS core)
