# The engine's lifecycle: world start, entry and exit orders, start-up and
# release, first frame, aurora, sky mesh, pending world.
game_test(lifecycle_tests NAME lifecycle_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/LifecycleTest.cpp
  LIBS core)

# The built program on the sample data (the build's data folder, made by
# ./run test): world entry, play past frame 100, exit, all in the trace log.
game_test(lifecycle_run_test NAME lifecycle_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/LifecycleRunTest.cpp
  LIBS platform_fs)
if(TARGET lifecycle_run_test)
  add_dependencies(lifecycle_run_test dravik)
endif()
