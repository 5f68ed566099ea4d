# A glass pane's save block loaded, flown, drawn and saved again (seeds: a
# pane of two subsets, one whose byte size is not T x 72, one cut short).
game_fuzz(fuzz_pane_save SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_pane_save.cpp LIBS world core platform)
