# The looping stream buffer of the audio layer on OpenAL's loopback device.
game_test(stream_buffer_tests NAME stream_buffer_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/platform/StreamBufferTest.cpp
  LIBS platform)
