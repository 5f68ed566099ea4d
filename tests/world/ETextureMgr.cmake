# The texture manager and the effect manager.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(texture_mgr_test NAME texture_mgr_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/ETextureMgrTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/EffectMgrTest.cpp
  LIBS world)
