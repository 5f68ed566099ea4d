# A rigid body's save block loaded into built box and welded bodies, then a
# few frames over a floor (seeds: a box block and a welded block, whole and
# cut); the first byte also makes flat, line and point boxes to build.
game_fuzz(fuzz_rigid_save SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_rigid_save.cpp LIBS anim world core platform)
