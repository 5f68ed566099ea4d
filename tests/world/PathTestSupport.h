#pragma once
// Shared pieces of the path and blocker tests: a mesh payload that keeps its
// placement, bounds and world matrix and counts bombs and actions, and the
// engine seams the path walk reaches.
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Orientation.h"
#include "tests/support/SeamDoubles.h"
#include "world/paths/BezierMgr.h"

namespace pathtest {

class PlacedPayload final : public MeshPayload {
public:
    D3DXVECTOR3 pos{0, 0, 0};
    Orientation orientation;
    D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
    D3DXMATRIX world;
    void* mesh = nullptr;
    int bombs = 0;
    int actions = 0;
    PlacedPayload() { D3DXMatrixIdentity(&world); }
    void SetPosition(const D3DXVECTOR3& p) override { pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = pos; }
    void SetOrientation(const Orientation& o) override { orientation = o; }
    void GetOrientation(Orientation* out) const override { *out = orientation; }
    void GetBoundingBox(D3DXVECTOR3* lo, D3DXVECTOR3* hi) const override {
        if (lo) *lo = boxMin;
        if (hi) *hi = boxMax;
    }
    void GetWorldMatrix(D3DXMATRIX* out) const override { *out = world; }
    void* GetD3DXMesh() const override { return mesh; }
    void EmitBomb() override { ++bombs; }
    void HandleAction(uint8_t) override { ++actions; }
};

// The engine's path seam answered by the path manager.
class PathEngineServices final : public testsupport::InertEngineServices {
public:
    void UpdateBezierPaths() override { BezierMgr::Update(); }
    BezierNode* FindBezierNode(const char* name) override { return BezierMgr::FindNode(name); }
};

class PathGameServices final : public testsupport::InertGameServices {
public:
    EWorldObject* ground = nullptr;
    bool restored = false;
    EWorldObject* PlayerGroundObject() override { return ground; }
    bool IsSaveRestored() override { return restored; }
};

// The game variables the nodes set and unset, in order.
class RecordingVars final : public testsupport::InertActionServices {
public:
    std::vector<std::string> log;
    void SetVariable(const char* n, EWorldObject*) override { log.push_back(std::string("set ") + n); }
    void UnsetVariable(const char* n, EWorldObject*) override { log.push_back(std::string("unset ") + n); }
};

// Engine slots from 300 on, each with a PlacedPayload, cleared again at the end.
class TestObjects {
public:
    ~TestObjects() {
        for (EWorldObject* o : m_used) {
            delete static_cast<PlacedPayload*>(o->m_pObject);
            o->m_pObject = nullptr;
            o->Reset();
        }
    }
    EWorldObject* Add(const char* name) {
        EWorldObject* o = Engine.Slot(300 + int(m_used.size()));
        o->Reset();
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        StrCopy(o->m_szName, name);
        o->m_pObject = new PlacedPayload();
        m_used.push_back(o);
        return o;
    }
    static PlacedPayload& Payload(EWorldObject* o) { return *static_cast<PlacedPayload*>(o->m_pObject); }

private:
    std::vector<EWorldObject*> m_used;
};

}  // namespace pathtest
