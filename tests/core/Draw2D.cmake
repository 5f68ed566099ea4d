# 2-D drawing on the real device (offscreen): fonts, prepared texts, screen
# rectangles, image surfaces, the console's drawing, the loading screen and
# the counter line.
game_test(draw2d_tests NAME draw2d_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/Draw2DTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/core/Draw2DConsoleTest.cpp
  LIBS core platform)
