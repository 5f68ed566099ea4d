game_test(emeshmgr_tests NAME emeshmgr_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/EMeshMgrTest.cpp
  LIBS world core platform)
