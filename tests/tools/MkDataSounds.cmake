# The sample waves the generator writes.
game_test(mkdata_sounds_test NAME mkdata_sounds_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/tools/MkDataSoundsTest.cpp
  LIBS platform_wave platform_fs)
if(TARGET mkdata_sounds_test AND TARGET mkdata)
  target_compile_definitions(mkdata_sounds_test PRIVATE MKDATA_PATH="$<TARGET_FILE:mkdata>")
  add_dependencies(mkdata_sounds_test mkdata)
endif()
