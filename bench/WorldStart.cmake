# The sample world's start headless with an empty and with a warm "!opt\" mesh
# cache (needs the sample data in the build's data folder; the temporary data
# directory helper is compiled in).
game_bench(world_start_bench NAME world_start_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/WorldStartBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
