# Whole .x files through the mesh loader, and the mesh cache's "!opt\" files.
game_fuzz(fuzz_mesh_from_x SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_mesh_from_x.cpp LIBS platform_d3dx platform_xfile platform_fs)
game_fuzz(fuzz_mesh_cache SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_mesh_cache.cpp LIBS world core)
