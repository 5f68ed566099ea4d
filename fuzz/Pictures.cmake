# Textures made from files in memory, pictures loaded into surfaces, and the
# texture manager's lists ("scripts\textures.txt", "scripts\texture_substitutes.txt").
game_fuzz(fuzz_texture_create SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_texture_create.cpp LIBS platform_d3dx)
game_fuzz(fuzz_image_surface SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_image_surface.cpp LIBS core)
game_fuzz(fuzz_texture_list SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_texture_list.cpp LIBS world core)
