#pragma once
// The cutscene scripts and their player: the interface the hub and the
// engine use. One global module with static operations.

struct strscene;
struct strphase;

class CutsceneMgr {
public:
    static void Init();          // reads the cutscene scripts
    static void Release();       // frees them
    static void OnEnterWorld();
    static void OnExitWorld();
    // Null does nothing; otherwise ends any running scene and starts this one.
    static void Start(const char* scene);
    static void Update();
    static void Render();
    // A scene is playing: it has a current scene and a current phase.
    static bool IsPlaying() { return m_pScene && m_pPhase; }

    static inline strscene* m_pScene = nullptr;
    static inline strphase* m_pPhase = nullptr;
};
