# Settings files ("vo.cfg", `exec`) and keys typed into the console.
game_fuzz(fuzz_console SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_console.cpp LIBS core)
