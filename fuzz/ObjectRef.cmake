# Object snapshots, slot records and parameter blocks of saved games.
game_fuzz(fuzz_object_ref SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_object_ref.cpp LIBS core)
