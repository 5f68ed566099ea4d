# Texture files and textures made from them.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(d3dx_texture_test NAME d3dx_texture_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/D3DXTextureDecodeTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/D3DXTextureCreateTest.cpp
  LIBS platform_d3dx)

# Effect files.
game_test(d3dx_effect_test NAME d3dx_effect_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/D3DXEffectTest.cpp
  LIBS platform_d3dx)

# Effects drawing on the real device (offscreen).
game_test(d3dx_effect_draw_test NAME d3dx_effect_draw_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/D3DXEffectDrawTest.cpp
  LIBS platform_d3dx platform_sys)
