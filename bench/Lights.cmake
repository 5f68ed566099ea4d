# The nearest-light choice against scoring and sorting every light, and the
# sample world's frame with its lamps against the same frame without them
# (run by hand; the frame needs the sample data in the build's data folder).
game_bench(lights_bench NAME lights_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/LightsBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
