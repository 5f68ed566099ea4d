# The line reader of every text format, with text-key expansion.
game_fuzz(fuzz_line_reader SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_line_reader.cpp LIBS core)
