# RIFF WAVE reading.
game_test(wave_reader_test NAME wave_reader_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/WaveReaderTest.cpp
  LIBS platform_wave platform_fs)

# The sound device on OpenAL's null output.
game_test(audio_test NAME audio_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/AudioTest.cpp
  LIBS platform_audio)

# What the sound device plays, captured through OpenAL's wave writer.
game_test(audio_capture_test NAME audio_capture_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/AudioCaptureTest.cpp
  LIBS platform_audio platform_wave)
