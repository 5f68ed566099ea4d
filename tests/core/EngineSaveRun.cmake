# The engine's save block in the real program on the sample yard.
game_test(engine_save_run_test NAME engine_save_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/EngineSaveRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
