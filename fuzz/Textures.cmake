# Picture readers (.tga, .dds, .bmp) and the effect-file parser.
game_fuzz(fuzz_tga SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_tga.cpp LIBS platform_d3dx)
game_fuzz(fuzz_dds SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_dds.cpp LIBS platform_d3dx)
game_fuzz(fuzz_bmp SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_bmp.cpp LIBS platform_d3dx)
game_fuzz(fuzz_effect SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_effect.cpp LIBS platform_d3dx)
