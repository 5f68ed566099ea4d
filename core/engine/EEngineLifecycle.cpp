// The engine's lifecycle: start-up and release, the device-loss hooks, the
// start of a world and the fixed orders of entering and leaving it, the first
// frame of a world, the sky mesh, the shadow colours, the aurora and the
// pending world name of the main loop.
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/Timer.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/DxResult.h"

namespace {

// CreateAurora compares the name of the started world with this one and returns at once when they
// differ.
constexpr const char* kAuroraWorld = "worlds\\wioska.w";
constexpr const char* kAuroraMesh = "prefabs\\wioska\\zorza.x";
constexpr const char* kCrosshairSprite = "celownik.tga";
// Four floats take 16 bytes and the colour 4. The size has to agree with the XYZRHW | DIFFUSE
// format given in Init and with the offsets SetShadowColor writes at.
constexpr int kShadowQuadVertexSize = 20;  // x, y, z, 1/w, ARGB
// One strip of four corners: 4 * 20 = 80 bytes.
constexpr int kShadowQuadBytes = 4 * kShadowQuadVertexSize;

// Copying the bytes avoids writing through a cast float pointer into a byte buffer; p needs room
// for four bytes.
void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
// Low byte first, whatever the host's byte order: 0x6f000000 is stored as 00 00 00 6f, the layout
// Direct3D reads a colour in.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A world that could not be started is shown, not left as a frozen or black
// screen: the name goes to the console and "!error.txt", the console opens
// and frames are drawn, so the player sees why and can load another world
// or quit.
void ReportWorldNotStarted(EEngine& engine, EngineServices& services, const std::string& name) {
    std::string line = "World could not be loaded: ";
    line += name;
    Console::Print(line.c_str());
    WriteLog(line.c_str());
    if (!services.IsConsoleOpen()) services.OpenConsole();
    engine.m_bRenderingOn = 1;
}

}  // namespace

// ---- start-up and release ------------------------------------------------------------

void EEngine::Init(void* window) {
    WriteTech("***");
    WriteTech("void EEngine::Init(HWND hWnd)");
    // Set before the subsystems come up and still set when the buffer below fails and Init returns
    // early; Release clears it.
    m_bInitialised = 1;

    Game().OnEngineInit();

    Lifecycle().SetFarZ(10240.0f);
    WriteTech("FarZ set");

    m_hWnd = window;
    Timer(TIMER_RESET);
    Timer(TIMER_START);
    WriteTech("Timers set");

    CountTimes();
    // Zeroed after CountTimes, so that a time measured during start-up does not count as the
    // length of a frame.
    m_fFrameTime = 0;
    WriteTech("CountTimes passed");

    Lifecycle().TextureMgrInit();
    WriteTech("TextureMgr.Init();");
    WriteTech("MeshMgr.Init();");

    Console::Init();
    WriteTech("Console.Init();");

    Lifecycle().EffectMgrInit();
    WriteTech("EffectMgr.Init();");

    Lifecycle().SoundMgrInit(window);
    WriteTech("SoundMgr.Init(hWnd);");

    Lifecycle().MouseInit(window);
    WriteTech("Mouse.Init(hWnd);");
    WriteTech("CmdMgr.Init(hWnd);");

    // Null until the buffer exists: SetShadowColor and Release both test this pointer, which lets
    // the engine run on after a failure here.
    m_pShadowQuadVB = nullptr;
    pgfx::GfxVertexBuffer* vb = nullptr;
    // The managed pool keeps a system copy that Direct3D restores after a device loss, so
    // OnLostDevice and OnResetDevice need not touch this buffer.
    if (!m_pDevice ||
        FAILED(m_pDevice->CreateVertexBuffer(kShadowQuadBytes, pgfx::D3DUSAGE_WRITEONLY,
                                             pgfx::D3DFVF_XYZRHW | pgfx::D3DFVF_DIFFUSE, pgfx::D3DPOOL_MANAGED,
                                             &vb)) ||
        !vb) {
        WriteTech("Shadow vertex buffer failed");
        // No stencil shadows without the quad; the rest of the start-up is skipped.
        g_Settings.g_bHasStencil = 0;
        return;
    }
    // The engine owns the buffer from here on. The tracker entry and the counter are undone
    // together in Release, under the same pointer.
    m_pShadowQuadVB = vb;
    MemTracker::Add("BigSquareVB");
    ++g_iLiveIndirectA;
    WriteTech("ShadowVertexBuffer created!");

    m_dwShadowColor = 0x6f000000u;
    // A new buffer has no defined contents; this call writes the corners as well as the colour. It
    // has to follow the assignment of m_pShadowQuadVB, without which it stores the colour and
    // returns. The alpha 0x6f is 111 of 255, about 44 percent black.
    SetShadowColor(m_dwShadowColor);
    WriteTech("ShadowVertexBuffer filled!");

    for (int i = 0; i < kMaxPanes; ++i) {
        m_pPanes[i] = nullptr;
        m_fPaneLife[i] = 0;
    }
    Game().MultiOnEngineInitialized();
    WriteTech("Exiting EEngine::Init(HWND hWnd)");
    WriteTech("***");
}

