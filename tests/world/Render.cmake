# The first rendered world: the real program headless on the sample data
# (the build's data folder, made by ./run test), checked by its screenshot.
game_test(render_run_test NAME render_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/RenderRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
