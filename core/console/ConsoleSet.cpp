// The console-variable dispatcher, settings files and the values stored when
// the console opens.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <type_traits>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/math/Orientation.h"
#include "platform/fs/FileSystem.h"

namespace {

// Numbers in settings files and console lines are read the way the C run-time
// reads them in the "C" locale whatever the user's locale: leading blanks
// skipped, the number taken as far as it goes, trailing garbage ignored, no
// number at all = 0.
locale_t CLocale() {
    // Created on first use and kept for the whole run, so the parsers below can share it without
    // ever freeing it.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Reads base 10 and saturates instead of wrapping: "12abc" gives 12, "3.9" gives 3, "0x10" gives
// 0, and "99999999999" gives INT_MAX. Null counts as 0.
int TextToInt(const char* text) {
    if (!text) return 0;
    long long v = strtoll_l(text, nullptr, 10, CLocale());
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// "nan" is no number (0); infinities and values beyond the float range become
// the largest float, so no setting ever holds a value that poisons the
// arithmetic that reads it.
float TextToFloat(const char* text) {
    if (!text) return 0.0f;
    // Parsed as a double so that a value too large for a float is still seen as such: "1e50" is
    // finite here and becomes FLT_MAX below, and "1e999" overflows to infinity and ends up the
    // same.
    double d = strtod_l(text, nullptr, CLocale());
    // Has to be tested by itself, because NaN fails both range comparisons and would pass through
    // to the cast.
    if (std::isnan(d)) return 0.0f;
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

// Orientation getters hand back the stored axis; accept a pointer or a value.
template <class T>
const auto& Deref(const T& v) {
    if constexpr (std::is_pointer_v<T>) {
        return *v;
    } else {
        return v;
    }
}

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// Builds the direction from both angles in the variable list, not from the value just set, so
// changing one angle keeps the other. It therefore relies on Set storing the new value before the
// row's action runs.
void SkyDirection(const char* rotationName, const char* pitchName,
                  const std::function<void(float, float, float)>& apply) {
    float rotation = 0.0f;
    float pitch = 0.0f;
    Console::GetVar(rotationName, rotation);
    Console::GetVar(pitchName, pitch);
    Orientation o;
    // The variables hold degrees and the call takes radians: a rotation of 90 becomes about
    // 1.5708. Roll stays 0, as a direction has no use for it.
    o.FromYawPitchRoll(rotation * kDegToRad, pitch * kDegToRad, 0.0f);
    const auto& f = Deref(o.GetForward());
    if (apply) apply(f.x, f.y, f.z);
}

// Calling an empty std::function throws std::bad_function_call, so the numeric camera and light
// rows go through this check and an unwired owner simply misses the value.
void Call(const std::function<void(float)>& hook, float v) {
    if (hook) hook(v);
}

// --- the rows of the dispatcher -------------------------------------------------

// RunWorld and OverlayLines are done by the dispatcher itself: the first can
// end the chain, the second is the console's own field.
enum class Kind { Switch, Int, Float, Action, RunWorld, OverlayLines };

using Action = void (*)(const char* value, float f, int i, int fromConfig);

// One console name and what it does. The kind tells Set which of the pointers to use, and the
// others stay null; a kind paired with the wrong pointer would make Set go through a null one.
struct Row {
    const char* name;
    Kind kind;
    unsigned char GlobalSettings::*sw;
    int GlobalSettings::*in;
    float GlobalSettings::*fl;
    Action action;
};

// These four builders set the kind and its matching pointer together, so a row made with them
// cannot mix the two up. The two rows that need neither are written out in full.
constexpr Row Sw(const char* n, unsigned char GlobalSettings::*m) { return {n, Kind::Switch, m, nullptr, nullptr, nullptr}; }
constexpr Row In(const char* n, int GlobalSettings::*m) { return {n, Kind::Int, nullptr, m, nullptr, nullptr}; }
constexpr Row Fl(const char* n, float GlobalSettings::*m) { return {n, Kind::Float, nullptr, nullptr, m, nullptr}; }
constexpr Row Do(const char* n, Action a) { return {n, Kind::Action, nullptr, nullptr, nullptr, a}; }

using GS = GlobalSettings;

// In the order the dispatcher tests them.
const Row kRows[] = {
    Sw("PL-ON", &GS::PL_ON),
    In("screenwidth", &GS::screenwidth),
    In("screenheight", &GS::screenheight),
    Do("bitdepth", [](const char*, float, int i, int) { g_Settings.bitdepth = (i == 32) ? 32 : 16; }),
    {"runworld", Kind::RunWorld, nullptr, nullptr, nullptr, nullptr},
    Sw("loadmodels", &GS::loadmodels),
    Sw("DrawModels", &GS::DrawModels),
    Sw("UpdateModels", &GS::UpdateModels),
    Sw("UpdatePlayer", &GS::UpdatePlayer),
    Sw("UpdateAI", &GS::UpdateAI),
    Sw("UpdateWeapMgr", &GS::UpdateWeapMgr),
    Sw("UpdateItemMgr", &GS::UpdateItemMgr),
    Sw("UpdateLensFlare", &GS::UpdateLensFlare),
    Sw("UpdateLA", &GS::UpdateLA),
    Sw("UpdateLights", &GS::UpdateLights),
    Sw("drawfps", &GS::drawfps),
    Sw("drawsnow", &GS::drawsnow),
    Sw("SnowPhysics", &GS::SnowPhysics),
    In("SnowNumFlakes", &GS::SnowNumFlakes),
    Sw("drawsky", &GS::drawsky),
    Sw("invisible", &GS::invisible),
    Sw("drawshadowmesh", &GS::drawshadowmesh),
    Sw("raportsubsets", &GS::raportsubsets),
    Sw("raporttextures", &GS::raporttextures),
    Sw("sound", &GS::sound),
    Sw("DrawStencilShadows", &GS::DrawStencilShadows),
    Sw("DrawDepthShadows", &GS::DrawDepthShadows),
    Sw("drawlightrays", &GS::drawlightrays),
    Sw("drawgrass", &GS::drawgrass),
    Sw("detailedgrass", &GS::detailedgrass),
    Sw("draweffects", &GS::draweffects),
    Sw("lightsemitsmoke", &GS::lightsemitsmoke),
    {"numconsolelines", Kind::OverlayLines, nullptr, nullptr, nullptr, nullptr},
    Sw("consolelog", &GS::consolelog),
    Sw("eraselog", &GS::eraselog),
    Sw("extractusedtextures", &GS::extractusedtextures),
    In("grasswidth", &GS::grasswidth),
    Fl("meshtospritecoef", &GS::meshtospritecoef),
    Fl("shadowdistcoef", &GS::shadowdistcoef),
    Sw("qualitytextures", &GS::qualitytextures),
    Sw("raporttechs", &GS::raporttechs),
    Do("numlights", [](const char*, float, int i, int) {
        // Keeps the count within 2 to 7: 0 becomes 2 and 12 becomes 7. The variable list still
        // holds the number as typed until the console is next opened, when the clamped setting is
        // written over it.
        g_Settings.numlights = i < 2 ? 2 : (i > 7 ? 7 : i);
        // Runs after the setting is stored, so a recalculation that reads the setting finds the
        // new count.
        if (g_ConsoleHooks.RecalculateAllMeshLights) g_ConsoleHooks.RecalculateAllMeshLights();
    }),
    Sw("ForceSmallerTextures", &GS::ForceSmallerTextures),
    Do("farz", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFarZ, f); }),
    Do("fogfar", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFogFar, f); }),
    Do("fognear", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFogNear, f); }),
    Do("fogr", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFogR, f); }),
    Do("fogg", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFogG, f); }),
    Do("fogb", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetFogB, f); }),
    Do("ambientr", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetAmbientR, f); }),
    Do("ambientg", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetAmbientG, f); }),
    Do("ambientb", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetAmbientB, f); }),
    Do("skylightr", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetSkyLightR, f); }),
    Do("skylightg", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetSkyLightG, f); }),
    Do("skylightb", [](const char*, float f, int, int) { Call(g_ConsoleHooks.SetSkyLightB, f); }),
    Do("SkyLightRotation", [](const char*, float, int, int) { Console::UpdateSkyLightDirection(); }),
    Do("SkyLightPitch", [](const char*, float, int, int) { Console::UpdateSkyLightDirection(); }),
    Do("SkyShadowsRotation", [](const char*, float, int, int) { Console::UpdateSkyShadowsDirection(); }),
    Do("SkyShadowsPitch", [](const char*, float, int, int) { Console::UpdateSkyShadowsDirection(); }),
    Sw("Dither", &GS::Dither),
    Sw("PlayerBreathe", &GS::PlayerBreathe),
    Fl("ProjectedShadowDist", &GS::ProjectedShadowDist),
    Sw("DrawSnowClouds", &GS::DrawSnowClouds),
    Fl("MeshUpdateCoef", &GS::MeshUpdateCoef),
    Sw("DrawSprites", &GS::DrawSprites),
    Sw("DrawScreenFilter", &GS::DrawScreenFilter),
    Fl("MeshMaterialAmbient", &GS::MeshMaterialAmbient),
    Fl("MeshMaterialDiffuse", &GS::MeshMaterialDiffuse),
    Sw("StartMenu", &GS::StartMenu),
    Fl("NoClipSpeed", &GS::NoClipSpeed),
    Sw("DrawCameraCoordinates", &GS::DrawCameraCoordinates),
    Sw("DrawTreeShadows", &GS::DrawTreeShadows),
    Sw("DrawTransparent", &GS::DrawTransparent),
    Sw("DrawTranslucent", &GS::DrawTranslucent),
    Sw("DrawCompass", &GS::DrawCompass),
    Do("cutscene", [](const char* v, float, int, int) {
        if (g_ConsoleHooks.StartCutscene) g_ConsoleHooks.StartCutscene(v);
    }),
    Do("gimme", [](const char* v, float, int, int) {
        // An unwired session hook counts as single player, so the command goes on. The test comes
        // before both calls below, so a refused cheat neither gives an item nor marks the game.
        if (g_ConsoleHooks.IsMultiplayerSession && g_ConsoleHooks.IsMultiplayerSession()) {
            Console::Print("This server forbids cheating!");
            return;
        }
        if (g_ConsoleHooks.GiveWeapon) g_ConsoleHooks.GiveWeapon(v);
        // Not tied to the outcome of GiveWeapon: asking for an item marks the cheat as used, even
        // if the name matches nothing.
        if (g_ConsoleHooks.SetCheatUsed) g_ConsoleHooks.SetCheatUsed();
    }),
    In("Difficulty", &GS::Difficulty),
    Sw("EndPics", &GS::EndPics),
    Sw("UpdateMainGame", &GS::UpdateMainGame),
    Do("Gamma", [](const char*, float f, int, int) { g_Settings.Gamma = f; Call(g_ConsoleHooks.SetGamma, f); }),
    Do("GammaR", [](const char*, float f, int, int) { g_Settings.GammaR = f; Call(g_ConsoleHooks.SetGammaR, f); }),
    Do("GammaG", [](const char*, float f, int, int) { g_Settings.GammaG = f; Call(g_ConsoleHooks.SetGammaG, f); }),
    Do("GammaB", [](const char*, float f, int, int) { g_Settings.GammaB = f; Call(g_ConsoleHooks.SetGammaB, f); }),
    In("Debug", &GS::Debug),
    In("SystemDebug", &GS::SystemDebug),
    Fl("AutoScreenshotTime", &GS::AutoScreenshotTime),
    Sw("EnableAntialiasing", &GS::EnableAntialiasing),
    Sw("TrilinearFiltering", &GS::TrilinearFiltering),
    Sw("DisableLensFlares", &GS::DisableLensFlares),
    Sw("DisableInsects", &GS::DisableInsects),
    Sw("TreesAlwaysFullDetail", &GS::TreesAlwaysFullDetail),
    Do("Say", [](const char* v, float, int, int) {
        if (g_ConsoleHooks.Say) g_ConsoleHooks.Say(v);
    }),
};

