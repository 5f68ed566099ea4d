// The engine's lifecycle: the fixed orders of world start, entry and exit,
// start-up and release, the first frame of a world, the aurora, the sky mesh,
// the pending world name and the refusal of bad world names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "tests/core/EEngineFakes.h"
#include "tests/world/GfxStubs.h"

using namespace enginetest;

namespace {

// The game hub as the engine sees it; every call goes into the shared log.
class RecordingGame : public testsupport::InertGameServices {
public:
    // The log is held by reference, so this double, the lifecycle double and the engine services
    // write into one sequence. That is what lets a test compare the order of steps across
    // subsystems.
    explicit RecordingGame(Log& log) : m_log(log) {}
    void OnEngineInit() override { m_log.push_back("G:engine-init"); }
    void OnBeforeLoadWorld() override { m_log.push_back("G:before-load"); }
    void OnEnterWorld() override {
        m_log.push_back("G:enter");
        // The hub calls back into the engine during entry, so the "L:cache-actions" entries come
        // directly after "G:enter" in the expected start order.
        if (m_engine) m_engine->CacheAllMeshActionParams();
    }
    void OnExitWorld() override { m_log.push_back("G:exit"); }
    void Update() override {
        m_log.push_back("G:update");
        // With the default null pointer an update is only logged. A test that sets a name gets a
        // world request from inside the hub's update.
        if (m_pendingFromUpdate && m_engine) m_engine->SetPendingWorld(m_pendingFromUpdate);
    }
    void Render() override { m_log.push_back("G:render"); }
    void MultiOnEngineInitialized() override { m_log.push_back("G:multi-initialised"); }
    void MultiOnEngineTerm() override { m_log.push_back("G:multi-term"); }
    void ClearSaveRestored() override { m_log.push_back("G:clear-restored"); }

    Log& m_log;
    EEngine* m_engine = nullptr;
    const char* m_pendingFromUpdate = nullptr;
};

class RecordingLifecycle : public testsupport::InertLifecycleServices {
public:
    explicit RecordingLifecycle(Log& log) : m_log(log) {}
    void TextureMgrInit() override { m_log.push_back("L:textures-init"); }
    void TextureMgrShutdown() override { m_log.push_back("L:textures-shutdown"); }
    void EffectMgrInit() override { m_log.push_back("L:effects-init"); }
    void EffectMgrRelease() override { m_log.push_back("L:effects-release"); }
    void MeshMgrDeleteAll() override { m_log.push_back("L:meshes-delete-all"); }
    void SoundMgrInit(void*) override { m_log.push_back("L:sound-init"); }
    void SoundMgrShutdown() override { m_log.push_back("L:sound-shutdown"); }
    void MouseInit(void*) override { m_log.push_back("L:mouse-init"); }
    // The distance is cut to an integer so that the entry has one fixed spelling, such as "L:farz
    // 10240".
    void SetFarZ(float d) override { m_log.push_back("L:farz " + std::to_string(static_cast<int>(d))); }
    void MeshMgrDeleteUnused() override { m_log.push_back("L:meshes-unused"); }
    void TextureMgrDeleteUnused() override { m_log.push_back("L:textures-unused"); }
    void FreeWaveCache() override { m_log.push_back("L:waves-free"); }
    void StopAllSounds() override { m_log.push_back("L:sounds-stop"); }
    void LoadFonts() override { m_log.push_back("L:fonts-load"); }
    void ReleaseFonts() override { m_log.push_back("L:fonts-release"); }
    bool LoadWorld(const char* name) override {
        // The name is logged before the result is decided, so a failing load leaves its entry too.
        m_log.push_back(std::string("L:load ") + name);
        if (!m_loads) return false;
        // The world's objects, made through the engine as the reader does.
        for (int type : m_worldObjects) {
            ObjectDesc d;
            d.type = type;
            // Only meshes get a model file; a light is described by its type alone.
            std::snprintf(d.fileName, sizeof d.fileName, "%s", type == OBJ_MESH ? "models\\box.x" : "");
            // Objects go through the engine's own AddObject and take slots in list order. With
            // {OBJ_MESH, OBJ_POINT_LIGHT} the mesh is slot 0 and the light slot 1, which gives the
            // digits in "L:cache-actions0" and "light-apply1".
            m_engine->AddObject(&d);
        }
        return true;
    }
    void ShadowMapsCreate() override { m_log.push_back("L:shadowmaps-create"); }
    void ShadowMapsRelease() override { m_log.push_back("L:shadowmaps-release"); }
    void SpriteMgrInit() override { m_log.push_back("L:sprites-init"); }
    void SpriteMgrDeleteAll() override { m_log.push_back("L:sprites-delete-all"); }
    void PlantMgrOnEnterWorld() override { m_log.push_back("L:plants-enter"); }
    void PlantMgrOnExitWorld() override { m_log.push_back("L:plants-exit"); }
    void TreeShadowOnEnterWorld() override { m_log.push_back("L:treeshadow-enter"); }
    void TreeShadowOnExitWorld() override { m_log.push_back("L:treeshadow-exit"); }
    void TreeShadowReleaseDevice() override { m_log.push_back("L:treeshadow-release"); }
    void BezierDeleteAll() override { m_log.push_back("L:bezier-delete-all"); }
    void VisBlockersClear() override { m_log.push_back("L:blockers-clear"); }
    void RecreateOptimisedMeshes() override { m_log.push_back("L:meshes-recreate"); }
    void CacheMeshActionParams(EWorldObject* o) override { m_log.push_back(Tag("L:cache-actions", o)); }
    // Texture requests go into a list of their own, so they do not disturb the step comparisons.
    // The handle is the size after the push: the first texture gets 1 and the 32nd gets 32. The
    // suffix " 3" records that the flag was set.
    int32_t GetTexture(const char* name, bool flag3) override {
        m_textures.push_back(std::string(name) + (flag3 ? " 3" : ""));
        return static_cast<int32_t>(m_textures.size());
    }
    void BeginLoadingBlock(const char* name) override { m_log.push_back(std::string("L:loading-begin ") + name); }
    void EndLoadingBlock() override { m_log.push_back("L:loading-end"); }

