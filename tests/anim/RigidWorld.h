#pragma once
// The rigid-body tests' world: the collision fixture's real mesh objects,
// made by the program's payload factory so that a physics flag gives the
// mesh a real Verlet body, with the player's body and the game variables
// answered by recording doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/character/CharacterServices.h"
#include "anim/rigid/ERigidBodyVerlet.h"
#include "core/console/Console.h"
#include "core/engine/ActionServices.h"
#include "tests/support/CollisionWorld.h"
#include "tests/support/SeamDoubles.h"

namespace rigidtest {

using testsupport::Shape;

// Physics flags of the world file's flag2 word: the body, and its shape.
constexpr uint32_t kWelded = 0x2000;
constexpr uint32_t kBox = 0x22000;
constexpr uint32_t kCylinder = 0x42000;
constexpr uint32_t kSphere = 0x82000;

using RecordingVars = testsupport::RecordingVarServices;
using PlayerGame = testsupport::PlayerBodyGame;

// A cube of the given half size as 24 vertices, four to a face, each face
// two triangles with its own normal (hard edges, so the mesh cache keeps the
// vertices apart): every corner stands three times in the vertex list.
inline std::string FaceList() {
    std::string t = "12;\n";
    for (int f = 0; f < 6; ++f) {
        const int b = 4 * f;
        t += "3;" + std::to_string(b) + "," + std::to_string(b + 1) + "," + std::to_string(b + 2) + ";,\n";
        t += "3;" + std::to_string(b) + "," + std::to_string(b + 2) + "," + std::to_string(b + 3) +
             (f < 5 ? ";,\n" : ";;\n");
    }
    return t;
}
inline std::string Cube24Text(float h) {
    static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                    {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    D3DXVECTOR3 c[8];
    BoxCorners({-h, -h, -h}, {h, h, h}, c);
    std::string t = "xof 0302txt 0032\nMesh {\n24;\n";
    char line[96];
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            const D3DXVECTOR3& p = c[faces[f][k]];
            std::snprintf(line, sizeof line, "%.6f;%.6f;%.6f;%s\n", double(p.x), double(p.z), double(-p.y),
                          f * 4 + k < 23 ? "," : ";");
            t += line;
        }
    t += FaceList();
    // Normals in the file's axes (x, z, -y of the game's).
    static const char* normals[6] = {"0;-1;0", "0;1;0", "-1;0;0", "1;0;0", "0;0;-1", "0;0;1"};
    t += "MeshNormals {\n24;\n";
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) t += std::string(normals[f]) + (f * 4 + k < 23 ? ";,\n" : ";;\n");
    return t + FaceList() + "}\n}\n";
}

class RigidFixture : public ::testing::Test {
protected:
    testsupport::CollisionWorld world{"rigid"};
    AnimPayloadFactory factory;
    PlayerGame game;
    RecordingVars vars;

    void SetUp() override {
        m_savedGame = Engine.HasGameServices() ? &Engine.Game() : nullptr;
        Engine.SetPayloadFactory(&factory);
        Engine.SetGameServices(&game);
        SetActionServices(&vars);
        Engine.m_fFrameTime = 0.033f;
        Engine.m_bTimeSkip = 0;
        Console::Reset();
    }
    void TearDown() override {
        SetActionServices(nullptr);
        Engine.SetGameServices(m_savedGame);
        Engine.m_fFrameTime = 0;
    }

    static ERigidBodyVerlet* Body(EWorldObject* o) { return static_cast<ERigidBodyVerlet*>(o->m_pRigidBody); }

    // A physics mesh whose body is built as the world's first frame builds it.
    EWorldObject* Physics(const std::string& name, const Shape& shape, const D3DXVECTOR3& pos, uint32_t flags,
                          uint32_t state = STATE_DEFAULT) {
        EWorldObject* o = world.Add(name, shape, pos, state, flags);
        EXPECT_NE(o, nullptr) << name;
        if (!o) return nullptr;
        Build(o);
        return o;
    }
    static void Build(EWorldObject* o) {
        static_cast<MeshPayload*>(o->m_pObject)->SetPhysicsMode();
        o->m_pRigidBody->Create(o);
    }
    EWorldObject* Cube24(const std::string& name, float half, const D3DXVECTOR3& pos) {
        world.dir().write("models/fixture/" + name + ".x", Cube24Text(half));
        return Physics(name, Shape(), pos, kWelded);
    }
    static D3DXVECTOR3 PositionOf(EWorldObject* o) {
        D3DXVECTOR3 p;
        Engine.GetObjectPosition(o, &p);
        return p;
    }
    // Frames of the given length.
    static void Frames(EWorldObject* o, int n, float frame = 0.033f) {
        Engine.m_fFrameTime = frame;
        for (int i = 0; i < n; ++i) o->m_pRigidBody->Update();
    }

private:
    GameServices* m_savedGame = nullptr;
};

inline void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

inline std::string Newest() { return Console::Line(Console::kScrollLines - 1); }
// Everything the console shows, its wrapped lines joined again.
inline std::string Printed() {
    std::string all;
    for (int i = 0; i < Console::kScrollLines; ++i) all += Console::Line(i);
    return all;
}

}  // namespace rigidtest
