// The lens flare: eleven sprites placed each frame on the sun's line.
#include "world/sky/lensflare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/GameServices.h"
#include "core/engine/ObjectDesc.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/fs/FileSystem.h"

// The variable hides the class name from here on, so naming the type takes `class lensflare`.
class lensflare lensflare;

namespace {

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A denominator that is almost zero counts as 0.01.
float Denominator(float d) { return (d > -0.0001f && d < 0.0001f) ? 0.01f : d; }

}  // namespace

// Overwrites the element pointers without deleting old objects, so Release must come before a
// second Init. When the script cannot be opened the flare stays active with null elements, which
// the other methods skip.
void lensflare::Init() {
    if (g_Settings.DisableLensFlares) return;
    m_bActive = 1;
    m_vSunDir = {1, -2, 1};
    LevelLoadingInfo level;
    const char* script = kDefaultScript;
    if (Engine.Game().GetLevelLoadingInfo(&level) && level.lensflare[0]) {
        level.lensflare[sizeof level.lensflare - 1] = 0;
        script = level.lensflare;
    }
    FILE* f = pfs::Open(script, "rt");
    if (!f) {
        char line[256];
        std::snprintf(line, sizeof line, "Lens flare: cannot open %s", script);
        WriteLog(line);
        return;
    }
    // Each element takes five lines: sprite file, brightness, offset, size and additive flag. A
    // missing number reads as 0. A size of 0.5 is stored as 64.
    for (int i = 0; i < kElements; ++i) {
        // Lines missing at the end of the file read as empty.
        char lines[5][257] = {};  // ReadLine keeps at most 256 characters
        for (auto& l : lines)
            if (!std::feof(f)) ReadLine(f, l, 256);
        m_fBrightness[i] = float(std::atof(lines[1]));
        m_fOffset[i] = float(std::atof(lines[2]));
        m_fSize[i] = float(std::atof(lines[3])) * 128.0f;
        const bool additive = std::atoi(lines[4]) != 0;
        ObjectDesc d;
        d.type = 5;
        d.state = 0;
        d.flags = additive ? 1 : 0;
        d.collisionClass = 0;
        std::memcpy(d.fileName, lines[0], sizeof d.fileName - 1);
        d.range = 640;
        d.disappearRange = 0;
        m_pElements[i] = Engine.AddObject(&d);
        if (m_pElements[i]) {
            // PlaceSunDisc moves the disc 48 times farther away, which would shrink it on screen;
            // the factor 40 offsets most of that. The stored m_fSize stays without the factor.
            const float s = m_fSize[i] * (i == kSunDisc ? 40.0f : 1.0f);
            Engine.SetObjectScale(m_pElements[i], D3DXVECTOR3{s, s, s});
        }
    }
    std::fclose(f);
    Hide();
}

void lensflare::Release() {
    for (auto*& e : m_pElements) {
        if (e) Engine.DeleteObject(e);
        e = nullptr;
    }
    m_bShown = 0;
    m_bActive = 0;
}

void lensflare::Show() {
    for (auto* e : m_pElements)
        if (e) Engine.SetObjectState(e, 1, 0xFFFFFFFFu);
    m_bShown = 1;
}

void lensflare::Hide() {
    for (auto* e : m_pElements)
        if (e) Engine.SetObjectState(e, 0, 0xFFFFFFFFu);
    m_bShown = 0;
}

// m_vSunDir points away from the sun, so looking along it means the sun is behind. The length test
// is true when the dot product of the two vectors is zero or more: for equal unit vectors 2 >=
// 1.41 holds, for opposite ones 0 >= 1.41 does not. An attached camera or a cutscene counts as
// behind too, which hides the flare.
bool lensflare::IsSunBehind() const {
    if (Engine.m_bCameraAttached || Engine.Game().InCutscene()) return true;
    const D3DXVECTOR3& f = m_vCamForward;
    const D3DXVECTOR3& s = m_vSunDir;
    const D3DXVECTOR3 sum{f.x + s.x, f.y + s.y, f.z + s.z};
    return Length(sum) >= std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z + s.x * s.x + s.y * s.y + s.z * s.z);
}

// Each value is a 2D cross product over the two lengths, the sine of the angle between view and
// sun direction in the xz and the xy plane. Opposite and equal directions both give 0, so
// IsSunBehind has to rule out the second case first.
void lensflare::ComputeSunAngles() {
    const D3DXVECTOR3& s = m_vSunDir;
    const D3DXVECTOR3& f = m_vCamForward;
    const float hd = Denominator(std::sqrt(s.x * s.x + s.z * s.z) * std::sqrt(f.x * f.x + f.z * f.z));
    const float vd = Denominator(std::sqrt(s.x * s.x + s.y * s.y) * std::sqrt(f.x * f.x + f.y * f.y));
    m_fHorizontalSine = (s.z * f.x - s.x * f.z) / hd;
    m_fVerticalSine = (f.x * s.y - s.x * f.y) / vd;
}

