# Font layout and width files ("misc\fonts\*.txt", "*_s.txt").
game_fuzz(fuzz_font SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_font.cpp LIBS core)
