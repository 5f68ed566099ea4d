# Segment queries and catch triangles against the brute-force walk, Embree 3
# and Bullet (the peers are linked by this bench only).
find_package(embree 3 QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET QUIET IMPORTED_TARGET bullet)
if(embree_FOUND AND BULLET_FOUND)
  game_bench(queries_bench NAME queries_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/QueriesBench.cpp
    LIBS anim core embree PkgConfig::BULLET)
endif()
