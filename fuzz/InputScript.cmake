# The headless input script (a file named by DRAVIK_INPUT_SCRIPT).
game_fuzz(fuzz_input_script SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_input_script.cpp LIBS platform_sys)
