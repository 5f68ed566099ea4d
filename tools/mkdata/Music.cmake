# The sample music is encoded with libvorbisenc.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(mkdata PRIVATE PkgConfig::VORBISENC)
