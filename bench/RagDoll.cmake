# Rag-doll steps per second: 64 of the soldier's dolls against Bullet's
# capsule rag-dolls and soft bodies in one run (Bullet is linked by this bench
# only; needs the sample data in the build's data folder).
find_package(PkgConfig REQUIRED)
pkg_check_modules(RAGDOLL_BULLET QUIET IMPORTED_TARGET bullet)
if(RAGDOLL_BULLET_FOUND)
  game_bench(ragdoll_bench NAME ragdoll_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/RagDollBench.cpp
    LIBS anim world core platform PkgConfig::RAGDOLL_BULLET)
endif()
