# The program's life: the device owner, the focus manager and the start-up,
# main loop and shutdown, run over recording doubles.
game_test(life_tests NAME life_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/LifeDeviceTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/LifeFocusTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/LifeProgramTest.cpp
  LIBS core platform)
