# Rigid-body steps per second: 200 crates dropped in a grid and in piles on a
# floor of triangles, through the engine's object table, until all sleep,
# against Bullet's boxes on a triangle-mesh floor in the same run (Bullet is
# linked by this bench only; the temporary data directory helper is compiled in).
find_package(PkgConfig REQUIRED)
pkg_check_modules(RIGID_BULLET QUIET IMPORTED_TARGET bullet)
if(RIGID_BULLET_FOUND)
  game_bench(rigid_bench NAME rigid_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/RigidBodyBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp
    LIBS anim world core platform PkgConfig::RIGID_BULLET)
endif()