// The game is told while the world objects still exist, the objects go next, and the managers
// behind them are shut down after that.
void EEngine::Release() {
    ReleaseKeyboard();
    m_pServices->EnableDeviceLight(0, false);

    Game().MultiOnEngineTerm();

    for (EWorldObject& o : m_Objects) DeleteObject(&o);

    m_bInitialised = 0;

    Lifecycle().SoundMgrShutdown();
    Lifecycle().EffectMgrRelease();
    Console::Release();
    Lifecycle().MeshMgrDeleteAll();
    Lifecycle().TextureMgrShutdown();

    // Null when Init failed to make the buffer. Clearing the pointer keeps a second call from
    // releasing it or lowering the counter twice.
    if (m_pShadowQuadVB) {
        m_pShadowQuadVB->Release();
        m_pShadowQuadVB = nullptr;
        MemTracker::Remove("BigSquareVB");
        --g_iLiveIndirectA;
    }

    DestroyPanes();
}

void EEngine::OnLostDevice() {
    Lifecycle().TreeShadowReleaseDevice();
    Lifecycle().ShadowMapsRelease();
}

// The tree shadow is set up again with the same call that OnEnterWorld uses, after the shadow maps
// as there.
void EEngine::OnResetDevice() {
    Lifecycle().RecreateOptimisedMeshes();
    Lifecycle().ShadowMapsCreate();
    Lifecycle().TreeShadowOnEnterWorld();
}

// ---- shadow colours and the sky mesh ------------------------------------------------------

void EEngine::SetShadowColor(uint32_t argb) {
    // Stored before the buffer is tested, so the colour is remembered even when there is no quad
    // to paint.
    m_dwShadowColor = argb;
    if (!m_pShadowQuadVB) return;
    pgfx::BYTE* data = nullptr;
    if (FAILED(m_pShadowQuadVB->Lock(0, 0, &data, 0)) || !data) return;
    // A strip over the whole screen: (0, H), (0, 0), (W, H), (W, 0).
    const float w = static_cast<float>(g_Settings.screenwidth);
    // The size is read at the time of the call; the corners follow a changed resolution when this
    // method runs again.
    const float h = static_cast<float>(g_Settings.screenheight);
    // At 800 x 600 the strip is (0, 600), (0, 0), (800, 600), (800, 0): two triangles that share
    // the diagonal from (0, 0) to (800, 600).
    const float xy[4][2] = {{0, h}, {0, 0}, {w, h}, {w, 0}};
    for (int i = 0; i < 4; ++i) {
        uint8_t* v = data + i * kShadowQuadVertexSize;
        PutFloat(v + 0, xy[i][0]);
        PutFloat(v + 4, xy[i][1]);
        PutFloat(v + 8, 0.0f);
        // With 1/w at 1 and the position already in screen pixels, the vertex passes through
        // without transformation or perspective.
        PutFloat(v + 12, 1.0f);
        PutU32(v + 16, argb);
    }
    m_pShadowQuadVB->Unlock();
}

