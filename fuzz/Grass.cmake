# The grass side file (".grs"; seeds: a small grid, a short file, a file
# whose counts overflow).
game_fuzz(fuzz_grs SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_grs.cpp LIBS world core platform)
