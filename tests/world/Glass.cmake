# Breaking glass on real mesh objects and segment tables with a device
# double: the shatter, the shards' flight and rest, the draw calls and the
# pane's save block with its damaged forms.
game_test(glass_tests NAME glass_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GlassTest.cpp
  LIBS anim world core platform)
# A resting shard on the real (offscreen) device, probed where it lies.
game_test(glass_pixel_tests NAME glass_pixel_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GlassPixelTest.cpp
  LIBS world core platform)
# The courtyard's pane hit in the real program on the sample data: its
# shards fall, rest and show in the screenshot where they lie.
game_test(glass_run_test NAME glass_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/GlassRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
