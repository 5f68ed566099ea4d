# Placing a point along a Bezier path with the distance tables, against a
# plain search that walks the segment's chords, printed as a ratio.
# (The name is given both ways so the call works whether game_bench takes it
# as its first argument or as the NAME keyword.)
game_bench(paths_bench NAME paths_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/PathsBench.cpp
  LIBS world core platform)
