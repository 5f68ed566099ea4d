# The multiplayer settings readers ("scripts\sp.bin", "scripts\pp.bin").
game_fuzz(fuzz_multi_settings SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_multi_settings.cpp
  ${CMAKE_SOURCE_DIR}/player/MultiSettings.cpp LIBS core)