    Log& m_log;
    EEngine* m_engine = nullptr;
    bool m_loads = true;
    std::vector<int> m_worldObjects;
    std::vector<std::string> m_textures;
};

// The engine's services, also recording the keyboard release, the device
// lights switched and the real console's open state.
class LifeEngineServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    // This call, the light switch and the console state are parts of leaving a world, so they need
    // entries in the same log as the hub's and the lifecycle's steps.
    void ReleaseKeyboard() override { m_log.push_back("keyboard-release"); }
    void EnableDeviceLight(int index, bool on) override {
        m_log.push_back("device-light " + std::to_string(index) + (on ? " on" : " off"));
    }
    // The answer comes from the real console, so a test can open it and then see that starting a
    // world closes it.
    bool IsConsoleOpen() override { return Console::IsOpen(); }
};

// The base EngineRig is built first, so the log and the engine exist when the members bind to
// them. The three doubles then replace the services that the base had set.
struct LifecycleRig : EngineRig {
    LifecycleRig() : game(log), lifecycle(log), lifeServices(log) {
        g_Settings = GlobalSettings();
        Console::Reset();
        // Both doubles need the engine before the first StartWorld: LoadWorld uses its pointer
        // without a null check, and OnEnterWorld skips its callback when there is none.
        game.m_engine = engine.get();
        lifecycle.m_engine = engine.get();
        engine->SetServices(&lifeServices);
        engine->SetGameServices(&game);
        engine->SetLifecycleServices(&lifecycle);
    }
    ~LifecycleRig() {
        // The console is shared by the whole process, so an open one would carry over into the
        // next test.
        if (Console::IsOpen()) Console::Close();
        engine->SetServices(&services);  // the rig's own outlive these members
        g_Settings = GlobalSettings();
    }

    // The steps that other subsystems run, in order (object-table noise left out).
    Log Steps() const {
        Log out;
        // rfind with position 0 is a prefix test, so numbered entries such as "light-apply1" pass
        // as well. An expected list may contain only entries that this filter lets through; sky
        // light, physics and body entries are dropped, and a test that needs those reads the log
        // directly.
        for (const std::string& e : log) {
            if (e.rfind("G:", 0) == 0 || e.rfind("L:", 0) == 0 || e == "recalc-lights" ||
                e.rfind("light-apply", 0) == 0 || e.rfind("pane-destroy", 0) == 0 || e == "init-keyboard" ||
                e == "open-console" || e == "keyboard-release" || e.rfind("device-light", 0) == 0 ||
                e.rfind("destroy-mesh", 0) == 0)
                out.push_back(e);
        }
        return out;
    }

    RecordingGame game;
    RecordingLifecycle lifecycle;
    LifeEngineServices lifeServices;
};

