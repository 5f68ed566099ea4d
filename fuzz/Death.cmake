# Random death blocks on a small world, then hits, a blast and a second of frames.
game_fuzz(fuzz_death SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_death.cpp LIBS core)
