# 2,000 sprites in 20 textures: the sprite manager's update and passes against
# one draw call per sprite, as a ratio (run by hand; offscreen device).
game_bench(sprite_bench NAME sprite_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/SpriteBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS world core platform)