bool ConsoleHas(const std::string& text) {
    // The whole scrollback is searched and a line has to match completely, so a message with
    // further text after it does not count.
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (text == Console::Line(i)) return true;
    return false;
}

// This is the order for a first world with a mesh in slot 0 and a point light in slot 1. With no
// world loaded before it, no exit steps come first. A successful start logs no "L:loading-end";
// that entry belongs to the failure path.
const Log kStartSteps = {
    "L:meshes-unused", "L:textures-unused", "L:waves-free", "L:fonts-load", "G:before-load",
    "L:loading-begin worlds\\a.w", "L:load worlds\\a.w",
    // entry
    "L:shadowmaps-create", "L:sprites-init", "L:plants-enter", "L:treeshadow-enter", "G:enter",
    "L:cache-actions0",  // the world's mesh (the crosshair comes after the world's objects)
    "init-keyboard",
    // after entry
    "recalc-lights", "light-apply1",
};

// With a pane, a sky mesh and one world mesh (slot 0) in the world.
const Log kExitSteps = {
    "keyboard-release", "pane-destroy", "L:treeshadow-exit", "destroy-mesh?",  // the sky mesh
    "G:exit", "L:plants-exit", "L:fonts-release", "device-light 0 off",
    "destroy-mesh0",  // the world's objects (the crosshair with them)
    "L:sprites-delete-all", "L:shadowmaps-release", "L:sounds-stop", "L:waves-free",
    "L:bezier-delete-all", "L:blockers-clear",
};

}  // namespace

TEST(Lifecycle, StartWorldRunsItsStepsInOrder) {
    LifecycleRig r;
    r.lifecycle.m_worldObjects = {OBJ_MESH, OBJ_POINT_LIGHT};
    // Rendering is on beforehand, so the 0 expected below shows that StartWorld itself switched it
    // off.
    r.engine->m_bRenderingOn = 1;
    r.engine->SetPendingWorld("worlds\\a.w");

    // The argument points into the buffer that the start empties. The name has to be copied to
    // m_szWorldName before the pending name is cleared, or the world would end up with an empty
    // name.
    ASSERT_TRUE(r.engine->StartWorld(r.engine->m_szPendingWorld));  // the pending buffer itself
    EXPECT_EQ(r.Steps(), kStartSteps);
    EXPECT_STREQ(r.engine->m_szWorldName, "worlds\\a.w");
    EXPECT_FALSE(r.engine->HasPendingWorld());
    EXPECT_EQ(r.engine->m_bWorldLoaded, 1);
    // Loaded and started are separate states: the second is set by FirstUpdate, in the first frame
    // of the world.
    EXPECT_EQ(r.engine->m_bWorldStarted, 0);
    EXPECT_EQ(r.engine->m_bRenderingOn, 0);  // the game switches it on when the world is ready
    ASSERT_NE(r.engine->m_pCrosshair, nullptr);
    EXPECT_EQ(r.engine->m_pCrosshair->m_iType, OBJ_SPRITE);
    EXPECT_STREQ(r.engine->m_pCrosshair->m_szFileName, "celownik.tga");
}

TEST(Lifecycle, ANewWorldExitsTheOldOneFirstInOrder) {
    LifecycleRig r;
    r.lifecycle.m_worldObjects = {OBJ_MESH};
    ASSERT_TRUE(r.engine->StartWorld("worlds\\a.w"));
    // The pane is handed to the engine and not deleted here: the exit destroys it, which gives the
    // "pane-destroy" step, and sets the slot to null.
    r.engine->m_pPanes[3] = new FakePane(r.log);
    r.engine->CreateSkyMesh("models\\sky.x");
    ASSERT_NE(r.engine->m_hSkyMesh, nullptr);
    EWorldObject* mesh = r.engine->Slot(0);
    ASSERT_TRUE(mesh->m_bActive);
    // The camera follows an object of the world about to be left. The exit has to drop this
    // pointer, or it would refer to a slot that is freed and filled again by the new world.
    r.engine->AttachCamera(mesh, nullptr);
    r.engine->m_bCameraAttached = 1;
    Console::Open();
    // Cleared after the preparation, so that the log begins with the first exit step of the second
    // start.
    r.log.clear();

    // The same world again: exited and loaded anew from its file.
    ASSERT_TRUE(r.engine->StartWorld("worlds\\a.w"));
    EXPECT_FALSE(Console::IsOpen()) << "the open console is closed last";
    EXPECT_EQ(r.engine->m_pCameraObject, nullptr);
    EXPECT_EQ(r.engine->m_bCameraAttached, 0);
    Log steps = r.Steps();
    ASSERT_GE(steps.size(), kExitSteps.size());
    // The exit steps must form an unbroken beginning of the log. The entry right after them is the
    // first step of a start, so the old world is completely gone before the caches are trimmed.
    EXPECT_EQ(Log(steps.begin(), steps.begin() + static_cast<long>(kExitSteps.size())), kExitSteps);
    EXPECT_EQ(steps[kExitSteps.size()], "L:meshes-unused");
    EXPECT_EQ(r.engine->m_hSkyMesh, nullptr);
    EXPECT_EQ(r.engine->m_pPanes[3], nullptr);
    // The old world's objects are gone: one crosshair and one mesh again.
    int live = 0;
    for (const EWorldObject& o : r.engine->m_Objects) live += o.m_bActive;
    // One mesh and one crosshair. Objects kept from the old world would raise the sum to 3 or 4.
    EXPECT_EQ(live, 2);
}

