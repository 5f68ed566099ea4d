# Segment-against-triangle and segment-against-box tests per second.
# (The name is given both ways so the call works whether game_bench takes it
# as its first argument or as the NAME keyword.)
game_bench(geometry_bench NAME geometry_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/GeometryBench.cpp
  LIBS core)
