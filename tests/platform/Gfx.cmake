# The graphics device on a real OpenGL context (offscreen under the tests'
# video driver): pixels, loss and reset, formats, states and resources.
game_test(gfx_test NAME gfx_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/GfxPixelTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/GfxDeviceTest.cpp
  LIBS platform_gfx platform_sys)
# Texture stages, formats, render targets, stencil shadows and vertex blending
# against the device's formulas.
game_test(gfx_stage_test NAME gfx_stage_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/GfxStageTest.cpp
  LIBS platform_gfx platform_sys)
