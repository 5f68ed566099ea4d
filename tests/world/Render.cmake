# The first rendered world: the real program headless on the sample data
# (the build's data folder, made by ./run test), checked by its screenshot.
game_test(render_run_test NAME render_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/RenderRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)

# The render passes and the mesh update against doubles: recorded device
# states and the visibility cases.
game_test(render_state_tests NAME render_state_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/RenderStateTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/EMeshUpdateTest.cpp
  LIBS world core platform)

# The headless run of `./run`: the input script and the automatic screenshot.
game_test(render_headless_test NAME render_headless_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/RenderHeadlessTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)

# Stencil shadow volumes on small meshes and a recording device.
game_test(shadow_volume_tests NAME shadow_volume_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/ShadowVolumeTest.cpp
  LIBS world core platform)

# Light rays on small meshes and a recording device.
game_test(light_ray_tests NAME light_ray_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/LightRayTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/MeshLightRayTest.cpp
  LIBS world core platform)

# Shadow maps, projected shadows and the tree shadow on a recording device.
game_test(shadow_maps_tests NAME shadow_maps_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/ShadowMapsTest.cpp
  LIBS world core platform)

# Shadows and the light ray in the real program on the sample data, probed in
# its screenshots.
game_test(shadow_run_test NAME shadow_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/ShadowRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
