// The sample level's path pieces:
//   models\courtyard\barrier.x             a barrier arm 180 long and 12 thick,
//                                          its origin at the pivot, the arm
//                                          running along +x from it
//   models\courtyard\visibility_blocker.x  one quad 380 wide and 250 high in
//                                          the plane z = 0, its origin at the
//                                          middle of its lower edge; the world
//                                          reader turns it into a blocker
// The wagon's path itself is the hand-written "worlds\courtyard.bzr".
#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Mesh BarrierArm() {
    Mesh m;
    m.name = "BarrierArm";
    Material paint;
    paint.name = "BarrierPaint";
    paint.texture = "door_paint.tga";
    paint.diffuse[0] = 1, paint.diffuse[1] = 0.3f, paint.diffuse[2] = 0.2f;
    const uint32_t mat = m.AddMaterial(paint);
    m.Box({0, -6, -6}, {180, 6, 6}, mat);
    return m;
}

Mesh BlockerQuad() {
    Mesh m;
    m.name = "VisibilityBlocker";
    Material plain;
    plain.name = "Blocker";
    plain.texture = "plaster.tga";
    const uint32_t mat = m.AddMaterial(plain);
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    m.Quad({-190, 250, 0}, {190, 250, 0}, {190, 0, 0}, {-190, 0, 0}, {0, 0, -1}, uv, mat);
    return m;
}

}  // namespace

void MakePathMeshes() {
    WriteOut("models\\courtyard\\barrier.x", EncodeX(BarrierArm(), false));
    WriteOut("models\\courtyard\\visibility_blocker.x", EncodeX(BlockerQuad(), false));
}

}  // namespace mkdata
