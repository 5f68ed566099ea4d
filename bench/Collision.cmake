# The player's sliding collision and the box test against Bullet's kinematic
# character controller and contact test (Bullet is linked by this bench only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET QUIET IMPORTED_TARGET bullet)
if(BULLET_FOUND)
  game_bench(collision_bench NAME collision_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/CollisionBench.cpp
    LIBS anim core PkgConfig::BULLET)
endif()
