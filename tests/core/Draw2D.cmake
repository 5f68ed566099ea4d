# 2-D drawing on the real device (offscreen): fonts, prepared texts, screen
# rectangles, image surfaces, the console's drawing, the loading screen and
# the counter line.
game_test(draw2d_tests NAME draw2d_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/Draw2DTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/core/Draw2DConsoleTest.cpp
  LIBS core platform)

# The console inside the real engine loop, run in this process on the
# sample data (the build's data folder, made by ./run test).
game_test(draw2d_run_test NAME draw2d_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/Draw2DConsoleRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
