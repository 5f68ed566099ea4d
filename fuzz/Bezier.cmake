# The Bezier path side file (".bzr") and the walk along its paths from every
# node (seeds: the sample world's paths, a few edge files).
game_fuzz(fuzz_bezier SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_bezier.cpp LIBS world core platform)
