# Vector, matrix, quaternion, plane and colour math.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(d3dx_math_test NAME d3dx_math_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/D3DXMathTest.cpp
  LIBS platform_d3dx_math)
