# Ogg Vorbis music files (music\*.ogg) decoded from memory, rewound, decoded again.
game_fuzz(fuzz_ogg_decoder SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_ogg_decoder.cpp LIBS core)
