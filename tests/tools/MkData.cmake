# The sample-data generator: its writers (compiled in) and the tree it makes,
# by running the built tool into fresh folders.
game_test(mkdata_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/tools/MkDataWritersTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/tools/MkDataTreeTest.cpp
    ${CMAKE_SOURCE_DIR}/tools/mkdata/ImageWriters.cpp
    ${CMAKE_SOURCE_DIR}/tools/mkdata/XWriter.cpp
  LIBS platform_xfile platform_d3dx)
if(TARGET mkdata_tests AND TARGET mkdata)
  target_compile_definitions(mkdata_tests PRIVATE MKDATA_PATH="$<TARGET_FILE:mkdata>")
  add_dependencies(mkdata_tests mkdata)
endif()
