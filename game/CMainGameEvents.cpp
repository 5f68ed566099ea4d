// The hub's services: the start-of-level events counted in frames, the path
// graph trigger, music, file caching, the removal of marker objects, the
// explosion fan-out, character spawning and the random distant explosions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/PathMgr.h"
#include "ai/postacmgr.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "game/CMainGame.h"
#include "game/Gameai.h"
#include "game/HubServices.h"
#include "game/SaveMgr.h"
#include "player/c_bronie.h"
#include "player/c_panel.h"
#include "player/weapmgr.h"

namespace {

constexpr const char* kWorldVillage = "worlds\\wioska.w";
constexpr const char* kWorldTrenches = "worlds\\trenches.w";

bool WorldIs(const char* name) { return CompareNames(Engine.m_szWorldName, name) == 0; }

// The last three characters are "wav" in any letter case.
bool EndsInWav(const char* name) {
    // Shorter names must be turned away before the pointer is moved back three characters. The dot
    // is not looked at, so "xwav" matches just like "x.wav".
    const size_t n = std::strlen(name);
    if (n < 3) return false;
    const char* e = name + n - 3;
    return CharEqualNoCase(e[0], 'w') && CharEqualNoCase(e[1], 'a') && CharEqualNoCase(e[2], 'v');
}

// Sets the current and the wanted facing together, so the character has no turn left to make. The
// wanted vector is the forward direction scaled to length 1.
void FaceCharacter(strpostac* c, const Orientation& o) {
    c->facing = o;
    c->wantedFacing = o;
    if (c->object) Engine.SetObjectOrientation(c->object, o);
    Orientation copy = o;
    const D3DXVECTOR3 f = *copy.GetForward();
    float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // A zero vector is divided by 1 and stays zero, where dividing by its length would give NaN.
    if (len == 0.0f) len = 1.0f;
    c->wantedFacingVector = D3DXVECTOR3(f.x / len, f.y / len, f.z / len);
}

}  // namespace

void CMainGame::UpdateTimedEvents() {
    // Counted before the tests, so the first call after entering a world is frame 1. Events tested
    // with == happen once per world.
    const uint32_t n = ++m_dwFrames;
    const bool restored = SaveMgr::m_bRestored != 0;

    if (n == 60) GeneratePaths();
    // Frames 1 to 99 each move the loading bar one step; frame 100 then closes the loading block
    // and lets the level begin.
    if (n >= 1 && n <= 99) Engine.Lifecycle().AdvanceLoading(1);
    if (n == 100 && !restored && WorldIs(kWorldVillage)) bronie.SelectSlot(1);
    if (n == 100) {
        Engine.Lifecycle().EndLoadingBlock();
        DeleteSelfDeleteObjects();
        Gameai::m_bStarted = 1;
        Engine.m_bRenderingOn = 1;
    }
    // Keeps the "dive" flag cleared through the first 149 frames, whatever sets it meanwhile.
    if (n >= 1 && n <= 149) Gameai::Unset("dive", nullptr);
    if (n == 150) {
        m_iTextureMemoryMB = Hub().AvailableTextureMemMB();
        if (g_Settings.Debug) {
            char line[96];
            // Usage is the amount held in the settings minus what is available now: 512 and 480
            // would print 32.
            std::snprintf(line, sizeof line, "Vid Memory resource usage: %d",
                          g_Settings.g_iTextureMemoryMB - m_iTextureMemoryMB);
            Console::Print(line);
        }
        Engine.ForceUpdateAll();
    }
    if (n == 150 && !restored) m_Player.Jump();
    if (n == 152 && !restored && !g_bInCutscene) {
        panel.SetCenterMessage(nullptr);
        postacmgr::m_bEnabled = 1;
    }
    // A restored game skips the step at frame 152 and gets its characters enabled here.
    if (n == 240 && restored) postacmgr::m_bEnabled = 1;
    if (n == 300 && !restored && WorldIs(kWorldTrenches)) bronie.SelectSlot(1);
}

