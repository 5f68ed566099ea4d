#pragma once
// The parameter blocks a world file gives a world object beyond its placement.
//
// ActionParams, DeathParams, SpriteEmitterParams and RigidBodyParams are also
// stored in saved games as fixed byte images (little-endian, 32-bit floats,
// zero-terminated texts in fixed fields, padding included). Those images are
// produced and read field by field at fixed offsets by Encode/Decode below;
// the in-memory structs of this build are never copied to or from a file.
// LightControlParams and PathGenerationParams are never stored.
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Byte-image access shared by the block codecs and the world-object record.
// One field list per record drives both directions, so the writer and the
// reader can never disagree about an offset.
namespace blockimage {

class Writer {
public:
    explicit Writer(uint8_t* image) : m_p(image) {}
    static constexpr bool kReading = false;
    void U8(int off, const uint8_t& v) { m_p[off] = v; }
    void I32(int off, const int32_t& v) { PutU32(off, static_cast<uint32_t>(v)); }
    void U32(int off, const uint32_t& v) { PutU32(off, v); }
    void F32(int off, const float& v);
    void F64(int off, const double& v);
    void Floats(int off, const float* v, int n) { for (int i = 0; i < n; ++i) F32(off + 4 * i, v[i]); }
    // The text of the field, padded with zeros to the field's size.
    void Text(int off, const char* text, int size);
    void Zero(int off, int n) { for (int i = 0; i < n; ++i) m_p[off + i] = 0; }
    uint8_t* Data() { return m_p; }

private:
    void PutU32(int off, uint32_t v);
    uint8_t* m_p;
};

class Reader {
public:
    explicit Reader(const uint8_t* image) : m_p(image) {}
    static constexpr bool kReading = true;
    void U8(int off, uint8_t& v) { v = m_p[off]; }
    void I32(int off, int32_t& v) { v = static_cast<int32_t>(GetU32(off)); }
    void U32(int off, uint32_t& v) { v = GetU32(off); }
    void F32(int off, float& v);
    void F64(int off, double& v);
    void Floats(int off, float* v, int n) { for (int i = 0; i < n; ++i) F32(off + 4 * i, v[i]); }
    // Copies the field and forces a NUL into its last byte: a damaged image
    // cannot leave a text without its end.
    void Text(int off, char* text, int size);
    void Zero(int, int) {}
    const uint8_t* Data() const { return m_p; }

private:
    uint32_t GetU32(int off) const;
    const uint8_t* m_p;
};

}  // namespace blockimage

// ---------------------------------------------------------------------------
// What happens when a mesh or a light is activated (1912-byte image; the same
// layout for meshes and lights, some fields used by one kind only).
struct ActionParams {
    static constexpr int kImageSize = 1912;

