// The program's assembly of its seams: each seam is joined from one
// implementation per owner, the owners' own where they are built and their
// explicit `*Empty` ones where they are not, so that a call nobody answers
// does not build. Also the console hooks the game owns and the start-up
// checks of the seams held outside core.
#include "game/GameStart.h"

#include "anim/character/CharacterServices.h"
#include "anim/character/CharactersMgr.h"
#include "ai/NoiseEmpty.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/ConsoleHooks.h"
#include "core/console/GlobalSettings.h"
#include "core/draw/ERect.h"
#include "core/engine/CoreServices.h"
#include "core/engine/DeathServices.h"
#include "core/engine/EEngine.h"
#include "core/input/InputServices.h"
#include "core/lights/EngineLights.h"
#include "core/program/Startup.h"
#include "core/sound/MusicStreamPlayer.h"
#include "core/sound/SoundMgr.h"
#include "game/GameActionServices.h"
#include "game/GameSoundServices.h"
#include "game/GameVarsEmpty.h"
#include "game/HubServices.h"
#include "game/MeshBehaviours.h"
#include "game/MeshRespawn.h"
#include "anim/collision/CharacterLinks.h"
#include "game/HubQuerySegments.h"
#include "player/EffectsEmpty.h"
#include "player/HudEmpty.h"
#include "player/PlayerServicesEmpty.h"
#include "player/WeaponsEmpty.h"
#include "world/glass/GlassServices.h"
#include "world/grass/PlantServices.h"
#include "world/mesh/EMeshRespawn.h"
#include "world/mesh/MeshEmpty.h"
#include "world/mesh/MeshLights.h"
#include "world/paths/PathServices.h"
#include "world/reader/ReaderServicesEmpty.h"
#include "world/shadows/ShadowServices.h"
#include "world/sprites/SpriteServices.h"
#include "game/CMainGame.h"
#include "game/CMenu.h"
#include "game/CutsceneMgr.h"
#include "game/Gameai.h"
#include "game/SaveMgr.h"
#include "player/CMulti.h"
#include "core/session/MultiSession.h"
#include "player/c_panel.h"
#include "world/paths/BezierMgr.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"
#include "world/reader/EWorldMgr.h"
#include "world/effects/EffectMgr.h"
#include "world/paths/VisBlockers.h"

#include <cstring>

namespace {

// The engine's way into the game: events go to the hub, the multiplayer module and the menu, and
// questions are answered from their fields, the save module, the current level and the player.
// Nothing is cached, so each answer is the owner's value at the moment of the call and can change
// between two calls in one frame. Flags are compared with 0, so any other value counts as true.
class HubGameServices final : public GameServices {
public:
    void Init() override { MainGame.Init(); }
    void OnEngineInit() override { MainGame.OnEngineInit(); }
    void OnBeforeLoadWorld() override { MainGame.OnBeforeLoadWorld(); }
    void OnEnterWorld() override { MainGame.OnEnterWorld(); }
    void OnExitWorld() override { MainGame.OnExitWorld(); }
    void Update() override { MainGame.Update(); }
    void Render() override { MainGame.Render(); }
    void Release() override { MainGame.Release(); }
    void OnKeyDown(int key) override { MainGame.OnKeyDown(key); }
    void OnKeyUp(int key) override { MainGame.OnKeyUp(key); }
    // The interface wants a signed int; a count above 2147483647 does not fit in it.
    int FrameCounter() override { return static_cast<int>(MainGame.m_dwFrames); }

    void MultiOnEngineStart() override { Multi.OnEngineStart(); }
    void MultiOnEngineShutdown() override { Multi.OnEngineShutdown(); }
    void MultiOnEngineInitialized() override { Multi.OnEngineInitialized(); }
    void MultiOnEngineTerm() override { Multi.OnEngineTerm(); }
    void MultiSay(const char* text) override { Multi.Say(text); }
    // The role is passed on as a number. The console hook set in GameStart reads 0 as no
    // multiplayer session.
    int MultiRole() override { return Multi.m_iRole; }
    bool MultiLocalPlayerSpawned() override { return Multi.m_bLocalSpawned != 0; }

