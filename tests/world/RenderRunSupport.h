#pragma once
// Helpers of the rendered-world tests and benchmark: world-file positions,
// mesh triangles, projection and pixel measures.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/ImageDecode.h"
#include "world/mesh/EMesh.h"
#include "world/reader/EWorldMgr.h"

namespace rendertest {

// Stops the sample yard's two vehicles where they are, so that nothing else
// changes a picture between a test's screenshots: the wagon's path is
// stopped and the cart switched off. Called each frame, it holds them.
inline void HoldWagonAndCart() {
    if (EWorldObject* wagon = Engine.FindObjectByName("wagon")) Engine.StopBezierPath(wagon);
    if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
}

// A world-space triangle of a placed mesh with its first texture
// coordinates and its subset's texture name.
struct Triangle {
    D3DXVECTOR3 p[3];
    float u[3], v[3];
    D3DXVECTOR3 normal;
    std::string texture;
};

inline std::vector<Triangle> WorldTriangles(const EMesh& mesh) {
    std::vector<Triangle> out;
    ID3DXMesh* m = mesh.m_pSourceMesh;
    if (!m || m->GetNumBytesPerVertex() < 32) return out;
    const auto& vertices = m->VertexData();
    const auto& indices = m->IndexData();
    const auto& attributes = m->AttributeData();
    const pgfx::DWORD stride = m->GetNumBytesPerVertex();
    const D3DXMATERIAL* materials = mesh.m_pMaterialBuffer
                                        ? static_cast<const D3DXMATERIAL*>(mesh.m_pMaterialBuffer->GetBufferPointer())
                                        : nullptr;
    for (size_t f = 0; f < attributes.size() && f * 3 + 2 < indices.size(); ++f) {
        Triangle t;
        D3DXVECTOR3 sum(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            const size_t at = size_t(indices[f * 3 + size_t(k)]) * stride;
            if (at + 32 > vertices.size()) return out;
            D3DXVECTOR3 local;
            std::memcpy(&local, vertices.data() + at, 12);
            std::memcpy(&t.u[k], vertices.data() + at + 24, 4);
            std::memcpy(&t.v[k], vertices.data() + at + 28, 4);
            D3DXVec3TransformCoord(&t.p[k], &local, &mesh.m_WorldMatrix);
            D3DXVECTOR3 n, wn;
            std::memcpy(&n, vertices.data() + at + 12, 12);
            D3DXVec3TransformNormal(&wn, &n, &mesh.m_WorldMatrix);
            sum += wn;
        }
        D3DXVec3Normalize(&t.normal, &sum);
        const pgfx::DWORD a = attributes[f];
        if (materials && a < mesh.m_uSubsetCount && materials[a].pTextureFilename) t.texture = materials[a].pTextureFilename;
        out.push_back(t);
    }
    return out;
}

// Positions of the named meshes of a world file ("name" after "mesh", then
// "xpos", "ypos", "zpos").
inline std::map<std::string, D3DXVECTOR3> ReadMeshPositions(const std::string& file) {
    std::map<std::string, D3DXVECTOR3> out;
    std::ifstream f(file);
    std::string line, name;
    D3DXVECTOR3 pos(0, 0, 0);
    auto flush = [&] {
        if (!name.empty()) out[name] = pos;
        name.clear();
        pos = D3DXVECTOR3(0, 0, 0);
    };
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string key;
        ss >> key;
        if (key == "mesh" || key == "light") flush();
        else if (key == "name") ss >> name;
        else if (key == "xpos") ss >> pos.x;
        else if (key == "ypos") ss >> pos.y;
        else if (key == "zpos") ss >> pos.z;
    }
    flush();
    return out;
}

// Screen pixel of a world point (false behind the eye or off screen).
inline bool Project(const D3DXVECTOR3& p, const D3DXMATRIX& view, const D3DXMATRIX& projection, int width,
                    int height, int* x, int* y) {
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &view, &projection);
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &p, &vp);
    if (c.w <= 1e-3f) return false;
    const float nx = c.x / c.w, ny = c.y / c.w;
    *x = int((nx * 0.5f + 0.5f) * float(width));
    *y = int((0.5f - ny * 0.5f) * float(height));
    return *x >= 0 && *y >= 0 && *x < width && *y < height;
}

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
inline int Luma(uint32_t c) { return (Channel(c, 16) * 3 + Channel(c, 8) * 6 + Channel(c, 0)) / 10; }
inline int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {16, 8, 0}) d += std::abs(Channel(a, s) - Channel(b, s));
    return d;
}

// Mean colour of a square around (x, y).
inline uint32_t Mean(const d3dximg::ImageLevel& img, int x, int y, int r) {
    long sum[3] = {0, 0, 0};
    int n = 0;
    for (int j = y - r; j <= y + r; ++j)
        for (int i = x - r; i <= x + r; ++i) {
            if (i < 0 || j < 0 || i >= int(img.width) || j >= int(img.height)) continue;
            const uint32_t c = img.Pixel(uint32_t(i), uint32_t(j));
            sum[0] += Channel(c, 16);
            sum[1] += Channel(c, 8);
            sum[2] += Channel(c, 0);
            ++n;
        }
    if (!n) return 0;
    return 0xFF000000u | (uint32_t(sum[0] / n) << 16) | (uint32_t(sum[1] / n) << 8) | uint32_t(sum[2] / n);
}

// How far apart two colours are once their brightness is taken out: the
// differences of their shares of red and of blue.
inline float ChromaDistance(uint32_t a, uint32_t b) {
    auto part = [](uint32_t c, int shift) {
        const float sum = float(Channel(c, 16) + Channel(c, 8) + Channel(c, 0));
        return sum > 0 ? float(Channel(c, shift)) / sum : 0.0f;
    };
    return std::fabs(part(a, 16) - part(b, 16)) + std::fabs(part(a, 0) - part(b, 0));
}

// The mean colour round the pixel where a world point projects in a picture
// taken with the given view and projection; *seen says whether it projects.
inline uint32_t ProbeShot(const d3dximg::ImageLevel& img, const D3DXMATRIX& view, const D3DXMATRIX& projection,
                          const D3DXVECTOR3& p, bool* seen) {
    int x = 0, y = 0;
    *seen = Project(p, view, projection, int(img.width), int(img.height), &x, &y);
    return *seen ? Mean(img, x, y, 1) : 0;
}

}  // namespace rendertest
