# Frames per second of the sample world drawn headless at 1024 x 768, and the
# engine's own CPU time per frame as a share of the frame (run by hand; needs
# the sample data in the build's data folder). The temporary data directory
# helper is compiled in, so the benchmark builds without the test suites.
game_bench(render_bench NAME render_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/RenderBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
