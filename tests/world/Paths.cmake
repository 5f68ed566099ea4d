# The Bezier paths (load, curve, walk and per-frame motion) and the
# visibility blockers, against the global engine with test payloads.
game_test(paths_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/world/BezierMgrTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/world/VisBlockersTest.cpp
  LIBS world core platform)
