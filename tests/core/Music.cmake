# The Ogg Vorbis decoder against libvorbisfile and stb_vorbis, on tunes
# encoded by the sample-data generator's encoder.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
game_test(music_decoder_tests NAME music_decoder_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/OggStreamDecoderTest.cpp
  LIBS core platform PkgConfig::VORBISENC PkgConfig::VORBISFILE PkgConfig::STB)