// --- the values stored into the list when the console opens ----------------------

struct OpenValue {
    const char* name;
    // The caller passes known as true, and a getter clears it when it has no owner to ask. The
    // returned number then means nothing and must not be shown.
    float (*get)(bool& known);
};

// A lambda without captures converts to the plain function pointer that OpenValue holds. The cast
// lets byte, int and float settings share one table.
#define SETTING(member) [](bool&) { return static_cast<float>(g_Settings.member); }
// Asks the owner for the live value instead of keeping a copy here, and clears known while the
// hook is empty.
#define HOOKED(hook) [](bool& known) {             \
        if (!g_ConsoleHooks.hook) { known = false; return 0.0f; } \
        return g_ConsoleHooks.hook();              \
    }

const OpenValue kOpenValues[] = {
    {"FarZ", HOOKED(GetFarZ)},
    {"FogFar", HOOKED(GetFogFar)},
    {"FogNear", HOOKED(GetFogNear)},
    {"FogR", HOOKED(GetFogR)},
    {"FogG", HOOKED(GetFogG)},
    {"FogB", HOOKED(GetFogB)},
    {"AmbientR", HOOKED(GetAmbientR)},
    {"AmbientG", HOOKED(GetAmbientG)},
    {"AmbientB", HOOKED(GetAmbientB)},
    {"SkyLightR", HOOKED(GetSkyLightR)},
    {"SkyLightG", HOOKED(GetSkyLightG)},
    {"SkyLightB", HOOKED(GetSkyLightB)},
    {"PL-On", SETTING(PL_ON)},
    {"TextureSizeCoef", SETTING(TextureSizeCoef)},
    {"ForceSmallerTextures", SETTING(ForceSmallerTextures)},
    {"DrawModels", SETTING(DrawModels)},
    {"UpdateModels", SETTING(UpdateModels)},
    {"UpdatePlayer", SETTING(UpdatePlayer)},
    {"UpdateAI", SETTING(UpdateAI)},
    {"UpdateWeapMgr", SETTING(UpdateWeapMgr)},
    {"UpdateItemMgr", SETTING(UpdateItemMgr)},
    {"UpdateLensFlare", SETTING(UpdateLensFlare)},
    {"UpdateLA", SETTING(UpdateLA)},
    {"UpdateLights", SETTING(UpdateLights)},
    {"NumLights", SETTING(numlights)},
    {"CorpseDisappearTime", SETTING(CorpseDisappearTime)},
    {"DrawGrass", SETTING(drawgrass)},
    {"DetailedGrass", SETTING(detailedgrass)},
    {"DrawCharacterPaths", SETTING(DrawCharacterPaths)},
    {"DrawPaths", SETTING(DrawPaths)},
    {"WireFrame", SETTING(WireFrame)},
    {"Dither", SETTING(Dither)},
    {"PlayerBreathe", SETTING(PlayerBreathe)},
    {"LightsEmitSmoke", SETTING(lightsemitsmoke)},
    {"ProjectedShadowDist", SETTING(ProjectedShadowDist)},
    {"DrawEffects", SETTING(draweffects)},
    {"DrawDepthShadows", SETTING(DrawDepthShadows)},
    {"DrawStencilShadows", SETTING(DrawStencilShadows)},
    {"DrawSnowClouds", SETTING(DrawSnowClouds)},
    {"MeshUpdateCoef", SETTING(MeshUpdateCoef)},
    {"DrawSprites", SETTING(DrawSprites)},
    {"DrawScreenFilter", SETTING(DrawScreenFilter)},
    {"MeshMaterialAmbient", SETTING(MeshMaterialAmbient)},
    {"MeshMaterialDiffuse", SETTING(MeshMaterialDiffuse)},
    {"StartMenu", SETTING(StartMenu)},
    {"NoClipSpeed", SETTING(NoClipSpeed)},
    {"DrawCameraCoordinates", SETTING(DrawCameraCoordinates)},
    {"DrawTreeShadows", SETTING(DrawTreeShadows)},
    {"DrawSnow", SETTING(drawsnow)},
    {"DrawTransparent", SETTING(DrawTransparent)},
    {"DrawTranslucent", SETTING(DrawTranslucent)},
    {"SnowPhysics", SETTING(SnowPhysics)},
    {"SnowNumFlakes", SETTING(SnowNumFlakes)},
    {"Difficulty", SETTING(Difficulty)},
    {"EndPics", SETTING(EndPics)},
    {"DrawCompass", SETTING(DrawCompass)},
    {"UpdateMainGame", SETTING(UpdateMainGame)},
    {"EnableAntialiasing", SETTING(EnableAntialiasing)},
    {"TrilinearFiltering", SETTING(TrilinearFiltering)},
    {"DisableLensFlares", SETTING(DisableLensFlares)},
    {"DisableInsects", SETTING(DisableInsects)},
    {"TreesAlwaysFullDetail", SETTING(TreesAlwaysFullDetail)},
    {"Gamma", [](bool&) { return g_ConsoleHooks.GetGamma ? g_ConsoleHooks.GetGamma() : g_Settings.Gamma; }},
    {"GammaR", SETTING(GammaR)},
    {"GammaG", SETTING(GammaG)},
    {"GammaB", SETTING(GammaB)},
    {"Debug", SETTING(Debug)},
    {"SystemDebug", SETTING(SystemDebug)},
    {"AutoScreenshotTime", SETTING(AutoScreenshotTime)},
};

