# Grass and snow in the real program on the sample courtyard (run by hand;
# needs the sample data in the build's data folder): entering the grass from
# its ".grs" against building it by rays, and a frame with 4096 flakes a
# layer against one without, each printed as a ratio.
game_bench(weather_bench NAME weather_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/WeatherBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
  LIBS player ai game anim world core platform)
