/*
 * Lets engine code run without real graphics, physics or input, and leaves a trace whose order can
 * be checked. EngineRig builds the log first and hands it by reference to the factory and the
 * services, then plugs both into a new engine. The factory passes the same log on to most of the
 * payloads it makes, so calls on different objects land in one sequence. Settings such as
 * positions or colours are mostly kept in public fields instead of being logged. Those fields also
 * steer the doubles: a test changes them before the engine call that will read them.
 */
#pragma once
// Test doubles for the engine: objects of every kind and the services, all
// writing what is done to them into one shared call log.
#include <memory>
#include <string>
#include <vector>

#include "core/engine/EEngine.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"

namespace enginetest {

using Log = std::vector<std::string>;

// Name of a slot in the log: "mesh3" is the mesh in slot 3.
inline std::string Tag(const char* kind, const EWorldObject* owner) {
    // The slot is read at the moment of the call, so an object whose m_iSlot has since changed
    // logs its new number. A null owner gives "mesh?" instead of a crash.
    return std::string(kind) + (owner ? std::to_string(owner->m_iSlot) : std::string("?"));
}

// The owner is unknown until SetOwner is called, so anything logged earlier carries "?" in place
// of the slot.
class FakeMesh : public MeshPayload {
public:
    FakeMesh(Log& log, bool creates) : m_log(log), m_creates(creates) {}
    // The file name is ignored and nothing is loaded. The result is the flag fixed at
    // construction, which is how a failed load is simulated.
    bool Create(const char*, bool centre) override { m_centre = centre; return m_creates; }
    // Logs only; the memory stays allocated until someone deletes the object.
    void Destroy() override { m_log.push_back(Tag("destroy-mesh", m_owner)); }
    void SetOwner(EWorldObject* owner) override { m_owner = owner; }
    void Update() override {
        m_log.push_back(Tag("mesh", m_owner));
        // Each update writes the countdown again from m_nextCountdown, so a test that wants a
        // different value sets that field, not m_fUpdateCountdown, which would be overwritten
        // here.
        m_fUpdateCountdown = m_nextCountdown;
    }
    bool HasReadyLightRay() const override { return m_lightRay; }
    void SetPosition(const D3DXVECTOR3& p) override { m_pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = m_pos; }
    void SetOrientation(const Orientation& o) override { m_rot = o; }
    void GetOrientation(Orientation* out) const override { *out = m_rot; }
    void SetScale(const D3DXVECTOR3& s) override { m_scale = s; }
    void GetScale(D3DXVECTOR3* out) const override { *out = m_scale; }
    // The box is whatever the test stored; position, scale and orientation do not alter it. By
    // default both corners are zero, a box without size.
    void GetBoundingBox(D3DXVECTOR3* lo, D3DXVECTOR3* hi) const override { *lo = m_lo; *hi = m_hi; }
    void SetPhysicsMode() override { m_log.push_back(Tag("physics-mode", m_owner)); }
    void SetCarried(EWorldObject* obj, const D3DXVECTOR3& offset) override {
        m_carried = obj;
        m_carryOffset = offset;
    }
    void SetActionParams(const ActionParams& p) override { m_action = p; }
    void GetActionParams(ActionParams* out) const override { *out = m_action; }

    Log& m_log;
    bool m_creates;
    bool m_centre = false;
    bool m_lightRay = false;
    float m_nextCountdown = 0;
    EWorldObject* m_owner = nullptr;
    EWorldObject* m_carried = nullptr;
    D3DXVECTOR3 m_carryOffset{0, 0, 0};
    D3DXVECTOR3 m_pos{0, 0, 0}, m_scale{1, 1, 1}, m_lo{0, 0, 0}, m_hi{0, 0, 0};
    Orientation m_rot;
    ActionParams m_action;
};

class FakeLight : public LightPayload {
public:
    explicit FakeLight(Log& log) : m_log(log) {}
    void SetOwner(EWorldObject* owner) override { m_owner = owner; }
    void Update() override {
        m_log.push_back(Tag("light", m_owner));
        // Unlike the mesh, the countdown is not adjustable here: every update sets it back to
        // zero.
        m_fUpdateCountdown = 0;
    }
    void Enable(bool on) override { m_log.push_back(Tag(on ? "light-on" : "light-off", m_owner)); }
    void Apply() override { m_log.push_back(Tag("light-apply", m_owner)); }
    void Destroy() override { m_log.push_back(Tag("destroy-light", m_owner)); }

