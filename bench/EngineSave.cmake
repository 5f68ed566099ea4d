# The engine's save block of the sample world written and read, against one
# plain fwrite and fread of as many bytes (needs the sample data in the
# build's data folder; the temporary data directory helper is compiled in).
game_bench(engine_save_bench NAME engine_save_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/EngineSaveBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
