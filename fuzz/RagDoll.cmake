# A rag-doll's three death files (seeds: the soldier's files, a few edge lines).
game_fuzz(fuzz_ragdoll SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_ragdoll.cpp LIBS anim world core platform)
