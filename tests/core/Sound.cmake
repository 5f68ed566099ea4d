# The sound manager and its wrapper on OpenAL's null output.
game_test(sound_mgr_test NAME sound_mgr_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/SoundMgrTest.cpp
  LIBS core)

# The program with the wave writer as its sound output, on the sample data.
game_test(sound_run_test NAME sound_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/SoundRunTest.cpp
  LIBS platform_wave platform_fs
  TIMEOUT 300)

# The sound manager heard through the wave writer, the listener placed by the camera.
game_test(sound_mgr_capture_test NAME sound_mgr_capture_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/SoundMgrCaptureTest.cpp
  LIBS game core platform_wave)