void EEngine::SetDepthShadowColor(uint32_t argb) {
    m_dwDepthShadowColor = argb;
    Lifecycle().TreeShadowRedraw();
}

// The old sky goes before the name is looked at, so a null or empty name removes the sky, and a
// failed load leaves none.
void EEngine::CreateSkyMesh(const char* fileName) {
    DeleteSkyMesh();
    if (!fileName || !fileName[0]) return;
    MeshPayload* mesh = m_pPayloads->NewMesh();
    if (!mesh) return;
    if (!mesh->Create(fileName, true)) {
        std::string line = "Sky mesh could not be created: ";
        line += fileName;
        Console::Print(line.c_str());
        // m_hSkyMesh is assigned after a successful Create, so the failed mesh is still owned here
        // and has to be deleted here.
        delete mesh;
        return;
    }
    m_hSkyMesh = mesh;
}

void EEngine::DeleteSkyMesh() {
    if (!m_hSkyMesh) return;
    m_hSkyMesh->Destroy();
    delete m_hSkyMesh;
    m_hSkyMesh = nullptr;
}

// ---- the pending world --------------------------------------------------------------------

void EEngine::SetPendingWorld(const char* name) {
    // An empty or null name withdraws a world that was waiting to start.
    if (!name || !name[0]) {
        m_szPendingWorld[0] = 0;
        return;
    }
    // A cut name would start another world: refuse one that does not fit.
    if (strnlen(name, sizeof m_szPendingWorld) >= sizeof m_szPendingWorld) {
        Console::Print("World name too long, not started");
        // A world that was already pending stays pending.
        return;
    }
    StrCopy(m_szPendingWorld, name);
}

// With no name waiting this does nothing. StartWorld clears the name itself, so one request gives
// one attempt.
void EEngine::StartPendingWorld() {
    if (!m_szPendingWorld[0]) return;
    Game().ClearSaveRestored();
    StartWorld(m_szPendingWorld);
}

void EEngine::WireLifecycleHooks() {
    // The hook captures this engine's pointer, so the engine has to outlive the hook or the hook
    // has to be replaced first.
    g_ConsoleHooks.SetPendingWorld = [this](const char* world) { SetPendingWorld(world); };
}

// ---- world start, entry and exit ---------------------------------------------------------

