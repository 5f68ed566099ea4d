#pragma once
// The settings block: the values behind the console variables, the key
// configuration options kept in "save\keys.cfg" and the device capabilities
// found when the device is created. One global instance, `g_Settings`, built
// with the defaults below before anything else runs (it is a plain aggregate,
// so it is constant-initialised and safe to read from any static constructor).
//
// Members carry the console variable's own name (the name the dispatcher
// compares, case-insensitively); `PL-ON` is `PL_ON`. Switches are bytes (0 or 1),
// ints are 32-bit, floats 32-bit. Values that live in the camera or the engine
// (far plane, fog, ambient and sky-light colours, the sky directions) are not
// here: the console passes them to their owners (core/ConsoleHooks.h).

struct GlobalSettings {
    // --- video mode (the launcher and "vo.cfg") -----------------------------
    int screenwidth = 640;
    int screenheight = 480;
    int bitdepth = 16;                     // 16 or 32
    float uiScale = 0.625f;                // screenwidth / 1024, set after every settings file

    // --- world names: slot 0 is `runworld`, the world started at start-up ---
    char runworld[80] = "worlds\\dupa.w";
    char otherWorldNames[5][80] = {};      // slots 1 to 5, kept empty

    // --- switches of the managers' per-frame steps --------------------------
    unsigned char UpdateMainGame = 1;
    unsigned char UpdatePlayer = 1;
    unsigned char UpdateAI = 1;
    unsigned char UpdateModels = 1;
    unsigned char UpdateWeapMgr = 1;       // off: no effect is created
    unsigned char UpdateItemMgr = 1;
    unsigned char UpdateLensFlare = 1;
    unsigned char UpdateLA = 1;
    unsigned char UpdateLights = 1;

    // --- drawing switches ---------------------------------------------------
    unsigned char DrawModels = 1;
    unsigned char drawfps = 1;
    unsigned char drawsnow = 1;
    unsigned char SnowPhysics = 1;
    unsigned char drawsky = 1;
    unsigned char drawshadowmesh = 0;
    unsigned char DrawStencilShadows = 1;
    unsigned char DrawDepthShadows = 1;
    unsigned char drawlightrays = 1;
    unsigned char drawgrass = 1;
    unsigned char detailedgrass = 1;
    unsigned char draweffects = 1;
    unsigned char qualitytextures = 0;
    unsigned char Dither = 0;
    unsigned char DrawSnowClouds = 1;
    unsigned char DrawSprites = 1;
    unsigned char DrawScreenFilter = 1;    // stored only
    unsigned char DrawCameraCoordinates = 0;
    unsigned char DrawTreeShadows = 1;
    unsigned char DrawTransparent = 1;
    unsigned char DrawTranslucent = 1;
    unsigned char DrawCompass = 1;
    unsigned char DrawCharacterPaths = 0;  // shown by the console, changed by no row
    unsigned char DrawPaths = 0;           // shown by the console, changed by no row
    unsigned char WireFrame = 0;           // shown by the console, changed by no row

    // --- game and world switches --------------------------------------------
    unsigned char PL_ON = 0;               // `PL-ON`: the player's light
    unsigned char loadmodels = 1;
    unsigned char invisible = 0;
    unsigned char sound = 1;               // also the sound switch of "save\keys.cfg"
    unsigned char lightsemitsmoke = 0;     // stored only
    unsigned char PlayerBreathe = 0;
    unsigned char StartMenu = 0;
    unsigned char EndPics = 1;             // stored only

    // --- logs ---------------------------------------------------------------
    unsigned char raportsubsets = 0;       // "!subsets.txt"
    unsigned char raporttextures = 0;      // "!textures.txt"
    unsigned char raporttechs = 0;         // trace lines go to "!techs.txt"
    unsigned char consolelog = 1;          // console lines go to "!console.txt"
    unsigned char eraselog = 1;            // "!console.txt" deleted at start-up
    unsigned char extractusedtextures = 0; // loaded textures copied to "!textures\"

    // --- the launcher's six options -----------------------------------------
    unsigned char ForceSmallerTextures = 0;
    unsigned char EnableAntialiasing = 0;
    unsigned char TrilinearFiltering = 0;
    unsigned char DisableLensFlares = 0;
    unsigned char DisableInsects = 0;
    unsigned char TreesAlwaysFullDetail = 0;

    // --- numbers ------------------------------------------------------------
    int SnowNumFlakes = 240;
    int grasswidth = 96;                   // the grass code clamps it to 8..128
    int numlights = 3;                     // 2..7 lights per mesh
    int Difficulty = 0;                    // 0..3
    int Debug = 0;
    int SystemDebug = 0;                   // the memory-tag tracker
    int TextureSizeCoef = 2;               // texture size divisor, shown by the console only
    float meshtospritecoef = 1.0f;
    float shadowdistcoef = 1.0f;
    float ProjectedShadowDist = 2048.0f;
    float MeshUpdateCoef = 1.0f;
    float MeshMaterialAmbient = 1.0f;
    float MeshMaterialDiffuse = 1.0f;
    float NoClipSpeed = 2048.0f;
    float AutoScreenshotTime = 0.0f;       // seconds, 0 = off
    float CorpseDisappearTime = 90.0f;     // seconds, shown by the console only
    float Gamma = 1.0f;                    // last value given to the camera
    float GammaR = 1.0f;
    float GammaG = 1.0f;
    float GammaB = 1.0f;

    // --- values owned by the game side --------------------------------------
    float PlayerHealth = 100.0f;
    float PlayerMaxHealth = 100.0f;
    float PlayerArmour = 10.0f;
    float PlayerMaxArmour = 10.0f;
    unsigned char GameRunning = 1;         // cleared while the menu is open
    int DetailLevel = 2;                   // 0 fast .. 2 quality; saved in "save\keys.cfg"

    // --- key configuration options ("save\keys.cfg" after the bindings) -----
    unsigned char MouseInverted = 0;
    float MouseSensitivity = 0.5f;
    float MouseSmoothing = 0.2f;
    unsigned char MusicOn = 1;
    unsigned char OptionsSwitch5 = 1;      // the options page's fifth switch; only the menu reads it
    float MusicVolume = 1.0f;
    float SoundVolume = 1.0f;              // the sound manager's master volume
    // (the gamma of the file is `Gamma` above; the detail level is `DetailLevel`)

    // --- device capabilities, filled when the device is created -------------
    unsigned char g_bHasStencil = 0;
    unsigned char g_bHasShadowDepthFormat = 0;
    unsigned int g_ShadowDepthFormat = 0;  // a device format code, 0 = none
    unsigned char g_bHasBumpEnvMap = 0;
    unsigned char g_bHasPixelShader1 = 0;
    unsigned char g_bMultisample4 = 0;
    int g_iMaxActiveLights = 8;
    int g_iMaxTextureWidth = 2048;
    int g_iMaxTextureHeight = 2048;
    int g_iMaxTextureSize = 2048;
    int g_iMaxTextureBlendStages = 2;
    int g_iMaxVertexBlendMatrices = 0;
    int g_iTextureMemoryMB = 0;
    int g_iTextureDivisor = 1;             // 2 while ForceSmallerTextures is set
};

extern GlobalSettings g_Settings;
