# Parsing speed of a large generated .x in text and in binary (bytes per
# second), and the load of a mesh from its "!opt\" cache against its .x.
game_bench(xfile_bench NAME xfile_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/XFileBench.cpp
  LIBS world core platform)
