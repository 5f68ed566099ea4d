# The engine's block of a save game loaded into a small world of meshes, lights and a pane.
game_fuzz(fuzz_engine_save SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_engine_save.cpp LIBS world core platform)