    Log& m_log;
    EWorldObject* m_owner = nullptr;
};

// Holds no log, so sprite calls leave no entries; check the stored fields instead.
class FakeSprite : public SpritePayload {
public:
    void SetPosition(const D3DXVECTOR3& p) override { m_pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = m_pos; }
    void SetScale(const D3DXVECTOR3& s) override { m_scale = s; }
    void SetColor(uint32_t argb) override { m_colour = argb; }
    void SetFlags(uint32_t f) override { m_flags = f; }
    D3DXVECTOR3 m_pos{0, 0, 0}, m_scale{1, 1, 1};
    uint32_t m_colour = 0, m_flags = 0;
};

class FakeCharacter : public CharacterPayload {
public:
    explicit FakeCharacter(Log& log) : m_log(log) {}
    void SetPosition(const D3DXVECTOR3& p) override { m_pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = m_pos; }
    void SetOrientation(const Orientation& o) override { m_rot = o; }
    void GetOrientation(Orientation* out) const override { *out = m_rot; }
    // The blend time goes through std::to_string, which prints six decimals: "walk", looping, 0.25
    // is logged as "anim walk loop 0.250000". Expected strings must match that exactly. The name
    // must not be null.
    bool SetAnimation(const char* name, bool loop, float blend) override {
        m_log.push_back(std::string("anim ") + name + (loop ? " loop " : " once ") + std::to_string(blend));
        return true;
    }
    bool IsAnimationFinished() const override { return false; }
    // Only the one socket named in m_socket exists. For any other name the result is false and
    // both outputs are left untouched. Either output pointer may be null when the caller does not
    // want that part.
    bool GetSocket(const char* name, D3DXVECTOR3* pos, Orientation* o) override {
        if (m_socket != name) return false;
        // The fixed offset of 10 on y makes the socket distinguishable from the character's own
        // position: at (1, 2, 3) the socket is at (1, 12, 3). The orientation does not turn the
        // offset.
        if (pos) *pos = m_pos + D3DXVECTOR3(0, 10, 0);
        if (o) *o = m_rot;
        return true;
    }
    Log& m_log;
    std::string m_socket = "hand";
    D3DXVECTOR3 m_pos{0, 0, 0};
    Orientation m_rot;
};

class FakeShadow : public ShadowPayload {
public:
    // The owner arrives with construction, so even the first entry carries the right slot.
    FakeShadow(Log& log, EWorldObject* owner) : m_log(log), m_owner(owner) {}
    void Update() override {
        m_log.push_back(Tag("shadow", m_owner));
        m_fUpdateCountdown = 0;
    }
    void RebuildReceivers() override { m_log.push_back(Tag("rebuild-receivers", m_owner)); }
    Log& m_log;
    EWorldObject* m_owner;
};

// Only Create names an object in the log. The other entries have no slot, so with several bodies
// they cannot be told apart.
class FakeBody : public RigidBodyPayload {
public:
    explicit FakeBody(Log& log) : m_log(log) {}
    void Create(EWorldObject* mesh) override { m_log.push_back(Tag("body-build", mesh)); }
    void Release() override { m_log.push_back("body-release"); }
    void Update() override { m_log.push_back("body"); }
    void GetParams(RigidBodyParams* out) const override { *out = m_params; }
    void SetParams(const RigidBodyParams& p) override { m_params = p; }
    void Wake(float seconds, bool still) override {
        // Half a second with the still flag gives "wake 0.500000 still".
        m_log.push_back("wake " + std::to_string(seconds) + (still ? " still" : ""));
    }
    // Only the y component reaches the log; a push along x or z looks like a push of zero.
    void PushAll(const D3DXVECTOR3& v) override { m_log.push_back("push " + std::to_string(v.y)); }
    Log& m_log;
    RigidBodyParams m_params;
};

class FakePane : public PanePayload {
public:
    explicit FakePane(Log& log) : m_log(log) {}
    void Update() override { m_log.push_back("pane"); }
    void Destroy() override { m_log.push_back("pane-destroy"); }
    Log& m_log;
};

// Hands out plain new objects and keeps no pointer to them, so whoever receives one must see that
// it is deleted.
class FakeFactory : public PayloadFactory {
public:
    explicit FakeFactory(Log& log) : m_log(log) {}
    // A refused mesh is still a real object; the failure shows only when its Create returns false.
    // Sprites and characters fail differently, by returning null.
    MeshPayload* NewMesh() override { return new FakeMesh(m_log, m_meshCreates); }
    LightPayload* NewLight() override { return new FakeLight(m_log); }
    SpritePayload* AddSprite(EWorldObject*, const ObjectDesc&, int32_t* slot) override {
        // The slot is written on failure too, as 0. Successful sprites count up from 1, so 0 never
        // stands for a sprite that was made.
        if (!m_spriteCreates) { *slot = 0; return nullptr; }
        *slot = ++m_lastSprite;
        return new FakeSprite;
    }
    CharacterPayload* NewCharacter(const char*, EWorldObject*) override {
        return m_characterCreates ? new FakeCharacter(m_log) : nullptr;
    }
    ShadowPayload* NewShadowProjected(EWorldObject* owner) override { return new FakeShadow(m_log, owner); }
    RigidBodyPayload* NewRigidBody() override { return new FakeBody(m_log); }

