# The Ogg Vorbis decoder against libvorbisfile and stb_vorbis, on tunes
# encoded by the sample-data generator's encoder.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
game_test(music_decoder_tests NAME music_decoder_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/OggStreamDecoderTest.cpp
  LIBS core platform PkgConfig::VORBISENC PkgConfig::VORBISFILE PkgConfig::STB)

# The music player refilled by the test between renders of OpenAL's loopback
# device; its settings, closed players, refused files, the sound manager's front.
game_test(music_player_tests NAME music_player_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/MusicPlayerTest.cpp
  LIBS core platform PkgConfig::VORBISENC)

# The player with its thread, rendered at real-time pace.
game_test(music_thread_tests NAME music_thread_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/MusicThreadTest.cpp
  LIBS core platform PkgConfig::VORBISENC)

# The same threaded tests under ThreadSanitizer: the player, its decoder and
# file stream and the layers below them compiled once more on their own with
# -fsanitize=thread (the sanitizer cannot share a program with the address
# sanitizer of the other suites).
if(GAME_TESTS AND NOT GAME_FUZZ)
  pkg_check_modules(TSAN_OPENAL REQUIRED IMPORTED_TARGET openal)
  add_executable(music_thread_tsan_tests
    ${CMAKE_SOURCE_DIR}/tests/core/MusicThreadTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
    ${CMAKE_SOURCE_DIR}/core/sound/WorkerThread.cpp
    ${CMAKE_SOURCE_DIR}/core/sound/MusicStreamPlayer.cpp
    ${CMAKE_SOURCE_DIR}/core/sound/OggStreamDecoder.cpp
    ${CMAKE_SOURCE_DIR}/core/files/FileStream.cpp
    ${CMAKE_SOURCE_DIR}/platform/audio/SoundDevice.cpp
    ${CMAKE_SOURCE_DIR}/platform/audio/StreamBuffer.cpp
    ${CMAKE_SOURCE_DIR}/platform/sys/SysThread.cpp
    ${CMAKE_SOURCE_DIR}/platform/sys/DxErrorNames.cpp
    ${CMAKE_SOURCE_DIR}/platform/fs/FileSystem.cpp)
  target_include_directories(music_thread_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(music_thread_tsan_tests PRIVATE
    GAME_FIXTURES_DIR_PATH="${CMAKE_SOURCE_DIR}/tests/fixtures" GAME_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # Replaces the tree's sanitizer options for this one program.
  set_target_properties(music_thread_tsan_tests PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-g;-O1;-Wall;-Wextra"
    LINK_OPTIONS "-fsanitize=thread"
    CROSSCOMPILING_EMULATOR
      "/usr/bin/env;ALSOFT_DRIVERS=null;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  target_link_libraries(music_thread_tsan_tests PRIVATE
    PkgConfig::VORBISENC PkgConfig::TSAN_OPENAL GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(music_thread_tsan_tests
    TEST_PREFIX "tsan."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endif()

# The program with the wave writer as its sound output, on the sample data:
# the start trigger's music heard.
game_test(music_run_test NAME music_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/MusicRunTest.cpp
  LIBS core platform
  TIMEOUT 300)
