// A character's sight of the player and the hat it carries. The sight test
// is throttled: a character far from the camera looks again less often, and
// between tests its last answer stands.
#include <cmath>

#include "ai/postacmgr.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/queries/EIntersectSegment.h"

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

D3DXVECTOR3 CameraPosition() {
    D3DXVECTOR3 p;
    Camera.GetPosition(&p);
    return p;
}

// Conditions that blind all characters at once, including the first 150 frames. UpdateSight tests
// them before touching a character's timer, and CanSeePlayerFrom repeats them so that it holds on
// its own.
bool SightBlockedForAll() {
    return g_Settings.invisible || Engine.m_bCameraAttached || Engine.Game().FrameCounter() < 150;
}

// The unthrottled ray test: nothing in the way, or only the player's body.
bool CanSeePlayerFrom(const D3DXVECTOR3& eye, EWorldObject* self) {
    if (SightBlockedForAll()) return false;
    const D3DXVECTOR3 camera = CameraPosition();
    const D3DXVECTOR3 v = camera - eye;
    const float d = D3DXVec3Length(&v);
    if (d > 12000 || d > Camera.GetFarZ()) return false;
    SegmentQuery q;
    q.start = &eye;
    q.end = &camera;
    q.filter = FilterNotPlayerNoSkin;
    q.filterArg = self;
    q.useCanSeeThru = 1;
    q.wholeBody = 1;
    q.wholeBodyDistance = d;
    HitInfo hit;
    if (!IntersectSegment.Intersect(&q, &hit) || !hit.hit) return true;
    // A hit still counts as sight when it is the player's own body. The null test keeps a hit
    // without an object from matching a player who has no body object.
    return hit.object && hit.object == Engine.Game().PlayerBodyObject();
}

}  // namespace

bool postacmgr::UpdateSight(strpostac* c) {
    // These refusals come before the timer is reduced, so the throttle stands still and
    // playerDistance keeps its old value while they last.
    if (!c || SightBlockedForAll() || (c->desc && c->desc->nie_patrz_na_gracza) || Engine.Game().PlayerDead() ||
        Engine.Game().InCutscene())
        return false;
    c->sightTimer -= Engine.m_fFrameTime;
    // The result is not stored here: a throttled call returns whatever seesPlayer holds, so the
    // field has to be kept up to date outside this method.
    if (c->sightTimer > 0) return c->seesPlayer != 0;

    const D3DXVECTOR3 camera = CameraPosition();
    const D3DXVECTOR3 toCamera = c->position - camera;
    c->playerDistance = D3DXVec3Length(&toCamera);
    // The delay grows linearly with distance: at 1600 units and a coefficient of 1 it is 1600 *
    // 0.45 * 0.0015625 = 1.125 seconds.
    c->sightTimer = c->playerDistance * g_Settings.MeshUpdateCoef * 0.45f * 0.0015625f;

    D3DXVECTOR3 ahead = *c->facing.GetForward();
    float len = D3DXVec3Length(&ahead);
    if (len == 0) len = 1;
    const D3DXVECTOR3 step = c->position + ahead / len - camera;
    // Takes one unit step along the facing and asks whether it brings the character nearer. At 10
    // units, facing the camera gives 9 and sets the flag; facing away gives 11 and clears it.
    c->cameraInFront = D3DXVec3Length(&step) < c->playerDistance ? 1 : 0;

    // Placed after the distance and facing updates so that both stay fresh even when sight is
    // refused.
    if (c->shotsSinceEstimate > 4) return false;

    // The eye defaults to 96 units above the position. A named eye socket takes precedence, and
    // the hat socket replaces the default only if its lookup succeeds.
    D3DXVECTOR3 eye = c->position + D3DXVECTOR3(0, 96, 0);
    if (c->desc && c->desc->socket_eyes[0]) {
        eye = c->position;
        Engine.GetObjectSocket(c->object, c->desc->socket_eyes, &eye, nullptr);
    } else if (c->desc && c->desc->hat_socket[0]) {
        D3DXVECTOR3 hat;
        if (Engine.GetObjectSocket(c->object, c->desc->hat_socket, &hat, nullptr)) eye = hat;
    }
    return CanSeePlayerFrom(eye, c->object);
}

void postacmgr::UpdateHat(strpostac* c) {
    if (!c || !c->hat) return;
    D3DXVECTOR3 pos;
    Orientation o;
    const bool visible = c->shown && !c->ghost && c->object && (Engine.GetObjectState(c->object) & 0x1);
    if (visible && c->desc && c->desc->hat_socket[0] &&
        Engine.GetObjectSocket(c->object, c->desc->hat_socket, &pos, &o)) {
        Engine.SetObjectState(c->hat, 0x81, kAllBits);
        Engine.SetObjectFlags(c->hat, 0x1040, kAllBits);
        Engine.SetObjectPosition(c->hat, pos);
        Engine.SetObjectOrientation(c->hat, o);
        return;
    }
    // Reached when the character is not visible, has no hat socket, or the socket lookup fails.
    Engine.SetObjectState(c->hat, 0x80, kAllBits);
}