// Loads the stored path graph if there is one. Otherwise it builds the graph from the marker
// meshes in the world and saves it, so that a later start can load it.
void CMainGame::GeneratePaths() {
    if (PathMgr::HasPathFile()) {
        PathMgr::Load();
    } else {
        Console::Print("Nie ma sciezek!");
        for (int i = 0; i < EEngine::kMaxObjects; ++i) {
            EWorldObject* o = Engine.Slot(i);
            if (!o->m_bActive || o->m_iType != OBJ_MESH) continue;
            PathGenerationParams p;
            Engine.GetPathGenerationParams(o, &p);
            if (!p.m_bEnabled) continue;
            D3DXVECTOR3 pos{0, 0, 0};
            Engine.GetObjectPosition(o, &pos);
            PathMgr::Generate(pos, p, o);
            // Only after Generate, which is still handed the marker object.
            Engine.DeleteObject(o);
        }
        PathMgr::Save();
    }
    // Runs in both cases. When the graph came from the file the loop above never ran, so the
    // markers are still in the world and are found here by name.
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = Engine.Slot(i);
        if (o->m_bActive && o->m_iType == OBJ_MESH && ContainsNoCase(o->m_szName, "generator_sciezek"))
            Engine.DeleteObject(o);
    }
}

void CMainGame::StartMusic(const char* name) {
    HubServices& hub = Hub();
    // The old name goes first, so a caller must not pass m_szMusicName itself: it would arrive
    // empty.
    m_szMusicName[0] = 0;
    hub.StopMusic();
    hub.DeleteMusic();
    // WAVE music plays as an ordinary looping sound and is stopped through its handle, apart from
    // the music player stopped above.
    if (m_iLoopingMusic) {
        hub.StopSound(m_iLoopingMusic);
        m_iLoopingMusic = 0;
    }
    hub.SetMusicVolume(g_Settings.MusicVolume);
    hub.SetMasterVolume(g_Settings.SoundVolume);

    if (!name || !name[0]) return;
    {
        char line[300];
        std::snprintf(line, sizeof line, "Starting music %s", name);
        WriteTech(line);
    }
    // The old music has already stopped here, and the stored name stays empty.
    if (std::strlen(name) < 4) return;

    StrCopy(m_szMusicName, name);
    if (EndsInWav(m_szMusicName)) {
        // With music switched off no sound is created, but the name is kept and still goes into a
        // save. The other branch starts its track and pauses it.
        if (g_Settings.MusicOn) {
            m_iLoopingMusic = hub.CreateSound(m_szMusicName);
            if (m_iLoopingMusic) hub.PlaySound(m_iLoopingMusic, true);
        }
    } else {
        hub.PlayMusic(m_szMusicName, true);
        hub.SetMusicVolume(g_Settings.MusicVolume);
        if (!g_Settings.MusicOn) hub.PauseMusic();
    }
    WriteTech("Music working");
}

void CMainGame::CacheFiles() {
    Engine.CacheFile("prefabs\\special\\luska.x", 4);
    Engine.CacheFile("prefabs\\bronie\\panzerfaust_granat.x", 4);

    static const char* const kTextures[] = {
        "spr_krew3_05.tga",      "spr_smuga.tga",         "spr_strzal0.tga",       "spr_strzal1.tga",
        "spr_strzal2.tga",       "spr_bryzg_maly0.tga",   "spr_bryzg_maly1.tga",   "spr_bryzg_maly2.tga",
        "spr_krew_podloga1.tga", "spr_krew_podloga2.tga", "spr_krew_podloga3.tga", "spr_krew_podloga4.tga",
    };
    for (const char* t : kTextures) Engine.CacheFile(t, 1);
    // Asks for spr_krew1.tga up to spr_krew11.tga.
    for (int i = 1; i <= 11; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "spr_krew%d.tga", i);
        Engine.CacheFile(name, 1);
    }

    // Everything after this line is cached for the village world only.
    if (!WorldIs(kWorldVillage)) return;
    static const char* const kSounds[] = {
        "music\\w1\\na ratunek.wav", "music\\w1\\motory.wav",     "music\\w1\\mg34.wav",
        "music\\w1\\cmentarz.wav",   "sounds\\weapons\\raca.wav",
    };
    for (const char* s : kSounds) Engine.CacheFile(s, 16);
    Engine.CacheFile("spr_rakietnica01.tga", 1);
    Engine.CacheFile("spr_halo_rakietnicy.tga", 1);
    Engine.CacheFile("models\\postacie\\kierowca\\kierowca.x", 32);
    Engine.CacheFile("models\\postacie\\topielec\\topielec.x", 32);
}

