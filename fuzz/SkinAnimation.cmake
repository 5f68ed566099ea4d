# Binary animation files and "animations_desc.txt" (seeds: the soldier's
# animations and description, the hand-built test tracks).
game_fuzz(fuzz_skin_animation SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_skin_animation.cpp LIBS anim world core platform)
