# The loading screen's pre-scan of a world file.
game_fuzz(fuzz_world_prescan SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_world_prescan.cpp LIBS core)
