# The graphics device's draw overhead: 10,000 small indexed draws with a state
# change between each, through the device and as plain GL, printed as a ratio.
# (The name is given both ways so the call works whether game_bench takes it
# as its first argument or as the NAME keyword.)
game_bench(gfx_bench NAME gfx_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/GfxBench.cpp
  LIBS platform_gfx platform_sys)
# Texture upload rate (bytes per second) and a stage state change that finds
# its program in the cache against one that has to generate it.
game_bench(gfx_texture_bench NAME gfx_texture_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/GfxTextureBench.cpp
  LIBS platform_gfx platform_sys)
