# Grass and insects: the build by rays over small textured meshes, the ".grs"
# side file, and the window fill, wind and insects over hand-made cell grids,
# with a device double.
game_test(grass_tests NAME grass_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GrassTest.cpp
  LIBS anim world core platform)

# The courtyard's grass in the real program: its screenshots with the camera
# in the yard, and the side file written on the first entry and read on the
# next (a second run of the built program).
game_test(grass_run_test NAME grass_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GrassRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
