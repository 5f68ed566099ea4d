# The frame's update and render submission with 64 running soldiers against
# the same frame without them, in one run of the program on the sample world
# (run by hand; needs the sample data in the build's data folder).
game_bench(characters_bench NAME characters_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/CharactersBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
