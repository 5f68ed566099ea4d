# The shadow passes' share of the frame: the sample world at 1024 x 768 with
# the four shadow switches on against off, in one run of the program (run by
# hand; needs the sample data in the build's data folder).
game_bench(shadow_bench NAME shadow_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/ShadowBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
