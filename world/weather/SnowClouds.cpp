// The snow clouds: a grid of cloud sprites round the "snow_cloud" marker.
#include "world/weather/SnowClouds.h"

#include <cmath>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/GameServices.h"
#include "core/engine/ObjectDesc.h"

// Places cloud sprites as engine objects and animates them from a precomputed sine table. Init
// builds the table, finds the marker and stores each sprite with its base position and phase.
// Update then derives every position from that base, so the bobbing never accumulates drift.
// Release deletes the objects and clears m_bEnabled, without which Update does nothing.
class SnowClouds SnowClouds;

void SnowClouds::Init(CloudGroundTrace ground) {
    // One full sine period: entry 1024 is a quarter turn, about 1.
    for (int i = 0; i < kSines; ++i) m_fSines[i] = std::sin(float(i) * 6.2831855f / float(kSines));
    m_fTime = 0;
    EWorldObject* marker = Engine.FindObjectByName("snow_cloud");
    // Without a marker m_bEnabled is not set here.
    if (!marker) return;
    D3DXVECTOR3 a{0, 0, 0};
    Engine.GetObjectPosition(marker, &a);
    for (int r = kFirst; r <= kLast; ++r) {
        for (int j = kFirst; j <= kLast; ++j) {
            // Shifts -6..4 to indices 0..10. The twelfth row and column stay null, which is why
            // the later loops test each pointer.
            const int gr = r - kFirst, gc = j - kFirst;
            const float x = a.x + float(j) * kSpacing, z = a.z + float(r) * kSpacing;
            float y = a.y;
            float hitY = 0;
            // The trace runs from 2048 above the marker to 38912 below it; a miss keeps the
            // marker's height.
            if (ground && ground(D3DXVECTOR3{x, a.y + 2048.0f, z}, D3DXVECTOR3{x, a.y + 2048.0f - 40960.0f, z}, &hitY))
                y = hitY;
            // Lifts the sprite by a quarter of its height scale, 256 by default.
            y += m_vScale.y * 0.25f;
            ObjectDesc d;
            d.type = 5;
            d.state = 1;
            d.flags = 0;
            d.collisionClass = 0;
            std::strcpy(d.fileName, kTexture);
            d.position = {x, y, z};
            d.scale = m_vScale;
            d.range = 640;
            d.disappearRange = 0;
            m_pClouds[gr][gc] = Engine.AddObject(&d);
            m_vBase[gr][gc] = {x, y, z};
            // A phase of its own keeps each cloud from bobbing in step with the rest.
            m_fPhase[gr][gc] = RandomFloat(1.0f);
        }
    }
    m_bEnabled = 1;
    m_bShown = 1;
}

void SnowClouds::Release() {
    for (auto& row : m_pClouds)
        for (auto*& cloud : row) {
            if (cloud) Engine.DeleteObject(cloud);
            cloud = nullptr;
        }
    // Cleared so that a later world without a marker does not walk the
    // references just released.
    m_bEnabled = 0;
    m_bShown = 0;
}

void SnowClouds::Update() {
    if (!m_bEnabled || !Engine.Game().IsGameRunning()) return;
    if (!g_Settings.DrawSnowClouds) {
        // m_bShown limits the state calls to the frame where the setting changes. While hidden,
        // the cycle time stands still.
        if (m_bShown)
            for (auto& row : m_pClouds)
                for (auto* cloud : row)
                    if (cloud) Engine.SetObjectState(cloud, 0, 0xFFFFFFFFu);
        m_bShown = 0;
        return;
    }
    if (!m_bShown)
        for (auto& row : m_pClouds)
            for (auto* cloud : row)
                if (cloud) Engine.SetObjectState(cloud, 1, 0xFFFFFFFFu);
    m_bShown = 1;
    m_fTime += Engine.m_fFrameTime;
    // Subtracting keeps the remainder, so 14.02 continues at 0.02 without a jump.
    if (m_fTime > kCycle) m_fTime -= kCycle;
    const D3DXVECTOR3 cam = Camera.position;
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            EWorldObject* cloud = m_pClouds[r][c];
            if (!cloud) continue;
            // The factor is 1/14, one turn per cycle. Phase 0.75 at 7 seconds gives 1.25, wrapped
            // to 0.25: entry 1024, an offset of about 96.
            float u = m_fPhase[r][c] + m_fTime * 0.071428575f;
            if (u > 1.0f) u -= 1.0f;
            int k = int(u * float(kSines));
            if (k < 0) k = 0;
            // A u of exactly 1 passes the wrap test and would index 4096, one past the table.
            if (k > kSines - 1) k = kSines - 1;
            const float s = m_fSines[k] * 96.0f;
            const D3DXVECTOR3& b = m_vBase[r][c];
            Engine.SetObjectPosition(cloud, D3DXVECTOR3{b.x + s, b.y + s, b.z + s});
            // Measured from the base, so the bobbing does not make the fade flicker.
            const float dx = b.x - cam.x, dy = b.y - cam.y, dz = b.z - cam.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Fades a cloud out as the camera nears its centre: at 1548 units all four channels
            // are 0.5. Between one and three spacings no colour is set, so the last one stays.
            if (d < kSpacing) {
                const float f = d / kSpacing;
                Engine.SetSpriteColorF(cloud, f, f, f, f);
            } else if (d > 3.0f * kSpacing) {
                Engine.SetSpriteColorF(cloud, 0.75f, 0.75f, 0.75f, 0.75f);
            }
        }
    }
}