    uint8_t m_bEnabled = 0;                 // the action can run
    uint8_t m_bPlayerCanTrigger = 0;        // touch, use key or shot may start it
    char m_szActionIf[32] = {};             // variable that must be set
    char m_szDefaultSet[32] = {};           // set when run from the first state
    char m_szDefaultUnset[32] = {};         // unset when run from the first state
    char m_szDestSet[32] = {};              // set when run from the second state
    char m_szDestUnset[32] = {};            // unset when run from the second state
    char m_szSoundActivate[256] = {};       // 3-D wave played from the first state
    char m_szSoundDeactivate[256] = {};     // 3-D wave played from the second state
    float m_fSoundsRange = 0;
    uint8_t m_bCameraPositionMesh = 0;      // camera sits at a named object while it runs
    char m_szCameraPositionMesh[32] = {};
    float m_fMoving[5] = {};                // action motion of the mesh
    float m_fRotation[4] = {};              // action rotation of the mesh
    char m_szGiveActionToMesh[32] = {};     // object whose action runs next
    float m_fGiveActionDelay = 0;           // seconds, 0 at once
    uint8_t m_bSwitchMovingOnAction = 0;
    uint8_t m_bCanBeHeldUp = 0;
    char m_szTargetMeshName[32] = {};
    char m_szSetIfPickedUp[32] = {};
    char m_szSetIfOnTarget[32] = {};
    uint8_t m_bGeneral2a = 0;
    uint8_t m_bOnceOnly = 0;                // general switch 2b
    char m_szRespawnCharacterName[32] = {}; // mesh only
    int32_t m_iRespawnValue2 = 0;
    float m_fRespawnValue1 = 0;
    char m_szRespawnPhase0[32] = "do_strzalu";
    char m_szRespawnPhase1[32] = "do_strzalu";
    float m_fRespawnValues[3] = {};         // respawn values 3, 4, 5
    uint8_t m_bGeneral3[3] = {};
    float m_fTakeHealthAway = 0;
    char m_szDisplayObjective[32] = {};
    char m_szRemoveObjective[32] = {};
    char m_szDisplayHint[32] = {};
    char m_szKillObject[32] = {};
    char m_szPushObject[32] = {};
    float m_fPushObjForce = 0;
    uint8_t m_bSwitchLight = 0;             // light only
    float m_fKillDelay = 0;
    char m_szSetPhaseFor[32] = {};
    char m_szPhaseName[32] = {};
    uint8_t m_bTeleportPlayerHere = 0;
    char m_szAddMark[32] = {};
    int32_t m_iMarkType = 3;                // 0 to 3
    float m_fMarkHeight = 64;
    float m_fMarkSize = 64;
    char m_szRemoveMark[32] = {};
    char m_szAllowPassingBlockers[32] = {};
    char m_szForbidPassingBlockers[32] = {};
    char m_szStartDriving[32] = {};
    char m_szStopDriving[32] = {};
    char m_szActionIfNot[32] = {};          // variable that must be unset
    char m_szStartFlying[32] = {};
    char m_szStopFlying[32] = {};
    char m_szStartRockets[32] = {};
    char m_szStopRockets[32] = {};
    char m_szActivateAiAction[32] = {};
    char m_szPlayMusic[128] = {};           // mesh only
    float m_fRotationAcceleration = 0;      // mesh only
    char m_szStartWorld[128] = {};          // mesh only
    uint8_t m_bEmitBulletHitEffects = 0;    // mesh only

    template <class IO> void Fields(IO& io);
};

// How a world object takes hits and dies (1776-byte image, inside every
// world-object record).
struct DeathParams {
    static constexpr int kImageSize = 1776;

    uint8_t m_bDestructible = 0;            // hits, explosions and death apply only when set
    char m_szHandleDeathIf[32] = {};
    uint8_t m_bBulletsDamage = 1;
    uint8_t m_bExplosionsDamage = 1;
    uint8_t m_bMeleeDamage = 1;
    float m_fHealth = 1.0f;
    char m_szSetWhenHit[32] = {};
    char m_szUnsetWhenHit[32] = {};
    char m_szSetWhenDead[32] = {};
    char m_szUnsetWhenDead[32] = {};
    uint8_t m_bDeleteAfterDeath = 1;
    uint8_t m_bPlayDeathSound = 0;
    char m_szSoundName[256] = {};           // 3-D at the object, range 2000
    uint8_t m_bHitAnim = 0;
    char m_szHitAnimName[32] = {};
    uint8_t m_bDeadAnim = 0;
    char m_szDeadAnimName[32] = {};
    uint8_t m_bActivateObject = 0;
    char m_szActivateObjectName[32] = {};
    uint8_t m_bDestroyObject = 0;
    char m_szDestroyObjectName[32] = {};
    uint8_t m_bHitEmitSprite = 0;
    char m_szHitEmitSpriteName[256] = {};   // also the texture of its explosions
    float m_fHitSpriteSize = 64;
    float m_fHitSpriteLife = 1.0f;
    char m_szDeathAnimName[32] = {};
    char m_szHitGroundAnimName[32] = {};
    uint8_t m_bFlyAway = 0;
    uint8_t m_bFallDownEmit = 0;
    char m_szFallDownEmitSpriteName[256] = {};
    float m_fFallSpriteSize = 64;
    float m_fFallSpriteLife = 1.0f;
    float m_fFallSpriteInterval = 1.0f;
    uint8_t m_bExplodeOnDeath = 0;
    uint8_t m_bExplodeOnLanding = 0;
    float m_fExplosionPowerCoef = 1.0f;
    char m_szCreateMeshOnDeath[256] = {};
    char m_szCreateMeshOnGroundHit[256] = {};
    uint8_t m_bShatterLikeGlass = 0;
    int32_t m_iDeathExplosionSize = 0;      // 0 small, 1 medium, 2 large
    int32_t m_iFlightExplosionSize = 0;
    float m_vAddSpeed[3] = {0, 64, 0};      // velocity added to the flight
    uint8_t m_bExplodeAtTop = 0;
    float m_fDestroyOtherPause = 0;
    uint8_t m_bCreatedMeshSmokes = 0;
    char m_szCreatedMeshName[32] = {};
    uint8_t m_bCreatedMeshSpins = 0;
    float m_fSpinGlideTime = 0;
    float m_fGlideSpeed = 0;
    float m_fSpinSpeed = 0;                 // degrees per second
    float m_fSmokeGenerationTime = 90;
    uint8_t m_bCreatedMeshDisappears = 0;
    float m_fTimeToDisappear = 0;