void CMainGame::DeleteSelfDeleteObjects() {
    // Bounded by the table: an object that would not go cannot stall the frame.
    for (int guard = 0; guard < EEngine::kMaxObjects; ++guard) {
        EWorldObject* o = Engine.FindObjectByName("self_delete");
        if (!o) return;
        Engine.DeleteObject(o);
        // An object that is still active would be found again by the same search, so the loop
        // gives up.
        if (o->m_bActive) return;
    }
}

void CMainGame::OnExplosion(const D3DXVECTOR3& position, float strength) {
    m_Player.OnExplosion(position, strength);
    postacmgr::OnExplosion(position, strength);
}

void CMainGame::SpawnCharacter(const char* description, const D3DXVECTOR3& position, const Orientation& orientation,
                               const char* phase, const char* name) {
    postacmgr::AddPostac(description, position, orientation);
    strpostac* c = postacmgr::m_pLastAdded;
    // No character was added, so there is nothing to name or turn.
    if (!c) return;
    Console::Print("");
    // A null or empty name leaves the one the new character already has.
    if (name && name[0]) {
        StrCopy(c->name, name);
        WriteTech(c->name);
    }
    postacmgr::FirstUpdate(c);
    FaceCharacter(c, orientation);
    postacmgr::SetFaza(c, phase);
    // Repeated so that the requested facing holds after the phase change too; the first call makes
    // it hold while SetFaza runs.
    FaceCharacter(c, orientation);
}

void CMainGame::UpdateRandomExplosions() {
    m_fExplosionCountdown -= m_fFrameTime;
    if (m_fExplosionCountdown > 0) return;
    // Set before the ground is looked for, so an attempt that finds none also waits a full
    // interval. The wait is 2 plus a random part.
    m_fExplosionCountdown = 2.0f + RandomFloat(8.0f);

    D3DXVECTOR3 camPos{0, 0, 0}, camDir{0, 0, 1};
    Hub().GetCameraPosition(&camPos);
    Hub().GetCameraDirection(&camDir);
    Orientation o;
    o.FromDirection(camDir.x, camDir.y, camDir.z);
    const float a = RandomFloat(1.2566371f);
    const float b = RandomFloat(1.2566371f);
    // The difference of two draws from the same range is centred on zero, so the spot falls left
    // or right of the view alike: 1.0 and 0.4 turn by 0.6, the reverse by -0.6.
    o.Rotate(D3DXVECTOR3(0.0f, 1.0f, 0.0f), a - b);
    D3DXVECTOR3 dir = *o.GetForward();
    float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len == 0.0f) len = 1.0f;
    dir = D3DXVECTOR3(dir.x / len, dir.y / len, dir.z / len);

    const D3DXVECTOR3 p = camPos + dir * 3048.0f;
    // Probes straight down through the chosen spot, from 1024 above to 1024 below. For a level
    // view from height 100 that is 1124 to -924. Without a hit there is no explosion this time.
    const D3DXVECTOR3 from(p.x, p.y + 1024.0f, p.z);
    const D3DXVECTOR3 to(p.x, p.y - 1024.0f, p.z);
    D3DXVECTOR3 hit{0, 0, 0};
    if (!Hub().IntersectShootable(from, to, m_Player.m_pBodyObject, &hit)) return;

    EffectDesc e;
    e.Reset();
    e.kind = EFFECT_EXPLOSION_SMALL;
    e.lifetime = 1.0f;
    e.position = hit;
    // The blast is for show: it carries no damage, and this method does not call OnExplosion for
    // the player or the characters.
    e.damageFactor = 0.0f;  // strength 0
    e.damage = 0;
    weapmgr::AddEffect(&e);
}
