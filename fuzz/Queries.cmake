# Segment queries and catch triangles against their literal walk.
game_fuzz(fuzz_queries SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_queries.cpp LIBS anim core)
