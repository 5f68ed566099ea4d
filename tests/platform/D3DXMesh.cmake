game_test(d3dxmesh_tests NAME d3dxmesh_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/D3DXMeshTest.cpp
  LIBS platform_d3dx platform_xfile platform_fs platform_sys)
