# The game hub over recording managers: its sources are built into the test
# with tests/game/HubRecorders.cpp in place of the managers' own files.
game_test(hub_tests NAME hub_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/game/CMainGame.cpp
    ${CMAKE_SOURCE_DIR}/game/CMainGameEvents.cpp
    ${CMAKE_SOURCE_DIR}/game/HubServices.cpp
    ${CMAKE_SOURCE_DIR}/tests/game/HubRecorders.cpp
    ${CMAKE_SOURCE_DIR}/tests/game/HubTest.cpp
  LIBS core)
