#pragma once
// World lights: point (type 2), spot (3) and directional (4) lights, each the
// owner of one device light by index. Point lights may carry two halo
// sprites that fade in while the light is seen from the camera, an action
// block ("light_action_" keys) and a motion along a fixed vector that an
// action starts.
#include <cstdint>
#include <cstdio>

#include "core/engine/ObjectPayloads.h"
#include "core/engine/ParamBlocks.h"

struct EWorldObject;

class ELight : public LightPayload {
public:
    static constexpr int kHaloFileSize = 512;
    static constexpr float kDefaultUpdateTimer = 0.001f;

    // The size of the stored light record (the device light's 104 bytes).
    static constexpr int kLightRecordSize = 104;

    ELight();
    ~ELight() override;
    ELight(const ELight&) = delete;
    ELight& operator=(const ELight&) = delete;

    char m_szHalo[2][kHaloFileSize] = {};
    uint8_t m_bHaloOn[2] = {};
    uint8_t m_bHaloFaceCamera = 0;
    float m_fHaloWidth[2] = {64, 64};
    float m_fHaloHeight[2] = {64, 64};
    EWorldObject* m_pHalo[2] = {};
    uint8_t m_bVisible = 0;
    float m_fReserved[2] = {};  // kept in saves, read by nothing else
    uint8_t m_bFadeIn = 0;
    uint8_t m_bFadeOut = 0;
    float m_fHaloRange = 3000;
    float m_fFrameTime = 0;
    float m_fCameraDistance = 0;
    float m_fFade = 0;
    ActionParams m_Action;
    uint8_t m_bMoving = 0;
    uint8_t m_bMovedOut = 0;
    uint8_t m_bCameraByAction = 0;
    D3DXVECTOR3 m_vOffset{0, 0, 0};
    float m_fOffset = 0;
    uint8_t m_bDelayedAction = 0;
    float m_fDelayTimer = 0;
    uint8_t m_bDone = 0;
    uint8_t m_bOn = 1;
    EWorldObject* m_pOwner = nullptr;
    // Seconds until the next Update: the engine's countdown
    // (LightPayload::m_fUpdateCountdown), 0.001 at creation.

    void SetOwner(EWorldObject* owner) override { m_pOwner = owner; }
    void Create(const pgfx::D3DLIGHT8& light) override;
    void Destroy() override;
    void Update() override;
    void Apply() override;
    void Enable(bool on) override;
    void SetPosition(const D3DXVECTOR3& p) override;
    void SetOrientation(const Orientation& o) override;
    void GetOrientation(Orientation* out) const override;
    void SetActionParams(const ActionParams& p) override { m_Action = p; }
    void GetActionParams(ActionParams* out) const override { if (out) *out = m_Action; }
    void HandleAction(uint8_t kind) override;
    // The light's save block: the halo and fade state, both halo objects as
    // snapshots, the light record, the halo files, the switch, the action
    // block and the motion. LoadGame reads it whole before the light takes
    // any of it; a block that ends early or is refused leaves the light's
    // fields as they were, without halos, and answers false with a console
    // line.
    bool SaveGame(FILE* file) const override;
    bool LoadGame(FILE* file) override;

    void TurnOn();
    void TurnOff();
    bool IsOn() const override { return m_bOn != 0; }

    // The halo k (0 or 1): enabled, sprite file, size, turning to the camera,
    // the distance up to which its visibility is tested.
    void SetSpriteProps(bool enable, const char* file, float width, float height, bool faceCamera, float range,
                        int k);
    void GetSpriteProps(bool* enable, char* file, int fileSize, float* width, float* height, bool* faceCamera,
                        float* range, int k) const;

    // Where the device light stands now: the position moved by the offset.
    D3DXVECTOR3 CurrentPosition() const;

private:
    void MotionStep();
    bool OwnerRecalculates() const;
    void SetHaloColours(float v);
    void FaceHalosToCamera(const D3DXVECTOR3& camera);
};
