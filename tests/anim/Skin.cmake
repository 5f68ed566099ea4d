# Skinned models: loading (the fixture table, bad files, memory tags) and
# the three draw paths on a recording device.
game_test(skin_tests NAME skin_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/SkinLoadTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SoldierTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SkinDrawTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SkinAnimationTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SkinRegistryTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/SkeletonTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/anim/CharacterTest.cpp
  LIBS anim world core platform)

# The soldier on the real device (headless GL), probed where the test projects.
game_test(skin_gl_tests NAME skin_gl_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/SkinGlTest.cpp
  LIBS anim world core platform)

# The soldier drawn by the real program, headless, in this process.
game_test(skin_run_test NAME skin_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/SkinRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)

# The soldier as a world object in the real program, headless, in this
# process: the animation, the socket link and a head shot on the sample world.
game_test(character_run_test NAME character_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/anim/CharacterRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
