# The sample yard's gun emplacement firing in the real program.
game_test(firing_run_test NAME firing_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/FiringRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
