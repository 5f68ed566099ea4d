# A point light's save block loaded into a live light (seeds: a block with no
# halo, one with a halo snapshot, and one cut inside its light record).
game_fuzz(fuzz_light_save SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_light_save.cpp LIBS core)
