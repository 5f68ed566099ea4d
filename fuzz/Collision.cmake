# Body and player collision over random triangle soups: no crash, overrun or endless loop.
game_fuzz(fuzz_collision SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_collision.cpp LIBS anim core)
