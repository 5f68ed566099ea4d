# The graphics device on a real OpenGL context (offscreen under the tests'
# video driver): pixels, loss and reset, formats, states and resources.
game_test(gfx_test NAME gfx_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/GfxPixelTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/GfxDeviceTest.cpp
  LIBS platform_gfx platform_sys)
