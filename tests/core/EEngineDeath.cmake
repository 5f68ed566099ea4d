# Damage, death, falling and throws of world objects.
game_test(engine_death_tests NAME engine_death_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/EEngineDeathTest.cpp
  LIBS core)