#undef SETTING
#undef HOOKED

// Adding or removing a row above means changing kOpenVariableCount too, or the build stops here.
static_assert(sizeof(kOpenValues) / sizeof(kOpenValues[0]) == Console::kOpenVariableCount);

}  // namespace

// --- the dispatcher -----------------------------------------------------------------

void Console::Set(const char* name, const char* value, int fromConfig) {
    // An empty name (a blank line of a settings file) names nothing.
    if (!name || !*name) return;
    // Handled before the null test on the value, so it works as a bare word, and before SetVar, so
    // it never enters the variable list.
    if (CompareNames(name, "DropDebug") == 0) {
        Print("............");
        MemTracker::Dump();
        return;
    }
    if (!value) return;

    // Both readings are made up front because the row decides which one counts: "2.7" is 2.7 for a
    // float row and 2 for an int row.
    const float f = TextToFloat(value);
    const int i = TextToInt(value);
    // Every setting, command or unknown name is stored in the list first.
    SetVar(name, f, fromConfig);

    // The first row that matches ends the search. A name without a row has already been stored by
    // SetVar and has no further effect.
    for (const Row& row : kRows) {
        if (CompareNames(name, row.name) != 0) continue;
        switch (row.kind) {
            // Uses the integer reading, so "-1" and "5" switch on, while "0.5" reads as 0 and
            // switches off, as does a word such as "on".
            case Kind::Switch: g_Settings.*row.sw = (i != 0) ? 1 : 0; break;
            case Kind::Int: g_Settings.*row.in = i; break;
            case Kind::Float: g_Settings.*row.fl = f; break;
            // The action gets the text and both numbers. By now the list holds the new value,
            // which the sky rows depend on.
            case Kind::Action: row.action(value, f, i, fromConfig); break;
            case Kind::RunWorld:
                // A cut path would start another world: refuse what does not fit.
                if (strlen(value) >= sizeof(g_Settings.runworld)) {
                    Print("runworld refused: the world name is longer than 79 characters");
                    // Leaves the earlier world name untouched and wires no pending world, though
                    // SetVar has already stored the name's number.
                    return;
                }
                StrCopy(g_Settings.runworld, value);
                // Typed in the console the world starts after this frame; from
                // "vo.cfg" it is only the start-up world.
                if (!fromConfig && g_ConsoleHooks.SetPendingWorld) g_ConsoleHooks.SetPendingWorld(g_Settings.runworld);
                break;
            case Kind::OverlayLines:
                // Unbounded in the file; more lines than the scroll-back holds cannot be shown.
                Instance().m_overlayLines = i < 0 ? 0 : (i > kMaxOverlayLines ? kMaxOverlayLines : i);
                break;
        }
        return;  // names are distinct: one row at most
    }
}