TEST(Lifecycle, EmptyNameExitsTheWorldAndReturnsFalse) {
    LifecycleRig r;
    ASSERT_TRUE(r.engine->StartWorld("worlds\\a.w"));
    r.log.clear();
    EXPECT_FALSE(r.engine->StartWorld(""));
    // By now no world is loaded, so this call trims the caches without a second exit. That is why
    // one "G:exit" stands against two "L:meshes-unused" below.
    EXPECT_FALSE(r.engine->StartWorld(nullptr));
    const Log steps = r.Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "G:exit"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "L:meshes-unused"), 2);  // both starts trim the caches
    // The prefix "L:load" covers "L:loading-begin" as well, so neither a load nor a loading block
    // may have started.
    EXPECT_EQ(std::find_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("L:load", 0) == 0; }),
              steps.end());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "open-console"), 0);  // not a failure
    EXPECT_EQ(r.engine->m_bWorldLoaded, 0);
}

TEST(Lifecycle, AFailedWorldIsShownAndNotExitedAgain) {
    LifecycleRig r;
    ASSERT_TRUE(r.engine->StartWorld("worlds\\a.w"));
    // The first world is loaded with success and only later loads fail, so the failing start has a
    // world to leave.
    r.lifecycle.m_loads = false;
    r.log.clear();

    EXPECT_FALSE(r.engine->StartWorld("worlds\\missing.w"));
    EXPECT_EQ(r.engine->m_bWorldLoaded, 0);
    EXPECT_EQ(r.engine->m_bRenderingOn, 1);  // frames are drawn, so the open console shows
    const Log steps = r.Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "G:exit"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "G:enter"), 0);
    // On a failed load nobody enters the world, so the engine closes the loading block itself.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "L:loading-end"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "open-console"), 1);
    EXPECT_TRUE(ConsoleHas("World could not be loaded: worlds\\missing.w"));
    EXPECT_NE(r.dir.read("!error.txt").find("worlds\\missing.w"), std::string::npos);

    r.log.clear();
    // m_bWorldLoaded is already 0 here, so a second failure must not run the exit steps on a world
    // that has been torn down.
    EXPECT_FALSE(r.engine->StartWorld("worlds\\missing.w"));
    const Log again = r.Steps();
    EXPECT_EQ(std::count(again.begin(), again.end(), "G:exit"), 0);
}

TEST(Lifecycle, WorldNameLongerThanItsFieldIsRefused) {
    LifecycleRig r;
    // "worlds\\" is 7 characters in memory, because the doubled backslash is one: 7 + 121 = 128.
    const std::string fits = "worlds\\" + std::string(121, 'a');  // 128 characters
    const std::string over = fits + "b";                          // 129
    EXPECT_TRUE(r.engine->StartWorld(fits.c_str()));
    EXPECT_EQ(r.engine->m_szWorldName, fits);
    r.log.clear();

    EXPECT_FALSE(r.engine->StartWorld(over.c_str()));
    EXPECT_TRUE(ConsoleHas("!!! 1"));
    const Log steps = r.Steps();
    EXPECT_EQ(std::find_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("L:load", 0) == 0; }),
              steps.end());
    // The old world has been left even though the new name was refused, while the name field still
    // holds the old text. So m_bWorldLoaded tells whether a world is present, not m_szWorldName.
    EXPECT_EQ(r.engine->m_bWorldLoaded, 0);
    EXPECT_EQ(r.engine->m_szWorldName, fits);  // the field never holds a cut name
}

