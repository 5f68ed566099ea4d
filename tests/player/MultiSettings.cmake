# The multiplayer settings files "scripts\sp.bin" and "scripts\pp.bin".
game_test(multi_settings_tests NAME multi_settings_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/player/MultiSettings.cpp
    ${CMAKE_SOURCE_DIR}/tests/player/MultiSettingsTest.cpp
  LIBS core platform)
