# Damage, death, falling and throws of world objects.
game_test(engine_death_tests NAME engine_death_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/EEngineDeathTest.cpp
  LIBS core)
# Hits and a blast in the real program on the sample data.
game_test(death_run_test NAME death_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/DeathRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
