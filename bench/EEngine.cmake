# (The name is given both ways so the call works whether game_bench takes it
# as its first argument or as the NAME keyword.)
game_bench(engine_bench NAME engine_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/EEngineBench.cpp
  LIBS core)
