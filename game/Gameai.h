#pragma once
// Game variables, the AI-script level blocks and their interpreter: the
// interface the hub, the engine and the other managers use. One global
// module; its operations are static, like the console's.
#include <cstdint>

struct EWorldObject;
struct straction;

// One level block of the AI scripts (the block of the world being played).
struct strai {
    char level[128] = {};                 // world file name
    char loadingScreens[10][128] = {};    // loading pictures of stages 0..9
    uint8_t exIntro = 0;                  // intro page instead of the hints
    char displayName[128] = {};
    char music[128] = {};
    char lensflare[128] = {};             // empty: the default lens-flare file
    char cfg[3][128] = {};                // detail scripts fast, medium, quality
    straction* actions = nullptr;
    char map[128] = {};
    float textX[10] = {};                 // loading-text positions, 1024-wide units
    float textY[10] = {};
    char texts[80][64] = {};              // eight lines for each of the ten stages
    uint8_t noDoorCheck = 0;
    uint8_t pureShooter = 0;
    uint8_t winter = 0;
    uint8_t rain = 0;
    uint8_t randomExplosions = 0;         // `losowe_wybuchy`
    char startCutscene[128] = {};
    strai* newer = nullptr;
    strai* older = nullptr;
};

class Gameai {
public:
    static void Init();
    // Chooses the level block of the world being loaded (null when none).
    static void SelectLevel(const char* worldName);
    static void OnEnterWorld();
    static void OnExitWorld();
    static void Update();

    static bool IsSet(const char* name, EWorldObject** setter);
    static bool CheckVariable(const char* name);
    static void Set(const char* name, EWorldObject* setter);
    static void Unset(const char* name, EWorldObject* unsetter);
    static void RunAction(const char* name);
    static void AddMark(const char* text);
    static void RemoveMark(const char* objectName);

    // The current level block, or null.
    static inline strai* m_pLevel = nullptr;
    // The script pass runs only while it is set.
    static inline uint8_t m_bStarted = 0;
};
