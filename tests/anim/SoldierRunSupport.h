#pragma once
// What the tests that run the program with the soldier share: the run on a
// copy of the sample data with the test's life services, the soldier's
// rest-pose triangles in world space, and his projected outline.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "tests/support/ProgramRun.h"

namespace soldierrun {

// Runs the program in `dir` (a copy of the sample data is made there) on
// the courtyard at 640 x 480, steered by `life`, on the engine's `clock`
// when one is given; the program's exit code. The yard's grass is off: it
// sways and its insects fly between pictures that must differ only on the
// soldier.
inline int RunCourtyard(const std::filesystem::path& data, const std::filesystem::path& dir,
                        ProgramLifeServices& life, double (*clock)() = nullptr) {
    testsupport::CopySampleData(data, dir);
    {
        std::ofstream cfg(dir / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 640\nScreenHeight 480\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\ndrawgrass 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    Engine.SetClock(clock);
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    Engine.SetClock(nullptr);
    return code;
}

// The camera's yaw that looks along -z (tried on the camera, which is left
// turned that way).
inline float YawAlongMinusZ() {
    float yaw = 0;
    for (float y : {0.0f, 3.14159265f}) {
        Camera.SetYawPitch(y, 0);
        Camera.Update();
        D3DXVECTOR3 f;
        Camera.GetForward(&f);
        if (f.z < -0.99f) yaw = y;
    }
    Camera.SetYawPitch(yaw, 0);
    return yaw;
}

// The rest-pose triangles of the model's skinned meshes, three corners per
// triangle, mirrored in z and moved to `at` as the character stands.
inline std::vector<D3DXVECTOR3> RestCorners(CSkinMesh* model, const D3DXVECTOR3& at) {
    std::vector<D3DXVECTOR3> corners;
    ZCFrameNode* frame = model ? model->FindFrame("Zolnierz_Mesh") : nullptr;
    if (!frame) return corners;
    for (ZCObject* o = frame->m_MeshList.m_pFirstChild; o; o = o->m_pNext) {
        ZCMeshNode* m = static_cast<ZCMeshNode*>(o);
        if (!m->pD3DXSkinMesh) continue;
        ID3DXMesh* original = nullptr;
        m->pD3DXSkinMesh->GetOriginalMesh(&original);
        const auto& v = original->VertexData();
        const pgfx::DWORD stride = original->GetNumBytesPerVertex();
        for (uint16_t i : original->IndexData()) {
            D3DXVECTOR3 p;
            std::memcpy(&p, v.data() + size_t(i) * stride, 12);
            corners.push_back(D3DXVECTOR3(p.x, p.y, -p.z) + at);
        }
        original->Release();
    }
    return corners;
}

// The pixel a world point lands on in a picture of `width` x `height`.
inline bool Project(const D3DXMATRIX& view, const D3DXMATRIX& projection, uint32_t width, uint32_t height,
                    const D3DXVECTOR3& p, float* x, float* y) {
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &view, &projection);
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &p, &vp);
    if (c.w <= 1e-3f) return false;
    *x = (c.x / c.w * 0.5f + 0.5f) * float(width);
    *y = (0.5f - c.y / c.w * 0.5f) * float(height);
    return true;
}

// The projected outline of the triangles: every one filled, grown by `grow`
// pixels.
inline std::vector<uint8_t> Outline(const std::vector<D3DXVECTOR3>& corners, const D3DXMATRIX& view,
                                    const D3DXMATRIX& projection, uint32_t width, uint32_t height, int grow) {
    const int w = int(width), h = int(height);
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        float x[3], y[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            ok = ok && Project(view, projection, width, height, corners[t + size_t(k)], &x[k], &y[k]);
        if (!ok) continue;
        const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))) - grow);
        const int x1 = std::min(w - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))) + grow);
        const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))) - grow);
        const int y1 = std::min(h - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))) + grow);
        auto edge = [](float ax, float ay, float bx, float by, float px, float py) {
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        const float area = edge(x[0], y[0], x[1], y[1], x[2], y[2]);
        if (std::fabs(area) < 1e-6f) continue;
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                // Inside the triangle or within `grow` of its edges.
                const float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
                bool in = true;
                for (int k = 0; k < 3; ++k) {
                    const float e = edge(x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3], cx, cy);
                    const float len = std::hypot(x[(k + 1) % 3] - x[k], y[(k + 1) % 3] - y[k]);
                    if (e * (area > 0 ? 1.0f : -1.0f) < -float(grow) * len) in = false;
                }
                if (in) mask[size_t(py) * size_t(w) + size_t(px)] = 1;
            }
    }
    return mask;
}

inline int Ch(uint32_t c, int s) { return int((c >> s) & 255); }
inline int Diff(uint32_t a, uint32_t b) {
    return std::abs(Ch(a, 16) - Ch(b, 16)) + std::abs(Ch(a, 8) - Ch(b, 8)) + std::abs(Ch(a, 0) - Ch(b, 0));
}

}  // namespace soldierrun
