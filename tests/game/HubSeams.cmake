# The real program on the sample data with every seam installed: the hub's
# texture preloads, the frame-150 memory line and the gamma keys.
game_test(hub_seams_run_test NAME hub_seams_run_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/game/HubSeamsRunTest.cpp
  LIBS player ai game anim world core platform
  TIMEOUT 600)