    bool IsSaveRestored() override { return SaveMgr::m_bRestored != 0; }
    // Asking IsSaveRestored leaves the flag as it is, so whoever has dealt with a restored save
    // has to call this, or the next question gets the same answer.
    void ClearSaveRestored() override { SaveMgr::m_bRestored = 0; }
    bool IsSaveLoading() override { return SaveMgr::m_bLoading != 0; }
    bool IsInputBlocked() override { return SaveMgr::m_bInputBlocked != 0; }

    bool IsMenuOpen() override { return Menu.m_bOpen != 0; }
    bool IsMenuStartSceneShown() override { return Menu.m_bStartScene != 0; }
    void MenuKeyDown(int key) override { Menu.OnKeyDown(key); }

    // Fills the caller's structure with the loading-screen data of the current level. Without a
    // level, or with a null out, it returns false and writes nothing, so the structure's old
    // contents must not be used then. On success the picture names and hint texts are copies in
    // the caller's own arrays.
    bool GetLevelLoadingInfo(LevelLoadingInfo* out) override {
        const strai* level = Gameai::m_pLevel;
        if (!level || !out) return false;
        for (int i = 0; i < LevelLoadingInfo::kStages; ++i) {
            // The size comes from the destination, so the level's field must be at least as large,
            // or the copy would read past its end.
            std::memcpy(out->pictures[i], level->loadingScreens[i], sizeof out->pictures[i]);
            // The last byte is forced to zero because memcpy does not care about terminators. In a
            // field of 64 bytes, for example, a name that filled all 64 would be cut to 63
            // characters; a shorter one is unchanged.
            out->pictures[i][sizeof out->pictures[i] - 1] = 0;
            out->hintX[i] = level->textX[i];
            out->hintY[i] = level->textY[i];
            for (int j = 0; j < LevelLoadingInfo::kHintLines; ++j) {
                std::memcpy(out->hints[i][j], level->texts[i * LevelLoadingInfo::kHintLines + j],
                            LevelLoadingInfo::kHintSize);
                out->hints[i][j][LevelLoadingInfo::kHintSize - 1] = 0;
            }
        }
        out->intro = level->exIntro;
        // The lens flare name belongs to the level as a whole, so it is copied once, after the
        // loop, under the same size and terminator rules as the pictures.
        std::memcpy(out->lensflare, level->lensflare, sizeof out->lensflare);
        out->lensflare[sizeof out->lensflare - 1] = 0;
        return true;
    }