bool EEngine::StartWorld(const char* name) {
    // The name may be the pending name itself, which is cleared next.
    const std::string world = name ? std::string(name) : std::string();
    // Cleared before anything can fail; otherwise a world that does not load would be started
    // again by the next StartPendingWorld.
    m_szPendingWorld[0] = 0;

    if (m_bWorldLoaded) {
        WriteTech("before Engine.OnExitWorld");
        OnExitWorld();
    }
    m_bWorldLoaded = 0;

    WriteTech("before MeshMgr.DeleteUnused");
    // Meshes and textures become unused through the deletions of the old world's exit, so this has
    // to come after it.
    Lifecycle().MeshMgrDeleteUnused();
    WriteTech("before TextureMgr.DeleteUnused");
    Lifecycle().TextureMgrDeleteUnused();
    Lifecycle().FreeWaveCache();

    // An empty name therefore just unloads: the old world is gone, nothing is reported and false
    // is returned.
    if (world.empty()) return false;

    // The world name goes into 128-character fields further on (level
    // blocks, path and grass file names): a longer one is refused.
    if (world.size() > static_cast<size_t>(kMaxWorldName)) {
        Console::Print("!!! 1");
        ReportWorldNotStarted(*this, *m_pServices, world);
        return false;
    }
    StrCopy(m_szWorldName, world.c_str());

    Lifecycle().LoadFonts();
    // While this is 0, UpdateObjectRigidBody attaches bodies without building them; FirstUpdate
    // builds them later.
    m_bWorldStarted = 0;

    Game().OnBeforeLoadWorld();

    Lifecycle().BeginLoadingBlock(m_szWorldName);

    WriteTech("before WorldMgr.LoadWorld");
    // On failure m_bWorldLoaded stays 0, so the next StartWorld does not run OnExitWorld for a
    // world that was not entered.
    if (!Lifecycle().LoadWorld(m_szWorldName)) {
        WriteTech("returning false");
        Lifecycle().EndLoadingBlock();
        ReportWorldNotStarted(*this, *m_pServices, world);
        return false;
    }

    WriteTech("before MeshMgr.AfterLoadWorld");
    m_bWorldLoaded = 1;
    m_bRenderingOn = 0;

    WriteTech("before Engine.OnEnterWorld");
    OnEnterWorld();

    WriteTech("before Engine.RecalculateAllMeshLights");
    // Runs after OnEnterWorld, so objects and lights added during entry are already in place.
    m_pServices->RecalculateAllMeshLights();

    for (EWorldObject& o : m_Objects) {
        // The cast relies on m_iType telling which kind of payload m_pObject points to.
        if (o.m_bActive && o.m_iType == OBJ_POINT_LIGHT && o.m_pObject) static_cast<LightPayload*>(o.m_pObject)->Apply();
    }

    WriteTech("before Console.EndLoadingBlock");
    WriteTech("exiting StartWorld");
    return true;
}

void EEngine::OnExitWorld() {
    ReleaseKeyboard();
    DestroyAurora();

    DestroyPanes();

    // The camera lets go of its object before the objects are deleted below.
    AttachCamera(nullptr, nullptr);
    m_bCameraAttached = 0;

    Lifecycle().TreeShadowOnExitWorld();
    DeleteSkyMesh();

    // The game leaves the world while its objects still exist, so it can still read them.
    Game().OnExitWorld();

    Lifecycle().PlantMgrOnExitWorld();
    Lifecycle().ReleaseFonts();

    m_pServices->EnableDeviceLight(0, false);
    // The crosshair is an engine object with its own pointer; deleting it and clearing the pointer
    // before the general deletion leaves no pointer to a deleted object.
    if (m_pCrosshair) DeleteObject(m_pCrosshair);
    m_pCrosshair = nullptr;

    WriteTech("before DeleteWorldObjects");
    DeleteWorldObjects(true);

    Lifecycle().SpriteMgrDeleteAll();
    Lifecycle().ShadowMapsRelease();

    // Sounds stop before the wave data they may be playing from is freed.
    Lifecycle().StopAllSounds();
    Lifecycle().FreeWaveCache();

    Lifecycle().BezierDeleteAll();
    Lifecycle().VisBlockersClear();

    if (m_pServices->IsConsoleOpen()) Console::Close();
}