TEST(Lifecycle, PendingWorldStartsAfterTheFramesRender) {
    LifecycleRig r;
    r.game.m_pendingFromUpdate = "worlds\\b.w";

    // One iteration of the main loop: hub update, render, then the pending world.
    r.engine->Game().Update();
    EXPECT_TRUE(r.engine->HasPendingWorld());
    r.engine->Game().Render();
    r.engine->StartPendingWorld();
    const Log steps = r.Steps();
    ASSERT_GE(steps.size(), 4u);
    // The restored-save mark is cleared before the first step of the world start, so the new world
    // is not taken for one loaded from a save.
    EXPECT_EQ(Log(steps.begin(), steps.begin() + 3), (Log{"G:update", "G:render", "G:clear-restored"}));
    EXPECT_NE(std::find(steps.begin(), steps.end(), "L:load worlds\\b.w"), steps.end());
    EXPECT_FALSE(r.engine->HasPendingWorld());

    // Nothing pending: nothing starts.
    r.log.clear();
    // The start above used up the stored name, so a second call has nothing to do and not even the
    // caches are trimmed.
    r.engine->StartPendingWorld();
    EXPECT_TRUE(r.Steps().empty());
}

TEST(Lifecycle, PendingWorldFromTheConsoleAndOverLongNames) {
    LifecycleRig r;
    // This connects the console's runworld command to this engine through the global
    // g_ConsoleHooks.
    r.engine->WireLifecycleHooks();
    Console::ExecLine("runworld worlds\\c.w", 1);  // a settings file only stores it
    EXPECT_FALSE(r.engine->HasPendingWorld());
    Console::ExecLine("runworld worlds\\c.w", 0);  // typed in the console
    EXPECT_STREQ(r.engine->m_szPendingWorld, "worlds\\c.w");
    // The hook is global while this engine dies with the test, so a later runworld would reach a
    // destroyed object. The calls below go straight to the engine and do not need it.
    g_ConsoleHooks.SetPendingWorld = nullptr;

    // 256 characters do not fit the field: refused, not cut; 255 fit.
    r.engine->SetPendingWorld(std::string(256, 'x').c_str());
    EXPECT_STREQ(r.engine->m_szPendingWorld, "worlds\\c.w");
    r.engine->SetPendingWorld(std::string(255, 'y').c_str());
    EXPECT_EQ(std::string(r.engine->m_szPendingWorld), std::string(255, 'y'));
    // An empty name is accepted and withdraws the request, since an empty buffer is what counts as
    // nothing pending.
    r.engine->SetPendingWorld("");
    EXPECT_FALSE(r.engine->HasPendingWorld());
}

TEST(Lifecycle, InitAndReleaseRunTheirOrders) {
    LifecycleRig r;
    // Set to 1 beforehand, so that the 0 expected below can only come from Init giving up the
    // stencil shadows.
    g_Settings.g_bHasStencil = 1;
    r.engine->Init(nullptr);  // no device: the shadow quad cannot be made
    EXPECT_EQ(r.engine->m_bInitialised, 1);
    // The list stops before "G:multi-initialised": Init ends when the shadow quad cannot be made,
    // although the engine already counts as initialised.
    EXPECT_EQ(r.Steps(), (Log{"G:engine-init", "L:farz 10240", "L:textures-init", "L:effects-init", "L:sound-init",
                              "L:mouse-init"}));
    EXPECT_EQ(g_Settings.g_bHasStencil, 0);  // no stencil shadows without the quad
    EXPECT_EQ(r.engine->m_pShadowQuadVB, nullptr);
    EXPECT_EQ(r.engine->m_fFrameTime, 0.0f);

    r.Add(OBJ_MESH);
    r.engine->m_pPanes[0] = new FakePane(r.log);
    r.log.clear();
    r.engine->Release();
    EXPECT_EQ(r.engine->m_bInitialised, 0);
    // The mesh object is destroyed before the mesh manager empties itself, and the panes go last.
    // The tag can still be formed after the release because the slots belong to the engine, which
    // is alive.
    EXPECT_EQ(r.Steps(), (Log{"device-light 0 off", "G:multi-term", Tag("destroy-mesh", r.engine->Slot(0)),
                              "L:sound-shutdown", "L:effects-release", "L:meshes-delete-all",
                              "L:textures-shutdown", "pane-destroy"}));
    for (const EWorldObject& o : r.engine->m_Objects) EXPECT_FALSE(o.m_bActive);
}

