# The world file reader (worlds\*.w), with meshes and lights that need no device.
game_fuzz(fuzz_world_reader SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_world_reader.cpp LIBS world core)
