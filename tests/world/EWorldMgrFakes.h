/*
 * Stands in for the engine's payloads and services so that a test can read a world and then look
 * at what arrived. RecFactory hands out RecMesh and RecLight objects, whose setters store their
 * arguments and whose getters give them back, so a value can be followed in both directions.
 * RecServices keeps what belongs to no payload, and passes the sky mesh and the two shadow colours
 * on to the global engine. MeshOf and LightOf lead from a world object back to its recording
 * payload, where the public fields can be checked.
 */
#pragma once
// Test doubles for the world reader: meshes and lights that keep everything
// the engine hands them (the mesh payload needs no device), and reader
// services that keep the camera, rotation-angle and halo values.
#include <map>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/engine/EEngine.h"
#include "world/reader/EWorldMgr.h"

namespace worldtest {

class RecMesh : public MeshPayload {
public:
    // A file whose name contains "missing" cannot be created.
    bool Create(const char* fileName, bool centre) override {
        m_file = fileName;
        m_centre = centre;
        return !fileName || std::string(fileName).find("missing") == std::string::npos;
    }
    void SetPosition(const D3DXVECTOR3& p) override { m_pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = m_pos; }
    void SetOrientation(const Orientation& o) override { m_rot = o; }
    void GetOrientation(Orientation* out) const override { *out = m_rot; }
    void SetScale(const D3DXVECTOR3& s) override { m_scale = s; }
    void GetScale(D3DXVECTOR3* out) const override { *out = m_scale; }
    void SetShadowDistance(float d) override { m_shadowDist = d; }
    float GetShadowDistance() const override { return m_shadowDist; }
    // The condition is stored before the test of wave, so a call with a null wave can change the
    // condition alone and leaves the sound and its range as they were. A null condition likewise
    // keeps the old one; an empty string clears it.
    void SetSound(const char* wave, float range, const char* condition) override {
        if (condition) m_soundIf = condition;
        if (!wave) return;
        m_sound = wave;
        m_soundRange = range;
    }
    // Each output may be null and is then skipped. The text is copied with the size of the
    // caller's buffer.
    void GetSound(char* wave, int waveSize, float* range, char* condition, int conditionSize) const override {
        if (wave) StrCopy(wave, static_cast<size_t>(waveSize), m_sound.c_str());
        if (range) *range = m_soundRange;
        if (condition) StrCopy(condition, static_cast<size_t>(conditionSize), m_soundIf.c_str());
    }
    // Unlike SetSound, a null wave clears the name here, and the interval is stored in either
    // case.
    void SetBushSound(const char* wave, float interval) override {
        m_bush = wave ? wave : "";
        m_bushInterval = interval;
    }
    void SetMeshIntoSprite(bool on, float factor, const char* sprite) override {
        m_intoSprite = on;
        m_intoSpriteFactor = factor;
        m_intoSpriteFile = sprite ? sprite : "";
    }
    // Replaces the whole set at once. A null sound is stored as an empty one, so an earlier name
    // does not survive.
    void SetShootParams(bool enabled, float yaw, float pitch, float burstBase, float burstRandom, float pauseBase,
                        float pauseRandom, bool detailed, const char* sound, float offF, float offR,
                        float offU) override {
        m_shoot.enabled = enabled;
        m_shoot.yawSpread = yaw;
        m_shoot.pitchSpread = pitch;
        m_shoot.burstBase = burstBase;
        m_shoot.burstRandom = burstRandom;
        m_shoot.pauseBase = pauseBase;
        m_shoot.pauseRandom = pauseRandom;
        m_shoot.detailed = detailed;
        StrCopy(m_shoot.sound, sound ? sound : "");
        m_shoot.offForward = offF;
        m_shoot.offRight = offR;
        m_shoot.offUp = offU;
    }
    // The seven outputs from enabled to pauseRandom are written without a check and must not be
    // null; those from detailed on may be left out by passing null.
    void GetShootParams(bool* enabled, float* yaw, float* pitch, float* burstBase, float* burstRandom,
                        float* pauseBase, float* pauseRandom, bool* detailed, char* sound, int soundSize, float* offF,
                        float* offR, float* offU) const override {
        *enabled = m_shoot.enabled;
        *yaw = m_shoot.yawSpread;
        *pitch = m_shoot.pitchSpread;
        *burstBase = m_shoot.burstBase;
        *burstRandom = m_shoot.burstRandom;
        *pauseBase = m_shoot.pauseBase;
        *pauseRandom = m_shoot.pauseRandom;
        if (detailed) *detailed = m_shoot.detailed;
        if (sound) StrCopy(sound, static_cast<size_t>(soundSize), m_shoot.sound);
        if (offF) *offF = m_shoot.offForward;
        if (offR) *offR = m_shoot.offRight;
        if (offU) *offU = m_shoot.offUp;
    }
    void SetLightRayParams(bool on, float length, uint32_t colour, bool flag) override {
        m_ray = on;
        m_rayLength = length;
        m_rayColour = colour;
        m_rayFlag = flag;
    }
    void SetActionParams(const ActionParams& p) override { m_action = p; }
    void GetActionParams(ActionParams* out) const override { *out = m_action; }
    void SetRigidBodyParams(const RigidBodyParams& p) override { m_rigid = p; }
    void GetRigidBodyParams(RigidBodyParams* out) const override { *out = m_rigid; }
    void SetLightControlParams(const LightControlParams& p) override { m_lightControl = p; }
    void GetLightControlParams(LightControlParams* out) const override { *out = m_lightControl; }
    void SetPathGenerationParams(const PathGenerationParams& p) override { m_pathGen = p; }
    void GetPathGenerationParams(PathGenerationParams* out) const override { *out = m_pathGen; }
    // The two emitters are independent: a null pointer leaves that emitter's stored values alone,
    // so one can be changed without the other. The getter skips null outputs in the same way.
    void SetSpriteEmitterParams(const SpriteEmitterParams* e0, const SpriteEmitterParams* e1) override {
        if (e0) m_emit[0] = *e0;
        if (e1) m_emit[1] = *e1;
    }
    void GetSpriteEmitterParams(SpriteEmitterParams* e0, SpriteEmitterParams* e1) const override {
        if (e0) *e0 = m_emit[0];
        if (e1) *e1 = m_emit[1];
    }