TEST(Lifecycle, DeviceLossHooks) {
    LifecycleRig r;
    r.engine->OnLostDevice();
    r.engine->OnResetDevice();
    // The first two steps come from the loss and the other three from the reset. The tree shadow
    // is given back through its release call but rebuilt through the same call that a world entry
    // uses.
    EXPECT_EQ(r.Steps(), (Log{"L:treeshadow-release", "L:shadowmaps-release", "L:meshes-recreate",
                              "L:shadowmaps-create", "L:treeshadow-enter"}));
}

TEST(Lifecycle, FirstUpdateLightsTheSkyAndBuildsRigidBodies) {
    LifecycleRig r;
    EWorldObject* crate = r.Add(OBJ_MESH);
    crate->m_pRigidBody = new FakeBody(r.log);  // made before the first frame, not built yet
    r.Add(OBJ_MESH);                            // no body
    // A time other than zero, so that the 0 below shows the world clock being restarted.
    r.engine->m_fWorldTime = 7;
    r.log.clear();

    r.engine->FirstUpdate();
    EXPECT_EQ(r.engine->m_bWorldStarted, 1);
    EXPECT_EQ(r.engine->m_fWorldTime, 0.0f);
    EXPECT_EQ(r.lifeServices.m_sky.Type, pgfx::D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(r.lifeServices.m_sky.Direction.x, -1.0f);
    EXPECT_FLOAT_EQ(r.lifeServices.m_sky.Ambient.r, 1.0f);
    // The sky light is set before it is switched on, and the body's physics mode before it is
    // built. The mesh without a body adds no entries, so each body step appears once, tagged with
    // the crate.
    const Log want = {"sky-light 0", "device-light 0 on", Tag("physics-mode", crate), Tag("body-build", crate)};
    Log got;
    for (const std::string& e : r.log)
        if (e.rfind("sky-light", 0) == 0 || e.rfind("device-light", 0) == 0 || e.rfind("physics-mode", 0) == 0 ||
            e.rfind("body-build", 0) == 0)
            got.push_back(e);
    EXPECT_EQ(got, want);
}

TEST(Lifecycle, AuroraOnlyInTheVillageWorld) {
    struct Case {
        const char* world;
        bool aurora;
    };
    // The name is compared without regard to case, so the first spelling matches. It has to match
    // as a whole: "wioska2.w" shares the beginning and still gets no aurora.
    for (const Case& c : {Case{"WORLDS\\Wioska.W", true}, Case{"worlds\\wioska2.w", false},
                          Case{"worlds\\trenches.w", false}}) {
        LifecycleRig r;
        ASSERT_TRUE(r.engine->StartWorld(c.world));
        EXPECT_EQ(r.engine->m_bAurora != 0, c.aurora) << c.world;
        if (!c.aurora) continue;
        ASSERT_EQ(r.lifecycle.m_textures.size(), 32u);
        EXPECT_EQ(r.lifecycle.m_textures.front(), "spr_zorza010000.tga 3");
        EXPECT_EQ(r.lifecycle.m_textures.back(), "spr_zorza010031.tga 3");
        // The textures run from number 0 to 31, and GetTexture counts handles from 1, so the last
        // of the 32 holds handle 32.
        EXPECT_EQ(r.engine->m_iAuroraTex[31], 32);
        EXPECT_FLOAT_EQ(r.engine->m_fAuroraFrameTimer, 0.1f);
        // Leaving the world by an empty name also switches the aurora off and frees its mesh, so
        // neither is carried into another world.
        EXPECT_FALSE(r.engine->StartWorld(""));
        EXPECT_EQ(r.engine->m_bAurora, 0);
        EXPECT_EQ(r.engine->m_pAuroraMesh, nullptr);
    }
    LifecycleRig r;
    // The mesh is tried before the textures, so when it fails none of the 32 is requested. The
    // world itself still starts.
    r.factory.m_meshCreates = false;  // the aurora mesh cannot be made: no aurora
    ASSERT_TRUE(r.engine->StartWorld("worlds\\wioska.w"));
    EXPECT_EQ(r.engine->m_bAurora, 0);
    EXPECT_TRUE(r.lifecycle.m_textures.empty());
}

TEST(Lifecycle, SkyMeshIsReplacedAndAFailedOneFreed) {
    LifecycleRig r;
    r.engine->CreateSkyMesh("models\\sky1.x");
    MeshPayload* first = r.engine->m_hSkyMesh;
    ASSERT_NE(first, nullptr);
    r.engine->CreateSkyMesh("models\\sky2.x");
    // Only non-null is checked: the new mesh may lie at the address of the freed one, so comparing
    // it with first would prove nothing.
    EXPECT_NE(r.engine->m_hSkyMesh, nullptr);
    EXPECT_TRUE(static_cast<FakeMesh*>(r.engine->m_hSkyMesh)->m_centre);
    // The old sky is gone even when its successor fails, so the handle ends up null rather than
    // pointing at the previous or at a half-made mesh.
    r.factory.m_meshCreates = false;
    r.engine->CreateSkyMesh("models\\broken.x");
    EXPECT_EQ(r.engine->m_hSkyMesh, nullptr);
    r.engine->SetShadowColor(0x40000000u);  // no quad buffer: only stored
    EXPECT_EQ(r.engine->m_dwShadowColor, 0x40000000u);
}

namespace {

// A vertex buffer in memory, so that the bytes the engine writes can be read.
class MemoryVB : public pgfx::GfxVertexBuffer {
public:
    // The fill value 0xCD makes unwritten bytes visible. With zeroed memory, the checks for z = 0
    // would pass even if the engine had not written it.
    explicit MemoryVB(pgfx::UINT length) : bytes(length, 0xCD) {}
    pgfx::ULONG AddRef() override { return ++refs; }
    // The count falls but nothing is deleted, so a test can still read the count and the bytes
    // after the engine's last release. BufferDevice owns the memory.
    pgfx::ULONG Release() override { return --refs; }
    pgfx::HRESULT GetDevice(pgfx::GfxDevice**) override { return pgfx::D3DERR_INVALIDCALL; }
    pgfx::D3DRESOURCETYPE GetType() override { return pgfx::D3DRTYPE_VERTEXBUFFER; }
    pgfx::DWORD SetPriority(pgfx::DWORD) override { return 0; }
    pgfx::DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    // The size and the flags are ignored and the engine writes straight into the vector. Its
    // length does not change after construction, so the pointer stays valid.
    pgfx::HRESULT Lock(pgfx::UINT offset, pgfx::UINT, pgfx::BYTE** data, pgfx::DWORD) override {
        *data = bytes.data() + offset;
        return pgfx::D3D_OK;
    }
    pgfx::HRESULT Unlock() override { return pgfx::D3D_OK; }
    pgfx::HRESULT GetDesc(pgfx::D3DVERTEXBUFFER_DESC*) override { return pgfx::D3DERR_INVALIDCALL; }
    std::vector<uint8_t> bytes;
    pgfx::ULONG refs = 1;
};

// A device that hands out memory vertex buffers and remembers how each was asked for.
class BufferDevice : public testgfx::GfxDeviceStub {
public:
    struct Request {
        pgfx::UINT length;
        pgfx::DWORD usage, fvf;
        pgfx::D3DPOOL pool;
        MemoryVB* vb;
    };
    ~BufferDevice() override {
        // The buffers are deleted whatever their count says, so the engine must have let go of
        // them before the device is destroyed.
        for (Request& r : requests) delete r.vb;
    }
    pgfx::HRESULT CreateVertexBuffer(pgfx::UINT length, pgfx::DWORD usage, pgfx::DWORD fvf, pgfx::D3DPOOL pool,
                                     pgfx::GfxVertexBuffer** out) override {
        if (refuse) return pgfx::D3DERR_OUTOFVIDEOMEMORY;
        requests.push_back({length, usage, fvf, pool, new MemoryVB(length)});
        *out = requests.back().vb;
        return pgfx::D3D_OK;
    }
    // The shadow quad's buffer: 80 bytes of pre-transformed, coloured vertices.
    const Request* ShadowQuad() const {
        // The pointer returned leads into the request vector and holds until the next buffer is
        // created, when the vector may move. The vertex buffer itself stays where it is.
        for (const Request& r : requests)
            if (r.length == 80 && r.fvf == (pgfx::D3DFVF_XYZRHW | pgfx::D3DFVF_DIFFUSE)) return &r;
        return nullptr;
    }
    pgfx::ULONG AddRef() override { return 1; }
    pgfx::ULONG Release() override { return 1; }
    bool refuse = false;
    std::vector<Request> requests;
};

float FloatAt(const std::vector<uint8_t>& b, size_t at) {
    // The bytes are put together lowest first, so 00 00 80 3F becomes 0x3F800000, which is 1.0f.
    // memcpy then reinterprets the bits without breaking the aliasing rules.
    const uint32_t u = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened to an unsigned 32-bit value before the shift. Left as a promoted int, a
    // top byte of 0x80 or more would be shifted into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(Lifecycle, InitFillsTheShadowQuadAndEndsWithTheMultiplayerHook) {
    LifecycleRig r;
    BufferDevice device;
    r.engine->SetDevice(&device);
    g_Settings.screenwidth = 800;
    g_Settings.screenheight = 600;
    g_Settings.g_bHasStencil = 1;
    r.engine->m_pPanes[5] = new FakePane(r.log);  // a slot left from before is emptied (not destroyed)
    // Init merely forgets what the slot held, so the test keeps the pointer and deletes the pane
    // itself.
    PanePayload* stale = r.engine->m_pPanes[5];

    r.engine->Init(nullptr);
    // With a device that delivers the buffer, Init reaches its end, and the multiplayer hook is
    // its last step.
    EXPECT_EQ(r.Steps(), (Log{"G:engine-init", "L:farz 10240", "L:textures-init", "L:effects-init", "L:sound-init",
                              "L:mouse-init", "G:multi-initialised"}));
    EXPECT_EQ(g_Settings.g_bHasStencil, 1);
    EXPECT_EQ(r.engine->m_pPanes[5], nullptr);
    delete stale;

    const BufferDevice::Request* quad = device.ShadowQuad();
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->usage, pgfx::DWORD(pgfx::D3DUSAGE_WRITEONLY));
    EXPECT_EQ(quad->pool, pgfx::D3DPOOL_MANAGED);
    EXPECT_EQ(static_cast<void*>(r.engine->m_pShadowQuadVB), static_cast<void*>(quad->vb));
    // The colour is ARGB: black with an alpha of 0x6f, so 111 of 255.
    EXPECT_EQ(r.engine->m_dwShadowColor, 0x6f000000u);
    // A strip over the screen, (0, H), (0, 0), (W, H), (W, 0), each 20 bytes: x, y, z 0, 1/w 1, ARGB.
    const float corners[4][2] = {{0, 600}, {0, 0}, {800, 600}, {800, 0}};
    const std::vector<uint8_t>& b = quad->vb->bytes;
    // A vertex is four floats and one colour, 16 + 4 = 20 bytes, so four of them fill the 80 bytes
    // that ShadowQuad looks for. For i = 2, x is at byte 40, y at 44 and the colour at 56.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(FloatAt(b, i * 20 + 0), corners[i][0]);
        EXPECT_EQ(FloatAt(b, i * 20 + 4), corners[i][1]);
        EXPECT_EQ(FloatAt(b, i * 20 + 8), 0.0f);
        EXPECT_EQ(FloatAt(b, i * 20 + 12), 1.0f);
        EXPECT_EQ(U32At(b, i * 20 + 16), 0x6f000000u);
    }
    // A world's shadow colour goes into all four vertices.
    r.engine->SetShadowColor(0x40112233u);
    // The new colour must reach the locked buffer and not just m_dwShadowColor. The colours lie at
    // bytes 16, 36, 56 and 76.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(U32At(b, i * 20 + 16), 0x40112233u);

    r.engine->Release();
    // The buffer was created with one reference, so 0 means that Release gave back exactly what
    // Init had received.
    EXPECT_EQ(quad->vb->refs, 0u) << "the quad's buffer is given back";
    EXPECT_EQ(r.engine->m_pShadowQuadVB, nullptr);
    // The device was declared after the rig and is destroyed before it, so the engine must not
    // keep the pointer.
    r.engine->SetDevice(nullptr);
}

TEST(Lifecycle, WithoutTheShadowQuadTheEngineRunsWithoutStencilShadows) {
    LifecycleRig r;
    BufferDevice device;
    // Here there is a device but it refuses every vertex buffer, so Init meets a failed creation
    // and not a null device as in the earlier test. Both have the same outcome.
    device.refuse = true;
    r.engine->SetDevice(&device);
    g_Settings.g_bHasStencil = 1;
    r.engine->Init(nullptr);
    EXPECT_EQ(r.engine->m_bInitialised, 1) << "frames still run";
    EXPECT_EQ(g_Settings.g_bHasStencil, 0);
    const Log steps = r.Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "G:multi-initialised"), 0) << "the rest of the start-up is skipped";
    // Release has to cope with a start-up that stopped halfway and left no quad buffer.
    r.engine->Release();
    r.engine->SetDevice(nullptr);
}
