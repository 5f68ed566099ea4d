# Picture decoding speed (MB/s), ours against stb_image where it reads the file.
# (The name is given both ways so the call works whether game_bench takes it
# as its first argument or as the NAME keyword.)
game_bench(texture_bench NAME texture_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/TextureBench.cpp
  LIBS platform_d3dx)
