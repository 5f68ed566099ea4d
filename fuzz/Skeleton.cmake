# A model's "physics.txt" and "sockets.txt", a skeleton's and a character's
# saved block (seeds: the soldier's files, saved blocks of the small rig).
game_fuzz(fuzz_skeleton SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_skeleton.cpp LIBS anim world core platform)