void EEngine::OnEnterWorld() {
    WriteTech("EEngine::OnEnterWorld");
    m_bWorldStarted = 0;

    Lifecycle().ShadowMapsCreate();
    // Has to come before the crosshair below, which is itself a sprite object.
    Lifecycle().SpriteMgrInit();
    WriteTech("SpriteMgr.Init();");
    WriteTech("DummySprite");

    if (m_pCrosshair) DeleteObject(m_pCrosshair);
    m_pCrosshair = nullptr;
    ObjectDesc desc;
    desc.type = OBJ_SPRITE;
    StrCopy(desc.fileName, kCrosshairSprite);
    m_pCrosshair = AddObject(&desc);
    // If AddObject gives nothing the world runs without a crosshair. Four times 1.0 makes
    // 0xffffffff, opaque white.
    if (m_pCrosshair) SetSpriteColorF(m_pCrosshair, 1.0f, 1.0f, 1.0f, 1.0f);

    m_fWorldTime = 0;

    WriteTech("before PlantMgr.OnEnterWorld");
    Lifecycle().PlantMgrOnEnterWorld();
    WriteTech("before m_TreeShadow.OnEnterWorld");
    Lifecycle().TreeShadowOnEnterWorld();

    // Depends on m_szWorldName, which StartWorld sets before it loads the world.
    CreateAurora();

    // The game enters after the engine's own parts are ready, and the keyboard is taken once both
    // are done.
    Game().OnEnterWorld();

    AcquireKeyboard();
    WriteTech("Exiting EEngine::OnEnterWorld");
}

void EEngine::FirstUpdate() {
    WriteTech("EEngine::FirstUpdate");
    // From here on UpdateObjectRigidBody builds a new body at once; the bodies attached earlier
    // are built by the loop below.
    m_bWorldStarted = 1;

    // Reset as a whole, so nothing of a previous world's light stays in the fields not set here.
    m_SkyLight = pgfx::D3DLIGHT8{};
    m_SkyLight.Type = pgfx::D3DLIGHT_DIRECTIONAL;
    m_SkyLight.Direction = m_vSkyLightDir;
    m_SkyLight.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m_pServices->SetDeviceLight(0, m_SkyLight);
    m_pServices->EnableDeviceLight(0, true);

    // Zeroed a second time after OnEnterWorld, so time that passed between entry and the first
    // frame is not counted.
    m_fWorldTime = 0;

    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || o.m_iType != OBJ_MESH || !o.m_pObject || !o.m_pRigidBody) continue;
        // Physics mode comes before Create, the same order as in UpdateObjectRigidBody.
        static_cast<MeshPayload*>(o.m_pObject)->SetPhysicsMode();
        o.m_pRigidBody->Create(&o);
    }
    WriteTech("exiting EEngine::FirstUpdate");
}

void EEngine::CacheAllMeshActionParams() {
    WriteTech("EEngine::CacheAllMeshActionParams()");
    for (EWorldObject& o : m_Objects) {
        if (o.m_bActive && o.m_iType == OBJ_MESH && o.m_pObject) Lifecycle().CacheMeshActionParams(&o);
    }
    WriteTech("exiting EEngine::CacheAllMeshActionParams()");
}

// ---- aurora ---------------------------------------------------------------------------

void EEngine::CreateAurora() {
    if (CompareNames(m_szWorldName, kAuroraWorld) != 0) return;
    MeshPayload* mesh = m_pPayloads->NewMesh();
    if (!mesh) return;
    if (!mesh->Create(kAuroraMesh, true)) {
        delete mesh;
        return;
    }
    m_pAuroraMesh = mesh;
    for (int i = 0; i < 32; ++i) {
        char name[32];
        // The number is padded to two digits: spr_zorza010000.tga up to spr_zorza010031.tga, 19
        // characters, which fits the buffer.
        std::snprintf(name, sizeof name, "spr_zorza0100%02d.tga", i);
        m_iAuroraTex[i] = Lifecycle().GetTexture(name, true);
    }
    // Set last, when the mesh and textures have been fetched; DestroyAurora goes by this flag.
    m_bAurora = 1;
    m_fAuroraFrameTimer = 0.1f;
    m_iAuroraFrame = 0;
    m_fAuroraPause = 0;
}

void EEngine::DestroyAurora() {
    // OnExitWorld calls this for worlds without an aurora too, and the flag makes that harmless.
    if (!m_bAurora) return;
    if (m_pAuroraMesh) {
        m_pAuroraMesh->Destroy();
        delete m_pAuroraMesh;
        m_pAuroraMesh = nullptr;
    }
    m_bAurora = 0;
}
