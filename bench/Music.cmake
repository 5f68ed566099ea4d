# Decoding the sample music against libvorbisfile and stb_vorbis.
pkg_check_modules(VORBISBENCH REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg stb)
game_bench(music_bench NAME music_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/MusicBench.cpp
  LIBS core platform PkgConfig::VORBISBENCH)