bool lensflare::IsSunOccluded() {
    m_fOcclusionTimer -= Engine.m_fFrameTime;
    // The ray is cast at most once per 0.2 seconds and the last answer is reused in between. The
    // timer starts at 0, so the first call tests at once; it runs down only on frames that get
    // this far.
    if (m_fOcclusionTimer > 0) return m_bOccluded != 0;
    m_fOcclusionTimer = 0.2f;
    const D3DXVECTOR3 start = m_vCamPos;
    const D3DXVECTOR3 end{start.x - 20480.0f * m_vSunDir.x, start.y - 20480.0f * m_vSunDir.y,
                          start.z - 20480.0f * m_vSunDir.z};
    SegmentQuery q;
    q.start = &start;
    q.end = &end;
    q.filter = FilterNotPlayer;
    q.filterArg = nullptr;
    q.useCanSeeThru = 0;
    q.wholeBody = 0;
    HitInfo hit;
    m_bOccluded = IntersectSegment.Intersect(&q, &hit) ? 1 : 0;
    return m_bOccluded != 0;
}

// Expects Update to have just put the disc 32 units from the camera, and pushes it to 48 x 32 =
// 1536 units in the same direction. A second call without that reset would multiply the distance
// again.
void lensflare::PlaceSunDisc() {
    EWorldObject* disc = m_pElements[kSunDisc];
    if (!disc) return;
    D3DXVECTOR3 x{0, 0, 0};
    Engine.GetObjectPosition(disc, &x);
    const D3DXVECTOR3& c = m_vCamPos;
    Engine.SetObjectPosition(disc, D3DXVECTOR3{c.x + 48.0f * (x.x - c.x), c.y + 48.0f * (x.y - c.y),
                                               c.z + 48.0f * (x.z - c.z)});
}

void lensflare::Update() {
    D3DXVECTOR3 sun{0, 0, 0};
    Engine.GetSkyShadowsDirection(&sun);
    float len = Length(sun);
    if (len == 0) len = 1;
    // Done before the active test, so m_vSunDir stays current even while the flare is off. A zero
    // direction is divided by 1 and stays zero.
    m_vSunDir = {sun.x / len, sun.y / len, sun.z / len};
    if (!m_bActive) return;
    m_vCamPos = Camera.position;
    m_vCamForward = Camera.forwardAxis;
    if (IsSunBehind()) {
        if (m_bShown) Hide();
        return;
    }
    ComputeSunAngles();
    // The flare fades as the combined sine grows and is gone at 1.1309735. Sines of 0.3 and 0.4
    // combine to 0.5, leaving l at about 0.63 and m, its value scaled to 0..1, at about 0.56.
    const float l = 1.1309735f - std::sqrt(m_fHorizontalSine * m_fHorizontalSine + m_fVerticalSine * m_fVerticalSine);
    if (l <= 0) {
        if (m_bShown) Hide();
        return;
    }
    // Tested last, so the ray is spent only when the view angle would show the flare.
    if (IsSunOccluded()) {
        if (m_bShown) Hide();
        return;
    }
    const float m = l * 0.8841941f;
    if (!m_bShown) Show();
    const D3DXVECTOR3& c = m_vCamPos;
    const D3DXVECTOR3 p{c.x - 32.0f * m_vSunDir.x, c.y - 32.0f * m_vSunDir.y, c.z - 32.0f * m_vSunDir.z};
    const D3DXVECTOR3 q{c.x + 32.0f * m_vCamForward.x, c.y + 32.0f * m_vCamForward.y, c.z + 32.0f * m_vCamForward.z};
    // One step is a twentieth of the way from p, on the sun's side, to q, straight ahead. An
    // offset of 20 therefore lands on q, and a larger one goes past it.
    const D3DXVECTOR3 d{0.05f * (q.x - p.x), 0.05f * (q.y - p.y), 0.05f * (q.z - p.z)};
    for (int i = 0; i < kElements; ++i) {
        EWorldObject* e = m_pElements[i];
        if (!e) continue;
        // Elements before the disc go backwards from p, those between disc and glow go towards q
        // and beyond, and the disc and glow stay at p.
        float k = 0;
        if (i < kSunDisc) k = -m_fOffset[i];
        else if (i > kSunDisc && i < kGlow) k = m_fOffset[i];
        Engine.SetObjectPosition(e, D3DXVECTOR3{p.x + k * d.x, p.y + k * d.y, p.z + k * d.z});
    }
    PlaceSunDisc();
    for (int i = 0; i < kGlow; ++i) {
        if (!m_pElements[i]) continue;
        const float v = m * m_fBrightness[i];
        // The fourth root lifts dim values: 0.0625 becomes 0.5. Zero and negative products are
        // kept away from pow, which has no real root for a negative base.
        const float c4 = v > 0 ? std::pow(v, 0.25f) : 0.0f;
        Engine.SetSpriteColorF(m_pElements[i], c4, c4, c4, c4);
    }
    if (EWorldObject* glow = m_pElements[kGlow]) {
        // The glow appears only in the upper half of the range and starts from zero there, so it
        // does not pop in. With brightness 1, m = 0.75 gives v = 0.5 and a colour of 0.25. Its
        // state is set each time because Show turns on every element.
        if (m < 0.5f) {
            Engine.SetObjectState(glow, 0, 0xFFFFFFFFu);
        } else {
            Engine.SetObjectState(glow, 1, 0xFFFFFFFFu);
            const float v = (m - 0.5f) * 2.0f * m_fBrightness[kGlow];
            Engine.SetSpriteColorF(glow, v * v, v * v, v * v, v * v);
        }
    }
}
