game_test(mesh_firing_tests NAME mesh_firing_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/MeshFiringTest.cpp
  LIBS world core platform)
