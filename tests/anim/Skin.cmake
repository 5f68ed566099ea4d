# Skinned models: loading (the fixture table, bad files, memory tags) and
# the three draw paths on a recording device.
game_test(skin_tests NAME skin_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/SkinLoadTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SoldierTest.cpp
  LIBS anim world core platform)
