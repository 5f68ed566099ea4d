# The start-up check that every seam has an installation.
game_test(startup_seams_test NAME startup_seams_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/StartupSeamsTest.cpp
  LIBS core platform)
