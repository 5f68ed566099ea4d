/*
 * Lets code that needs mesh and world-reader services run in a test without a game behind it. An
 * InertWorldSeams object fills the service slots it finds empty with its own doubles and, when
 * destroyed, empties just the slots it filled, so services installed beforehand stay in force.
 * Most calls are ignored or get a constant answer; the visibility query and a few scene settings
 * reach the real code.
 */
#pragma once
// Inert doubles of the world's seams (a mesh's services and the world
// reader's), like SeamDoubles.h for core: each answers as a program with
// nothing else running. InertWorldSeams installs them and the core ones
// where a seam has none.
#include <cstdint>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "tests/support/SeamDoubles.h"
#include "world/mesh/EMesh.h"
#include "world/paths/VisBlockers.h"
#include "world/reader/EWorldMgr.h"

namespace testsupport {

class InertMeshServices : public MeshServices {
public:
    // Writes seven entries, so the caller's array must hold at least seven.
    void FindNearestLights(const D3DXVECTOR3&, int32_t* lights) override {
        for (int i = 0; i < 7; ++i) lights[i] = 0;
    }
    void EnableLights(const int32_t*) override {}
    void DisableLights(const int32_t*) override {}
    bool IsLightOn(int) override { return true; }
    bool IsGameVarSet(const char*) override { return false; }
    void AddNoise(const D3DXVECTOR3&) override {}
    void AddSpriteEffect(const MeshSpriteEffect&) override {}
    void EmitBomb(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void HandleAction(EWorldObject*, int) override {}
    int32_t CreateSound3D(const char*) override { return 0; }
    void PlaySound(int32_t, bool) override {}
    void StopSound(int32_t) override {}
    void DeleteSound(int32_t) override {}
    void SetSoundPlacement(int32_t, const D3DXVECTOR3&, float) override {}
    void PlaySound3D(const char*, const D3DXVECTOR3&, float) override {}
    void RespawnCharacter(EMesh&) override {}
    void PreSpawnRespawnCharacter(EMesh&) override {}
    // False leaves the description untouched, so the caller must not read it.
    bool FindGun(const char*, MeshGunDesc*) override { return false; }
    void ShootBullet(const MeshGunDesc&, const D3DXVECTOR3&, const Orientation&) override {}
    D3DXVECTOR3 PlayerPosition() override { return D3DXVECTOR3(0, 0, 0); }
    MeshShadowVolume* NewShadowVolume() override { return nullptr; }
    // Answered by the real VisBlockers, so the result follows the blockers in force, unlike the
    // constants above.
    bool IsMeshHidden(const D3DXVECTOR3& eye, EWorldObject* owner) override {
        return VisBlockers::IsMeshHidden(&eye, owner);
    }
};

// The reader's scene settings go to the engine, the rest nowhere.
class InertReaderServices : public WorldReaderServices {
public:
    void FogOn() override {}
    void FogOff() override {}
    void SetFogColor(uint32_t) override {}
    void SetFogFar(float) override {}
    void SetFogNear(float) override {}
    void SetFarZ(float) override {}
    void SetAmbientColor(uint32_t) override {}
    void SetBackgroundColor(uint32_t) override {}
    void CreateSkyMesh(const char* fileName) override { Engine.CreateSkyMesh(fileName); }
    void SetShadowColor(uint32_t argb) override { Engine.SetShadowColor(argb); }
    void SetDepthShadowColor(uint32_t argb) override { Engine.SetDepthShadowColor(argb); }
    void SetMeshRotationAngles(EWorldObject*, float, float, float) override {}
    void SetLightHalo(EWorldObject*, int, const LightHaloParams&) override {}
    bool GetLightHalo(EWorldObject*, int, LightHaloParams*) override { return false; }
};

class InertWorldSeams {
public:
    InertWorldSeams() {
        // The flag is set under the same condition as the install; the destructor relies on it to
        // leave services of others alone.
        if (!EMesh::HasServices()) EMesh::SetServices(&m_mesh), m_setMesh = true;
        if (!WorldMgr.HasServices()) WorldMgr.SetServices(&m_reader), m_setReader = true;
    }
    ~InertWorldSeams() {
        if (m_setMesh) EMesh::SetServices(nullptr);
        if (m_setReader) WorldMgr.SetServices(nullptr);
    }
    // The seams hold the addresses of this object's members, and a copy would carry the flags too
    // and clear the seams a second time.
    InertWorldSeams(const InertWorldSeams&) = delete;
    InertWorldSeams& operator=(const InertWorldSeams&) = delete;

private:
    // Declared first, so it is built before the constructor body installs the world's doubles and
    // destroyed after they are withdrawn.
    InertSeams m_core;
    InertMeshServices m_mesh;
    InertReaderServices m_reader;
    bool m_setMesh = false, m_setReader = false;
};

}  // namespace testsupport
