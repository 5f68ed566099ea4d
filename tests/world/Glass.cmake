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
