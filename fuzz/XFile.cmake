# The .x reader (meshes, frames, animation sets, skin weights, the "!opt\" cache)
# and the mesh building on top of it.
game_fuzz(fuzz_xfile SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_xfile.cpp LIBS platform_d3dx platform_xfile)