    Log& m_log;
    bool m_meshCreates = true;
    bool m_spriteCreates = true;
    bool m_characterCreates = true;
    int m_lastSprite = 0;
};

// Records every step the engine hands to another subsystem.
class RecordingServices : public testsupport::InertEngineServices {
public:
    explicit RecordingServices(Log& log) : m_log(log) {}
    bool HasFocus() override { return m_focus; }
    bool IsKeyboardAcquired() override { return m_keyboard; }
    bool IsConsoleOpen() override { return false; }
    bool IsMenuOpen() override { return m_menu; }
    bool IsMenuStartSceneShown() override { return m_menuScene; }
    int HubFrameCounter() override { return m_hubFrames; }
    bool IsSaveRestored() override { return m_restored; }
    int PlayerUpdateCount() override { return m_playerFrames; }
    // The range test comes first, so an action outside 0 to 63 reads as not pressed and never
    // indexes past the array.
    bool IsActionDown(int action) override { return action >= 0 && action < 64 && m_keys[action]; }
    // Time stands still until the test changes m_ms, which keeps time-dependent results
    // repeatable.
    uint32_t Milliseconds() override { return m_ms; }

    void InitKeyboard() override { m_log.push_back("init-keyboard"); }
    void OpenConsole() override { m_log.push_back("open-console"); }
    void SaveKeyConfig() override { m_log.push_back("save-keys"); }
    float GetGamma() override { return m_gamma; }
    // Caps at 2 with no lower limit: 2.5 is stored as 2, while -1 is stored unchanged. GetGamma
    // then returns the capped value.
    void SetGamma(float g) override { m_gamma = g > 2.0f ? 2.0f : g; }

