game_test(emesh_action_tests NAME emesh_action_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/EMeshActionTest.cpp
  LIBS world core platform)
