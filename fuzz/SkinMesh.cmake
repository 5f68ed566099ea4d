# Skinned-model files: CSkinMesh::Load on arbitrary bytes (seeds: both sample
# soldiers and the skin fixtures, text and binary).
game_fuzz(fuzz_skin_mesh SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_skin_mesh.cpp LIBS anim world core platform)
