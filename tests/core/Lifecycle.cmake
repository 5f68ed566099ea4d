# The engine's lifecycle: world start, entry and exit orders, start-up and
# release, first frame, aurora, sky mesh, pending world.
game_test(lifecycle_tests NAME lifecycle_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/LifecycleTest.cpp
  LIBS core)