    bool IsGameRunning() override { return g_Settings.GameRunning != 0; }
    bool InCutscene() override { return g_bInCutscene != 0; }
    int PlayerUpdateCount() override { return MainGame.m_Player.m_iUpdateCounter; }
    int PlayerFrameCounter() override { return MainGame.m_Player.m_iFrameCounter; }
    EWorldObject* PlayerBodyObject() override { return MainGame.m_Player.m_pBodyObject; }
    EWorldObject* PlayerHitBoxObject() override { return MainGame.m_Player.m_pHitBoxObject; }
    EWorldObject* PlayerGroundObject() override { return MainGame.m_Player.m_pGroundObject; }
    EWorldObject* PlayerMountedGun() override { return MainGame.m_Player.m_pMountedGun; }
    void LeaveMountedGun() override { MainGame.m_Player.LeaveMountedGun(); }
    EWorldObject* PlayerCarriedObject() override { return MainGame.m_Player.m_pCarriedObject; }
    void DropCarriedObject() override { MainGame.m_Player.DropCarriedObject(); }
    bool PlayerDead() override { return MainGame.m_Player.m_bDead != 0; }
    bool PlayerMoving() override { return MainGame.m_Player.m_bMoving != 0; }
    // Unlike the flags above, the jump value is handed on as its raw number, so a caller can see
    // more than zero or non-zero.
    uint32_t PlayerJumpFlag() override { return MainGame.m_Player.m_dwJumping; }
};

// The world managers the engine starts, trims and stops.
class WorldLifecycleServices : public virtual LifecycleTextureServices,
                               public virtual LifecycleEffectServices,
                               public virtual LifecycleMeshServices,
                               public virtual LifecycleWorldServices,
                               public virtual LifecyclePathServices {
public:
    // Gives the device to the texture and mesh managers before the texture manager starts. The
    // mesh manager gets its device here because this class has no separate start call for it. The
    // engine's device must exist by now: the pointer is read once, at this call, and a later
    // change of Engine.m_pDevice does not pass through here by itself.
    void TextureMgrInit() override {
        TextureMgr.SetDevice(Engine.m_pDevice);
        MeshMgr.SetDevice(Engine.m_pDevice);
        TextureMgr.Init();
    }
    void TextureMgrShutdown() override { TextureMgr.Shutdown(); }
    // The device is set before Init for the same reason as with the textures: start-up work that
    // needs it must find it in place.
    void EffectMgrInit() override {
        g_EffectMgr.SetDevice(Engine.m_pDevice);
        g_EffectMgr.Init();
    }
    void EffectMgrRelease() override { g_EffectMgr.Release(); }
    // Direct3D refuses to reset a lost device while resources in its default pool are still held.
    // This call therefore belongs before the reset, and EffectMgrResetDevice after it has
    // succeeded.
    void EffectMgrLostDevice() override { g_EffectMgr.OnLostDevice(); }
    void EffectMgrResetDevice() override { g_EffectMgr.OnResetDevice(); }
    void MeshMgrDeleteAll() override { MeshMgr.DeleteAll(); }
    void MeshMgrDeleteUnused() override { MeshMgr.DeleteUnused(); }
    void TextureMgrDeleteUnused() override { TextureMgr.DeleteUnused(); }
    void RecreateOptimisedMeshes() override { MeshMgr.RecreateOptimisedMeshes(); }
    bool LoadWorld(const char* name) override { return WorldMgr.LoadWorld(name); }
    void BezierDeleteAll() override { BezierMgr::DeleteAll(); }
    void VisBlockersClear() override { VisBlockers::Clear(); }
    int32_t GetTexture(const char* fileName, bool flag3) override { return TextureMgr.GetTexture(fileName, flag3); }
};

// The level's fog, far plane and colours, as the world reader sets them,
// belong to the camera.
class CameraReaderServices : public virtual ReaderCameraServices {
public:
    void FogOn() override { Camera.FogOn(); }
    void FogOff() override { Camera.FogOff(); }
    void SetFogColor(uint32_t argb) override { Camera.SetFogColor(argb); }
    void SetFogFar(float d) override { Camera.SetFogFar(d); }
    void SetFogNear(float d) override { Camera.SetFogNear(d); }
    void SetFarZ(float d) override { Camera.SetFarZ(d); }
    void SetAmbientColor(uint32_t argb) override { Camera.SetAmbientColor(argb); }
    void SetBackgroundColor(uint32_t argb) override { Camera.SetBackgroundColor(argb); }
};

// The service objects from here on are globals because GameStart hands out their addresses. They
// must outlive every caller that keeps such a pointer, which a local object in GameStart would
// not.
HubGameServices g_HubGameServices;

ProgramEngineServices g_EngineServices;

// The body is empty because the bases do the work. Each implementation derives virtually from its
// part of the interface, so it shares one copy of that part with LifecycleServices, and its
// override answers calls made through the joined type. Dropping a base leaves its pure functions
// open, the class stays abstract, and the global object below it no longer compiles. The other
// joined classes in this file work the same way.
class ProgramLifecycleServices final : public LifecycleServices,
                                       public WorldLifecycleServices,
                                       public CameraLifecycleServices,
                                       public FontLifecycleServices,
                                       public LoadingLifecycleServices,
                                       public LifecycleMeshActionWorld,
                                       public SoundLifecycleServices,
                                       public InputLifecycleServices,
                                       public LifecycleShadowWorld,
                                       public LifecycleSpriteMgr,
                                       public LifecyclePlantMgr {};
ProgramLifecycleServices g_LifecycleServices;

// The order of the bases has no bearing on the order of drawing, which depends on when the engine
// makes each call. The weapon part is filled by an Empty class.
class ProgramRenderServices final : public RenderServices,
                                    public WorldMeshRenderServices,
                                    public FontRenderServices,
                                    public RenderGlassPanes,
                                    public RenderShadowWorld,
                                    public RenderCharactersMgr,
                                    public RenderLightRayWorld,
                                    public RenderPlantMgr,
                                    public RenderSpriteMgr,
                                    public RenderWeaponEmpty {};
ProgramRenderServices g_RenderServices;

// Mouse input and the sound listener have working owners here, while the weapon and player parts
// are Empty ones. Giving such a part a real owner means exchanging its base in this list; the
// camera itself only sees CameraServices.
class ProgramCameraServices final : public CameraServices,
                                    public InputCameraServices,
                                    public SoundCameraServices,
                                    public CameraWeaponEmpty,
                                    public CameraPlayerEmpty {};
ProgramCameraServices g_CameraServices;

ProgramLifeServices g_LifeServices;

// Sounds reach the meshes through SoundMeshServices, so a mesh holds integer handles and no
// pointers into the sound manager. Game variables, noise and effects are answered by Empty
// classes.
class ProgramMeshServices final : public MeshServices,
                                  public BlockerMeshServices,
                                  public MeshRespawnGame,
                                  public MeshWeaponGame,
                                  public MeshLightEngine,
                                  public SoundMeshServices,
                                  public EngineMeshActionServices,
                                  public MeshGameVarEmpty,
                                  public MeshNoiseEmpty,
                                  public MeshEffectEmpty,
                                  public MeshShadowWorld {};
ProgramMeshServices g_MeshServices;

GameActionServices g_ActionServices;

// The world reader's fog, far plane and colour settings go to the camera through
// CameraReaderServices. The mesh and light parts are Empty ones.
class ProgramReaderServices final : public WorldReaderServices,
                                    public CameraReaderServices,
                                    public EngineReaderServices,
                                    public ReaderMeshEmpty,
                                    public ReaderLightEmpty {};
ProgramReaderServices g_ReaderServices;

// The hub's sounds use the same manager as the meshes' sounds, but through a separate interface
// that adds music, volume and the listener's position.
class ProgramHubServices final : public HubServices,
                                 public CameraHubServices,
                                 public TextHubServices,
                                 public DeviceHubServices,
                                 public InputHubServices,
                                 public SoundHubServices,
                                 public HubQuerySegments {};
ProgramHubServices g_HubServices;

// The queries meet the characters through the character list.
CharacterQueriesLink g_QueryCharacters;
CharacterBoundsLink g_CatchCharacters;

// 2-D drawing (fonts, rectangles, the console picture) reaches the texture
// manager through this forward, since the core library cannot link the world.
class TextureMgrScreenTextures final : public ScreenTextures {
public:
    // Leaves out the second argument that the lifecycle version of GetTexture passes on
    // explicitly.
    int GetTexture(const char* fileName) override { return TextureMgr.GetTexture(fileName); }
    pgfx::GfxBaseTexture* Texture(int slot) override {
        // A slot without a record gives a null texture, so drawing code has to expect null. The
        // pointer is handed out as stored, with no reference added here, so the caller must not
        // release it.
        const strtexture* r = TextureMgr.Record(slot);
        return r ? r->texture : nullptr;
    }
    void SetTexture(int stage, int slot) override { TextureMgr.SetTexture(stage, slot); }
};
TextureMgrScreenTextures g_ScreenTextures;

// The start-up dialogs' view of the multiplayer module.
class MultiSessionServices final : public SessionServices {
public:
    // Settings and profile follow one pattern: Load and Save concern the module's stored data, Get
    // fills a structure owned by the dialog, and Set hands an edited one back. Changing the
    // dialog's structure alone has no effect on the module.
    void LoadServerSettings() override { Multi.LoadServerSettings(); }
    void GetServerSettings(ServerSettings* out) override { Multi.GetServerSettings(out); }
    void SetServerSettings(const ServerSettings& in) override { Multi.SetServerSettings(in); }
    void SaveServerSettings() override { Multi.SaveServerSettings(); }
    void LoadProfile() override { Multi.LoadProfile(); }
    void GetProfile(MultiPlayerInfo* out) override { Multi.GetProfile(out); }
    void SetProfile(const MultiPlayerInfo& in) override { Multi.SetProfile(in); }
    void SaveProfile() override { Multi.SaveProfile(); }
    void EnumHosts() override { Multi.EnumHosts(); }
    int HostCount() override { return Multi.HostCount(); }
    // The caller supplies the buffer and its size in out and size. The index refers to the host
    // list, so it should lie from 0 up to, but not including, HostCount.
    void HostName(int index, char* out, int size) override { Multi.HostName(index, out, size); }
    void ChooseHost(int index) override { Multi.ChooseHost(index); }
};
MultiSessionServices g_SessionServices;

AnimPayloadFactory g_Payloads;

}  // namespace

