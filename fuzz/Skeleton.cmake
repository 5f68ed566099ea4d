# A model's "physics.txt" and a skeleton's saved block (seeds: the soldier's
# physics file, a saved block of the small rig).
game_fuzz(fuzz_skeleton SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_skeleton.cpp LIBS anim world core platform)
