# The text-key file ("scripts\text_keys.txt").
game_fuzz(fuzz_text_keys SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_text_keys.cpp LIBS core)