// Connects the program: first the service objects and the music factory, then the start-up checks,
// then the engine's hooks and world rendering, and last the game's own console hooks. It has to
// run before anything calls through one of these seams, since until then they have no
// implementation from here. The setters receive addresses of the globals above, so a seam added to
// the program needs both an object there and a line here.
void GameStart() {
    SetScreenTextures(&g_ScreenTextures);
    Engine.SetGameServices(&g_HubGameServices);
    Engine.SetServices(&g_EngineServices);
    // Segment tests and triangle collection are separate query objects, each with its own link to
    // the characters. Setting only one would leave the other without them.
    IntersectSegment.SetCharacters(&g_QueryCharacters);
    CatchTriangles.SetCharacters(&g_CatchCharacters);
    Engine.SetLifecycleServices(&g_LifecycleServices);
    Engine.SetRenderServices(&g_RenderServices);
    Camera.SetServices(&g_CameraServices);
    SetLifeServices(&g_LifeServices);
    // Set on the class and not on an object, so one service object serves the meshes together,
    // including those created later.
    EMesh::SetServices(&g_MeshServices);
    SetActionServices(&g_ActionServices);
    WorldMgr.SetServices(&g_ReaderServices);
    SetHubServices(&g_HubServices);
    SetSessionServices(&g_SessionServices);
    // Passes the creating function itself, not its result, so no music player is made at this
    // point and the sound manager need not know the concrete type.
    SoundMgr.SetMusicFactory(&MusicStreamPlayer::Create);
    // A check is stored as a function and asks its question when it is run, not when it is added.
    // The name tells which seam an answer belongs to. A seam whose setter was forgotten above
    // would thus answer false.
    startup::AddSeamCheck("MusicPlayerFactory", [] { return SoundMgr.HasMusicFactory(); });
    startup::AddSeamCheck("MeshServices", [] { return EMesh::HasServices(); });
    startup::AddSeamCheck("ActionServices", [] { return HasActionServices(); });
    startup::AddSeamCheck("WorldReaderServices", [] { return WorldMgr.HasServices(); });
    startup::AddSeamCheck("HubServices", [] { return HasHubServices(); });
    startup::AddSeamCheck("SessionServices", [] { return HasSessionServices(); });
    Engine.WireConsoleHooks();
    Engine.WireLifecycleHooks();
    InstallWorldRender();  // mesh objects, the mesh cache's slot query, the camera's console hooks
    Engine.SetPayloadFactory(&g_Payloads);  // the world's kinds and the skinned characters

    // A reference, so the assignments below change the global hooks; a copy would be lost at the
    // end of the function. The lambdas capture nothing and look up the globals when called, so
    // they stay valid after GameStart returns. They come after the engine's wiring, so for a hook
    // set in both places the game's version would stay.
    ConsoleHooks& h = g_ConsoleHooks;
    h.StartCutscene = [](const char* scene) { CutsceneMgr::Start(scene); };
    h.GiveWeapon = [](const char* item) { MainGame.m_Player.GiveWeapon(item); };
    // Records on the hub that a cheat was used. The hook only ever sets the mark; it offers no way
    // to clear it.
    h.SetCheatUsed = [] { MainGame.m_bWeaponsGiven = 1; };
    // Any role other than 0 counts as a session: 0 gives false, while 1 or 2 gives true.
    h.IsMultiplayerSession = [] { return Multi.m_iRole != 0; };
    h.Say = [](const char* text) { Multi.Say(text); };
}

// Empties the character list by an explicit call, while the other globals still exist; the order
// in which C++ destroys globals of different source files is not fixed. The seams stay connected,
// because nothing here resets the pointers set by GameStart.
void GameStop() { CharactersMgr.RemoveAll(); }
