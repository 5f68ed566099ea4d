# The sound manager and its wrapper on OpenAL's null output.
game_test(sound_mgr_test NAME sound_mgr_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/SoundMgrTest.cpp
  LIBS core)