    // Back to the defaults (what a slot gets whenever it is built or reset).
    void Reset() { *this = DeathParams(); }
    template <class IO> void Fields(IO& io);
};

// Sprites a mesh emits (608-byte image; every mesh has two).
struct SpriteEmitterParams {
    static constexpr int kImageSize = 608;

    uint8_t m_bEnabled = 0;
    char m_szEmitIfSet[32] = {};
    char m_szSprite[4][128] = {};
    float m_fSize = 64;
    float m_fInterval = 0.1f;
    uint8_t m_bAdditive = 0;
    uint8_t m_bMultiplicative = 0;          // wins over additive
    float m_fGrowth = 0;
    uint8_t m_bFadeOut = 0;
    float m_fEmitterLifetime = 0;           // 0: never switches itself off
    float m_fOffsetForward = 0;
    float m_fOffsetUp = 0;
    float m_fOffsetRight = 0;
    float m_fSpriteLife = 8;
    float m_fVelocityForward = 0;
    float m_fVelocityUp = 0;
    float m_fVelocityRight = 0;
    float m_fSpread = 128;
    uint8_t m_bOnlyWhileOnPath = 0;

    template <class IO> void Fields(IO& io);
};

// Physics of a loose mesh (32-byte image).
struct RigidBodyParams {
    static constexpr int kImageSize = 32;

    int32_t m_iShape = 0;
    float m_fGravity = 0.66f;
    float m_fStepLength = 0.033f;
    int32_t m_iValue3 = 3;
    int32_t m_iValue5 = 5;
    float m_fShotImpulse = 1.0f;
    float m_fSleepFactor = 0.27f;
    uint8_t m_bCollideWithPlayer = 1;

    template <class IO> void Fields(IO& io);
};

// Which lights light a mesh.
struct LightControlParams {
    uint8_t m_bUseNamedLights = 0;
    uint8_t m_bSecondFlag = 0;
    char m_szLight[7][32] = {};
};

// A mesh that seeds the navigation graph.
struct PathGenerationParams {
    uint8_t m_bEnabled = 0;
    float m_fHorizontalStep = 64;
    float m_fVerticalStep = 32;
    float m_fMaxDistance = 1536;
    int32_t m_iMaxPlaces = 2000;
};

// Byte images. Encode writes every byte of the image (padding as 0); Decode
// replaces the whole block and ends every text field with a NUL.
void EncodeActionParams(const ActionParams& p, uint8_t* image);
void DecodeActionParams(const uint8_t* image, ActionParams& p);
void EncodeDeathParams(const DeathParams& p, uint8_t* image);
void DecodeDeathParams(const uint8_t* image, DeathParams& p);
void EncodeSpriteEmitterParams(const SpriteEmitterParams& p, uint8_t* image);
void DecodeSpriteEmitterParams(const uint8_t* image, SpriteEmitterParams& p);
void EncodeRigidBodyParams(const RigidBodyParams& p, uint8_t* image);
void DecodeRigidBodyParams(const uint8_t* image, RigidBodyParams& p);

// The same images on an open save file. Write returns false when the file
// took fewer bytes; Read returns false on a short read and then leaves the
// block unchanged.
bool WriteActionParams(FILE* f, const ActionParams& p);
bool ReadActionParams(FILE* f, ActionParams& p);
bool WriteDeathParams(FILE* f, const DeathParams& p);
bool ReadDeathParams(FILE* f, DeathParams& p);
bool WriteSpriteEmitterParams(FILE* f, const SpriteEmitterParams& p);
bool ReadSpriteEmitterParams(FILE* f, SpriteEmitterParams& p);
bool WriteRigidBodyParams(FILE* f, const RigidBodyParams& p);
bool ReadRigidBodyParams(FILE* f, RigidBodyParams& p);
