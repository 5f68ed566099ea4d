#pragma once
// Recording stand-ins for every manager the game hub drives: the hub's
// sources are built into the test with these in place of the managers'
// own files, so each call the hub makes lands in one log, in order.
#include <set>
#include <string>
#include <vector>

#include "ai/postacmgr.h"
#include "core/engine/EngineServices.h"
#include "core/engine/GameServices.h"
#include "game/Gameai.h"
#include "game/HubServices.h"
#include "tests/support/SeamDoubles.h"
#include "world/sky/lensflare.h"

namespace hubtest {

using Log = std::vector<std::string>;

extern Log g_log;
// Game variables that Gameai::IsSet reports as set.
extern std::set<std::string> g_setVars;
// The level block Gameai::SelectLevel chooses (null: the world has none).
extern strai* g_level;
// What the navigation graph and the characters manager answer.
extern bool g_hasPathFile;
extern bool g_knownDescription;
// A manager that made nothing leaves its last-added pointer as it was (as a
// list whose head is the newest character does) instead of clearing it.
extern bool g_addKeepsLast;
// What a new character gets: its description, engine object and hat; what
// the sight test answers.
extern strpostacdsc g_description;
extern EWorldObject* g_characterObject;
extern EWorldObject* g_characterHat;
extern bool g_seesPlayer;

inline void Record(const std::string& entry) { g_log.push_back(entry); }

class RecordingHub : public HubServices {

public:
    void SetDefaultConfig() override { Record("CmdMgr.SetDefaultConfig"); }
    void LoadCfg() override { Record("CmdMgr.LoadCfg"); }
    void SetListenerPosition(const D3DXVECTOR3& p) override {
        Record("SoundMgr.SetListenerPosition " + std::to_string(static_cast<long long>(p.y)));
    }
    void StopMusic() override { Record("SoundMgr.StopMusic"); }
    void DeleteMusic() override { Record("SoundMgr.DeleteMusic"); }
    void PlayMusic(const char* f, bool repeat) override {
        Record(std::string("SoundMgr.PlayMusic ") + f + (repeat ? " repeat" : ""));
    }
    void PauseMusic() override { Record("SoundMgr.PauseMusic"); }
    void SetMusicVolume(float) override { Record("SoundMgr.SetMusicVolume"); }
    void SetMasterVolume(float) override { Record("SoundMgr.SetMasterVolume"); }
    int32_t CreateSound(const char* f) override {
        Record(std::string("SoundMgr.CreateSound ") + f);
        return 7;
    }
    void PlaySound(int32_t h, bool loop) override {
        Record("SoundMgr.PlaySound " + std::to_string(h) + (loop ? " loop" : ""));
    }
    void StopSound(int32_t h) override { Record("SoundMgr.StopSound " + std::to_string(h)); }
    void CameraUpdate() override { Record("Camera.Update"); }
    void GetCameraPosition(D3DXVECTOR3* out) override { *out = D3DXVECTOR3(1, 2, 3); }
    void GetCameraDirection(D3DXVECTOR3* out) override { *out = D3DXVECTOR3(0, 0, 1); }
    void SetMouseSmoothing(float) override { Record("MouseFilter.SetSmoothing"); }
    void DrawText(const char* t, float, float, uint32_t, int, float) override {
        Record(std::string("EFont.DrawText ") + t);
    }
    void DrawMemCounters() override { Record("MemTracker.DrawCounters"); }
    int AvailableTextureMemMB() override { return 20; }
    bool IntersectShootable(const D3DXVECTOR3&, const D3DXVECTOR3& to, EWorldObject*, D3DXVECTOR3* hit) override {
        Record("Intersect");
        if (!m_hits) return false;
        *hit = to;
        return true;
    }
    bool m_hits = true;
};

class RecordingLifecycle : public testsupport::InertLifecycleServices {
public:
    bool LoadWorld(const char* name) override {
        Record(std::string("WorldMgr.LoadWorld ") + name);
        return m_loads;
    }
    void AdvanceLoading(int steps) override { Record("Console.AdvanceLoading " + std::to_string(steps)); }
    // Each stage shows whether the lens flare has been let run by then.
    void DrawLoadingScreen(int stage) override {
        Record("Console.DrawLoadingScreen " + std::to_string(stage) + (lensflare.m_bEnabled ? " (flare on)" : ""));
    }
    void EndLoadingBlock() override { Record("Console.EndLoadingBlock"); }
    void CacheMeshActionParams(EWorldObject*) override { Record("EMesh.CacheActionParams"); }
    bool m_loads = true;
};

class RecordingEngineServices : public testsupport::InertEngineServices {
public:
    bool HasFocus() override { return m_focus; }
    bool IsConsoleOpen() override { return false; }
    bool IsActionDown(int action) override { return action >= 0 && action < 64 && m_keys[action]; }
    void SaveKeyConfig() override { Record("CmdMgr.SaveCfg"); }
    void OpenConsole() override { Record("Console.Open"); }
    bool m_focus = true;
    bool m_keys[64] = {};
};

}  // namespace hubtest
