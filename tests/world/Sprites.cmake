# The sprite manager against a device double: groups, visibility, the fill,
# ".spr" files and the passes' states.
game_test(sprite_tests NAME sprite_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/SpriteMgrTest.cpp
  LIBS world core platform)
# The passes on the real (offscreen) device, probed pixel by pixel.
game_test(sprite_pixel_tests NAME sprite_pixel_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/SpritePixelTest.cpp
  LIBS world core platform)
