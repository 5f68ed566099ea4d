# The lens flare's script (seeds: the sample script, two elements cut short,
# an empty file, overlong lines, huge and odd numbers, a path out of the data).
game_fuzz(fuzz_lensflare SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_lensflare.cpp LIBS world core platform)
