# The key-binding file ("save\keys.cfg").
game_fuzz(fuzz_keys_cfg SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_keys_cfg.cpp LIBS core)
