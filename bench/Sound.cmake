# Sounds started per second from the wave cache, against plain OpenAL.
pkg_check_modules(BENCH_OPENAL REQUIRED IMPORTED_TARGET openal)
game_bench(sound_bench NAME sound_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/SoundBench.cpp
  LIBS core PkgConfig::BENCH_OPENAL)
