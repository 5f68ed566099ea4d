# The respawn point's characters over the recording managers of the hub tests.
game_test(mesh_respawn_tests NAME mesh_respawn_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/game/CMainGame.cpp
    ${CMAKE_SOURCE_DIR}/game/CMainGameEvents.cpp
    ${CMAKE_SOURCE_DIR}/game/HubServices.cpp
    ${CMAKE_SOURCE_DIR}/game/MeshRespawn.cpp
    ${CMAKE_SOURCE_DIR}/tests/game/HubRecorders.cpp
    ${CMAKE_SOURCE_DIR}/tests/game/MeshRespawnTest.cpp
  LIBS anim world core)
