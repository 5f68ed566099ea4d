# A rag-doll's three death files (seeds: the soldier's files, a few edge lines).
game_fuzz(fuzz_ragdoll SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_ragdoll.cpp LIBS anim world core platform)
# A rag-doll's save block loaded into the soldier's doll (seeds: blocks of
# his doll and of a small one, whole and cut).
game_fuzz(fuzz_ragdoll_save SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_ragdoll_save.cpp LIBS anim world core platform)
if(TARGET fuzz_ragdoll_save)
  target_compile_definitions(fuzz_ragdoll_save PRIVATE
    RAGDOLL_SAMPLE_FILES="${CMAKE_SOURCE_DIR}/fuzz/corpus/fuzz_ragdoll/soldier.txt")
endif()
