# Soldier draws per second, blended and software, each as a ratio to the same
# triangles drawn as a static mesh (needs the build's sample data).
game_bench(skin_bench NAME skin_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/SkinBench.cpp
  LIBS anim world core platform)
if(TARGET skin_bench)
  target_compile_definitions(skin_bench PRIVATE GAME_DATA_DIR="${CMAKE_BINARY_DIR}/data")
endif()

# Samples per second of the soldier's run against the literal procedure.
game_bench(skin_sample_bench NAME skin_sample_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/SkinSampleBench.cpp
  LIBS anim world core platform)
if(TARGET skin_sample_bench)
  target_compile_definitions(skin_sample_bench PRIVATE GAME_DATA_DIR="${CMAKE_BINARY_DIR}/data")
endif()