    // The starting values below are what a getter returns, and what a test sees, for anything the
    // reader did not set. A test that expects a value equal to its default therefore cannot tell
    // whether the setter was called.
    std::string m_file;
    bool m_centre = false;
    D3DXVECTOR3 m_pos{0, 0, 0}, m_scale{1, 1, 1};
    Orientation m_rot;
    float m_shadowDist = 320;
    std::string m_sound, m_soundIf, m_bush, m_intoSpriteFile;
    float m_soundRange = 0, m_bushInterval = 2, m_intoSpriteFactor = 2200;
    bool m_intoSprite = false;
    // Filled by SetShootParams in the same order as its arguments.
    struct Shoot {
        bool enabled = false;
        float yawSpread = 0, pitchSpread = 0, burstBase = 2, burstRandom = 3, pauseBase = 3, pauseRandom = 1;
        bool detailed = false;
        char sound[256] = {};
        float offForward = 0, offRight = 0, offUp = 0;
    } m_shoot;
    bool m_ray = false, m_rayFlag = true;
    float m_rayLength = 256;
    uint32_t m_rayColour = 0x20202020;
    ActionParams m_action;
    RigidBodyParams m_rigid;
    LightControlParams m_lightControl;
    PathGenerationParams m_pathGen;
    SpriteEmitterParams m_emit[2];
};

class RecLight : public LightPayload {
public:
    void SetActionParams(const ActionParams& p) override { m_action = p; }
    void GetActionParams(ActionParams* out) const override { *out = m_action; }
    ActionParams m_action;
};

// The factory keeps no pointer to what it creates, so the receiver has to delete it.
class RecFactory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new RecMesh; }
    LightPayload* NewLight() override { return new RecLight; }
};

class RecServices : public WorldReaderServices {
public:
    // These three go through to the global engine and leave no trace in this object; look for
    // their effect in Engine.
    void CreateSkyMesh(const char* fileName) override { Engine.CreateSkyMesh(fileName); }
    void SetShadowColor(uint32_t argb) override { Engine.SetShadowColor(argb); }
    void SetDepthShadowColor(uint32_t argb) override { Engine.SetDepthShadowColor(argb); }

public:
    // The counter goes up on each call, even when the fog is already in that state, so a test can
    // tell a repeated switch from none at all.
    void FogOn() override { fogOn = true; ++fogSwitches; }
    void FogOff() override { fogOn = false; ++fogSwitches; }
    void SetFogColor(uint32_t c) override { fogColour = c; }
    void SetFogFar(float d) override { fogFar = d; }
    void SetFogNear(float d) override { fogNear = d; }
    void SetFarZ(float d) override { farZ = d; }
    void SetAmbientColor(uint32_t c) override { ambient = c; }
    void SetBackgroundColor(uint32_t c) override { background = c; }
    // A later call for the same object replaces all three angles, kept in the order x, y, z.
    void SetMeshRotationAngles(EWorldObject* obj, float x, float y, float z) override {
        angles[obj] = {x, y, z};
    }
    // Each object has room for two halos, so index must be 0 or 1; it is not checked. The first
    // call for an object creates both entries, the other one with its default values.
    void SetLightHalo(EWorldObject* obj, int index, const LightHaloParams& p) override { halos[obj][index] = p; }
    // Looks the object up with find, because operator[] would add an entry for an object that has
    // none. Without an entry it returns false and leaves out untouched. Once either halo is set,
    // it returns true for both indexes.
    bool GetLightHalo(EWorldObject* obj, int index, LightHaloParams* out) override {
        auto it = halos.find(obj);
        if (it == halos.end()) return false;
        *out = it->second[index];
        return true;
    }

    // Fog counts as on from the start, with no switch recorded, so fogSwitches tells whether the
    // reader touched it.
    bool fogOn = true;
    int fogSwitches = 0;
    uint32_t fogColour = 0, ambient = 0, background = 0;
    float fogFar = 0, fogNear = 0, farZ = 0;
    // Both maps use the object's address as the key and nothing here removes an entry, so a slot
    // used again for another object still finds the old values.
    std::map<EWorldObject*, std::vector<float>> angles;
    std::map<EWorldObject*, LightHaloParams[2]> halos;
};

// Gives null for a null object or one of another type. The cast itself is unchecked: the type
// number only says "mesh", so the payload must really be a RecMesh, as those from RecFactory are.
inline RecMesh* MeshOf(EWorldObject* obj) {
    return obj && obj->m_iType == OBJ_MESH ? static_cast<RecMesh*>(obj->m_pObject) : nullptr;
}
// The same rule for point lights: the payload must have come from RecFactory or otherwise be a
// RecLight.
inline RecLight* LightOf(EWorldObject* obj) {
    return obj && obj->m_iType == OBJ_POINT_LIGHT ? static_cast<RecLight*>(obj->m_pObject) : nullptr;
}

}  // namespace worldtest
