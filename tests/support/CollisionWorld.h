#pragma once
// A small world of quads and boxes for the collision and physics tests, made
// of real mesh objects: each shape is written as a .x file into a temporary
// data directory and added through EEngine::AddObject, so that the mesh
// cache, the mesh objects and the engine's catch and segment tables feed the
// queries as they do in the game. Shapes are given in game space, y up; a
// quad's front (its normal) follows the order of its corners by the left
// hand, as the catch triangles compute it: (b - a) x (c - a).
#include <cstdio>
#include <string>
#include <vector>

#include "anim/collision/ECatchTriangles.h"
#include "core/engine/EEngine.h"
#include "core/math/Geometry.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"

namespace testsupport {

// The engine's table changes reach the real catch and segment tables.
class TableEngineServices : public InertEngineServices {
public:
    void CatchAddWorldObject(EWorldObject* obj) override { CatchTriangles.AddWorldObject(obj); }
    void CatchRemoveWorldObject(EWorldObject* obj) override { CatchTriangles.RemoveWorldObject(obj); }
    void CatchUpdateWorldObject(EWorldObject* obj) override { CatchTriangles.UpdateWorldObject(obj); }
    void IntersectAddObject(EWorldObject* obj) override { IntersectSegment.AddObject(obj); }
    void IntersectRemoveObject(EWorldObject* obj) override { IntersectSegment.RemoveObject(obj); }
    void IntersectUpdateObject(EWorldObject* obj) override { IntersectSegment.UpdateObject(obj); }
    void CatchRebuildAll() override { CatchTriangles.RebuildAll(); }
    void IntersectRebuildAll() override { IntersectSegment.RebuildAll(); }
};

// Triangles in game space, three points each, around the shape's origin.
struct Shape {
    std::vector<D3DXVECTOR3> points;

    Shape& Tri(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
        points.insert(points.end(), {a, b, c});
        return *this;
    }
    // The quad a b c d, corners in order round its edge: (a, b, c), (a, c, d).
    Shape& Quad(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d) {
        return Tri(a, b, c).Tri(a, c, d);
    }
    // A level floor from (x0, z0) to (x1, z1) at height y, facing up.
    Shape& Floor(float x0, float z0, float x1, float z1, float y) {
        return Quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
    }
    // An axis-aligned box, its twelve faces facing out.
    Shape& Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        static const int faces[12][3] = {{0, 3, 2}, {0, 2, 1}, {4, 6, 7}, {4, 5, 6}, {4, 3, 0}, {4, 7, 3},
                                         {1, 2, 5}, {2, 6, 5}, {3, 6, 2}, {3, 7, 6}, {0, 1, 4}, {1, 5, 4}};
        D3DXVECTOR3 c[8];
        BoxCorners(lo, hi, c);
        for (const auto& f : faces) Tri(c[f[0]], c[f[1]], c[f[2]]);
        return *this;
    }
};

// The shape as a text .x file: the file's axes are (x, z, -y) of the game's,
// which the mesh cache turns back on load.
inline std::string ShapeText(const Shape& s) {
    std::string t = "xof 0302txt 0032\nMesh {\n" + std::to_string(s.points.size()) + ";\n";
    char line[128];
    for (size_t i = 0; i < s.points.size(); ++i) {
        const D3DXVECTOR3& p = s.points[i];
        std::snprintf(line, sizeof line, "%.6f;%.6f;%.6f;%s\n", double(p.x), double(p.z), double(-p.y),
                      i + 1 < s.points.size() ? "," : ";");
        t += line;
    }
    const size_t faces = s.points.size() / 3;
    t += std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f)
        t += "3;" + std::to_string(3 * f) + "," + std::to_string(3 * f + 1) + "," + std::to_string(3 * f + 2) +
             (f + 1 < faces ? ";,\n" : ";;\n");
    return t + "}\n";
}

// The player's standing body: a box 32 x 128 x 32 round its origin.
inline Shape HeroShape() { return Shape().Box({-16, -64, -16}, {16, 64, 16}); }

class CollisionWorld {
public:
    explicit CollisionWorld(const char* tag = "collision") : m_dir(tag) {
        pfs::MakeDirectory("!opt");
        m_previous = Engine.HasServices() ? &Engine.Services() : nullptr;
        Engine.SetServices(&m_tables);
        Engine.SetPayloadFactory(&m_factory);
        CatchTriangles.Clear();
        IntersectSegment.Clear();
    }
    ~CollisionWorld() {
        Engine.DeleteWorldObjects(true);
        MeshMgr.DeleteAll();
        CatchTriangles.Clear();
        IntersectSegment.Clear();
        Engine.SetPayloadFactory(nullptr);
        Engine.SetServices(m_previous);
    }
    CollisionWorld(const CollisionWorld&) = delete;
    CollisionWorld& operator=(const CollisionWorld&) = delete;

    // A mesh of the shape at the position ("models\fixture\NAME.x"); null
    // when the engine refused it.
    EWorldObject* Add(const std::string& name, const Shape& shape, const D3DXVECTOR3& position,
                      uint32_t state = STATE_DEFAULT, uint32_t flags = 0) {
        return AddFile("models\\fixture\\" + name + ".x", "models/fixture/" + name + ".x", shape, position, state,
                       flags);
    }
    // The hero body, "prefabs\special\hero.x".
    EWorldObject* AddHero(const D3DXVECTOR3& position, uint32_t state, uint32_t flags) {
        return AddFile("prefabs\\special\\hero.x", "prefabs/special/hero.x", HeroShape(), position, state, flags);
    }
    const TempDataDir& dir() const { return m_dir; }

private:
    EWorldObject* AddFile(const std::string& gamePath, const std::string& diskPath, const Shape& shape,
                          const D3DXVECTOR3& position, uint32_t state, uint32_t flags) {
        if (!m_dir.exists(diskPath)) m_dir.write(diskPath, ShapeText(shape));
        ObjectDesc d;
        d.type = OBJ_MESH;
        d.state = int32_t(state);
        d.flags = int32_t(flags);
        d.position = position;
        d.centre = 0;
        std::snprintf(d.fileName, sizeof d.fileName, "%s", gamePath.c_str());
        EWorldObject* obj = Engine.AddObject(&d);
        // Placed again now that its state says it collides: the mesh keeps
        // its world-space triangles only for colliding objects.
        if (obj) Engine.SetObjectPosition(obj, position);
        return obj;
    }

    TempDataDir m_dir;
    InertWorldSeams m_seams;
    TableEngineServices m_tables;
    WorldPayloadFactory m_factory;
    EngineServices* m_previous = nullptr;
};

}  // namespace testsupport
