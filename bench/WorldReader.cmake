# World file reading speed (lines per second) on a large generated world.
game_bench(world_reader_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/WorldReaderBench.cpp LIBS world core)
