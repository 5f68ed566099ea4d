# The launcher's rewrite of "vo.cfg".
game_fuzz(fuzz_video_rewrite SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_video_rewrite.cpp LIBS core)