// --- settings files ------------------------------------------------------------------

void Console::ExecLine(const char* line, int fromConfig) {
    if (!line) return;
    char buf[512];
    // Takes at most 511 characters, which leaves room for the terminator; the rest of a longer
    // line is dropped.
    size_t n = strnlen(line, sizeof(buf) - 1);
    memcpy(buf, line, n);
    buf[n] = '\0';
    // Trailing blanks have to go before the split, because text values such as a world name are
    // used as they stand. "runworld abc  " must yield "abc", not "abc" with two blanks.
    TrimRight(buf);
    std::string name = NthWord(buf, 0);
    std::string value = RestOfLine(buf);
    // Cuts the name to what a variable name can hold with its terminator. Lookup and storage then
    // both see the shortened form.
    if (name.size() > static_cast<size_t>(kVarNameSize - 1)) name.resize(kVarNameSize - 1);
    // The value passed here is never null, so the null test in Set does not stop a line that
    // carries just a name.
    Set(name.c_str(), value.c_str(), fromConfig);
}

// Reads from the current position to the end and leaves the file open; closing it is the caller's
// job, as Exec does.
void Console::ExecStream(FILE* file, int fromConfig) {
    if (!file) return;
    char line[257];
    for (;;) {
        ReadLine(file, line, 256);
        ExecLine(line, fromConfig);  // the line read when the end is reached counts too
        // A read error must end the loop too, since end-of-file might then never be reported.
        if (feof(file) || ferror(file)) break;
    }
}

