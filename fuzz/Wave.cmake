# RIFF WAVE files (sounds\*.wav), read from memory and from a file.
game_fuzz(fuzz_wave SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_wave.cpp LIBS platform_wave platform_fs)
