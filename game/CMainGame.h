#pragma once
// The game hub: the one object through which the engine reaches the game.
// It owns no game logic beyond fixed orders: which manager is set up, torn
// down, updated and drawn, in which order and under which gate; and a few
// services other code calls through `MainGame` (start-of-level events counted
// in frames, music, file caching, path-graph trigger, explosion fan-out,
// character spawning, random distant explosions).
#include <cstdint>
#include <cstdio>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "player/Player.h"

class CMainGame {
public:
    static constexpr int kMusicNameSize = 256;

    CMainGame();
    virtual ~CMainGame();
    CMainGame(const CMainGame&) = delete;
    CMainGame& operator=(const CMainGame&) = delete;

    void Init();
    void OnEngineInit();
    void OnBeforeLoadWorld();
    void OnEnterWorld();
    void OnExitWorld();
    void Update();
    void ProcessInput();
    void Render();
    void Release();
    void OnKeyDown(int key);
    void OnKeyUp(int key);

    // The hub's save block: the music name. Load restarts that music.
    bool SaveGame(FILE* f);
    bool LoadGame(FILE* f);

    // --- services (CMainGameEvents.cpp) --------------------------------------
    void UpdateTimedEvents();
    void GeneratePaths();
    // Stops the current music and starts the named one; null or "" only stops it.
    void StartMusic(const char* name);
    void CacheFiles();
    void DeleteSelfDeleteObjects();
    void OnExplosion(const D3DXVECTOR3& position, float strength);
    void SpawnCharacter(const char* description, const D3DXVECTOR3& position, const Orientation& orientation,
                        const char* phase, const char* name);
    void UpdateRandomExplosions();

    // --- fields, in order ----------------------------------------------------------
    char m_szMusicName[kMusicNameSize] = {};
    uint8_t m_bStarted = 0;
    uint8_t m_bCharactersReady = 0;
    float m_fExplosionCountdown = 0;
    int32_t m_iLoopingMusic = 0;        // sound handle of WAVE music, 0 = none
    float m_fFrameTime = 0;
    Player m_Player;
    uint8_t m_bRaiseLatch = 0;
    uint8_t m_bLowerLatch = 0;
    uint32_t m_dwFrames = 0;            // frames since world entry
    uint8_t m_bWeaponsGiven = 0;        // the console command "gimme" was used
    int32_t m_iTextureMemoryMB = 0;     // the device's available texture memory at frame 150 (MiB)
};

// The one hub.
extern CMainGame MainGame;
