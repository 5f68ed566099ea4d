# ".spr" sprite files (seeds: the sample sprites, a file without a texture
# line, an overlong argument, CR LF lines, an empty file).
game_fuzz(fuzz_spr SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_spr.cpp LIBS world core)