void Console::Exec(const char* fileName) {
    if (!fileName || !*fileName) return;
    FILE* file = pfs::Open(fileName, "rt");
    if (!file) return;  // a missing file changes nothing, not even the UI scale
    // Matters for runworld: in "vo.cfg" the line just records the start-up world, while the same
    // line in another settings file also asks for that world to start. The name is compared as
    // given, with no folder removed.
    const int fromConfig = CompareNames(fileName, "vo.cfg") == 0 ? 1 : 0;
    ExecStream(file, fromConfig);
    fclose(file);
    // Done after the lines have run because one of them may set screenwidth. A width of 1024 gives
    // 1.0 and 1280 gives 1.25. Set does not do this itself, so a width typed in the console leaves
    // the scale as it was.
    g_Settings.uiScale = static_cast<float>(g_Settings.screenwidth) / 1024.0f;
}

// Shared by the rotation and pitch rows, since either angle changes the whole direction.
void Console::UpdateSkyLightDirection() {
    SkyDirection("SkyLightRotation", "SkyLightPitch", g_ConsoleHooks.SetSkyLightDirection);
}

// Same path as the sky light, but with its own pair of angles and its own hook, so light and
// shadows can point different ways.
void Console::UpdateSkyShadowsDirection() {
    SkyDirection("SkyShadowsRotation", "SkyShadowsPitch", g_ConsoleHooks.SetSkyShadowsDirection);
}

// --- opening --------------------------------------------------------------------------

void Console::Open() {
    Console& c = Instance();
    // Opening twice does nothing, so the keyboard is released once and values typed since the
    // first call are not overwritten.
    if (c.m_open) return;
    c.m_open = 1;
    if (g_ConsoleHooks.ReleaseKeyboard) g_ConsoleHooks.ReleaseKeyboard();
    // Show the current values of the engine settings; the values kept by the
    // camera and the engine are left out while their owners are not wired.
    for (const OpenValue& v : kOpenValues) {
        // Reset for each row; otherwise one unwired hook would hide every value after it.
        bool known = true;
        float value = v.get(known);
        // Goes to SetVar and not to Set, so showing a value does not run its action: listing
        // NumLights must not recalculate the mesh lights, and listing FarZ must not call the
        // camera's setter.
        if (known) SetVar(v.name, value, 0);
    }
}
