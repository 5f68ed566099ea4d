# Parsing speed of .x files in text and in binary (bytes per second) against
# the Open Asset Import Library on the same files, and the load of a mesh from
# its "!opt\" cache against its .x; ratio lines at the end.
find_package(assimp QUIET)
game_bench(xfile_bench NAME xfile_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/XFileBench.cpp
  LIBS world core platform)
if(TARGET xfile_bench)
  if(NOT TARGET assimp::assimp)
    message(FATAL_ERROR "xfile_bench needs the Open Asset Import Library (libassimp-dev, tools/deps)")
  endif()
  target_link_libraries(xfile_bench PRIVATE assimp::assimp)
endif()