    // Besides logging, this sets the engine's started flag, a change of engine state that no other
    // method here makes.
    void FirstUpdate(EEngine& e) override { m_log.push_back("first-update"); e.m_bWorldStarted = 1; }
    void UpdateAllCharacters() override { m_log.push_back("characters"); }
    void UpdateBezierPaths() override { m_log.push_back("bezier"); }
    void UpdateTreeShadow() override { m_log.push_back("tree-shadow"); }
    void UpdateFallingMeshes() override { m_log.push_back("falling"); }
    void UpdatePlants() override { m_log.push_back("plants"); }
    void UpdateListener() override { m_log.push_back("listener"); }
    void RecalculateAllMeshLights() override { m_log.push_back("recalc-lights"); }
    void SaveScreenshot() override { m_log.push_back("screenshot"); }
    void HandleObjectDeath(EWorldObject* o) override { m_log.push_back(Tag("death", o)); }
    void StopNonLoopingSounds() override { m_log.push_back("stop-sounds"); }
    void FadeFromBlack() override { m_log.push_back("fade"); }
    void SetCameraPosition(const D3DXVECTOR3& p) override { m_camera = p; }
    void SetDeviceLight(int index, const pgfx::D3DLIGHT8& l) override {
        m_log.push_back("sky-light " + std::to_string(index));
        // One light is kept whatever the index, so m_sky holds the latest; earlier calls survive
        // only as log entries.
        m_sky = l;
    }
    void CatchAddWorldObject(EWorldObject* o) override { m_log.push_back(Tag("catch-add", o)); }
    void CatchRemoveWorldObject(EWorldObject* o) override { m_log.push_back(Tag("catch-remove", o)); }
    void CatchUpdateWorldObject(EWorldObject* o) override { m_log.push_back(Tag("catch-update", o)); }
    void IntersectAddObject(EWorldObject* o) override { m_log.push_back(Tag("isect-add", o)); }
    void IntersectRemoveObject(EWorldObject* o) override { m_log.push_back(Tag("isect-remove", o)); }
    void IntersectUpdateObject(EWorldObject* o) override { m_log.push_back(Tag("isect-update", o)); }
    void CatchRebuildAll() override { m_log.push_back("catch-rebuild"); }
    void IntersectRebuildAll() override { m_log.push_back("isect-rebuild"); }
    BezierNode* FindBezierNode(const char* name) override {
        // The address of m_node serves as a unique non-null marker to compare against. There is no
        // BezierNode behind it, so it must not be dereferenced. A null name or any name but
        // "start" finds nothing.
        return (name && std::string(name) == "start") ? reinterpret_cast<BezierNode*>(&m_node) : nullptr;
    }

    Log& m_log;
    bool m_focus = true, m_keyboard = true, m_menu = false, m_menuScene = false;
    bool m_keys[64] = {};
    int m_hubFrames = 0;
    bool m_restored = false;
    int m_playerFrames = 0;
    uint32_t m_ms = 1000;
    float m_gamma = 1.0f;
    D3DXVECTOR3 m_camera{0, 0, 0};
    pgfx::D3DLIGHT8 m_sky{};
    int m_node = 0;
};

// A fresh engine wired to the doubles (the table is large: it lives on the heap).
struct EngineRig {
    // Members are built in the order they are declared, not in the order of this list; log must
    // therefore stay declared above factory and services, which hold references to it.
    EngineRig() : factory(log), services(log), engine(std::make_unique<EEngine>()) {
        engine->SetPayloadFactory(&factory);
        engine->SetServices(&services);
    }
    // The engine leaves its objects to its release at shutdown; the rig
    // frees them itself so that every test ends clean.
    ~EngineRig() {
        // Runs while the log, factory and services are still alive, since members are destroyed
        // only after this body ends. Payloads can therefore still write to the log during
        // deletion.
        engine->DeleteWorldObjects(true);
        for (PanePayload*& pane : engine->m_pPanes) {
            delete pane;
            // The loop variable is a reference, so this clears the engine's own array and leaves
            // no dangling pointers for the engine's destructor to find.
            pane = nullptr;
        }
    }
    EWorldObject* Add(int type, const char* file = "models\\box.x", const char* name = nullptr) {
        ObjectDesc d;
        d.type = type;
        // A path longer than the fixed buffer is cut short and still terminated.
        std::snprintf(d.fileName, sizeof d.fileName, "%s", file);
        EWorldObject* o = engine->AddObject(&d);
        // If the engine returns no object, naming is skipped and the null goes back to the test.
        if (o && name) engine->SetObjectName(o, name);
        return o;
    }
    // The cast is unchecked: T must be the fake that matches the object's type, for example
    // FakeMesh for a mesh.
    template <class T> T* Payload(EWorldObject* o) { return static_cast<T*>(o->m_pObject); }

    testsupport::TempDataDir dir{"engine"};  // console and trace files land here
    Log log;
    FakeFactory factory;
    RecordingServices services;
    // Declared last, so it is destroyed first, before the services and factory it points to.
    std::unique_ptr<EEngine> engine;
};

}  // namespace enginetest
