# The world-object table, the frame update and the parameter blocks.
# (The name is given both ways so the call works whether game_test takes it
# as its first argument or as the NAME keyword.)
game_test(engine_tests NAME engine_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/ParamBlocksTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/EEngineTableTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/EEngineUpdateTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/EEngineRecordTest.cpp
  LIBS core)
