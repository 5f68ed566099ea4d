// Console variables: the dispatcher's rows and side effects, and settings
// files ("vo.cfg" and files run by `exec`).
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "tests/core/ConsoleFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Feeds names and values to Console::Set, and whole files to Console::Exec, then checks what
// arrived in g_Settings, in the console's variable list and in g_ConsoleHooks. Three tests sweep
// the kSettings table, reaching the fields through member pointers with Get and Put; the others
// use hand-written cases. The state under test is global, so the tests rely on the base fixture
// restoring defaults before the body runs. The fixture does not cover the process locale, which
// the locale test has to put back itself.
class ConsoleSetTest : public ConsoleFixture {
protected:
    ConsoleSetTest() : ConsoleFixture("consoleset") {}
    static float Var(const char* name) {
        // GetVar's result is dropped here, so the odd start value makes a lookup that wrote
        // nothing fail the comparison; no test expects -12345.
        float v = -12345.0f;
        Console::GetVar(name, v);
        return v;
    }
};

// Every setting with its default, the dispatcher row that changes it and the
// name it is shown under when the console opens (null: not shown; no row:
// shown only).
using Field = std::variant<unsigned char GlobalSettings::*, int GlobalSettings::*, float GlobalSettings::*>;
struct SettingCase {
    const char* name;
    // The alternative held also decides how the setting is tested: IsSwitch looks only at the
    // member's type.
    Field field;
    // Compared with exact equality, which works because the defaults in the table are small whole
    // numbers that a float holds exactly.
    float initial;
    // May differ from the row name in case, as with "drawsnow" and "DrawSnow".
    const char* openName;
    // Defaults to true so that only the shown-only entries at the end of the table have to spell
    // it out.
    bool hasRow = true;
};
using GS = GlobalSettings;
// The position in the table matters: two tests derive a distinct value from the index. The opening
// test stores 3 + i even in byte fields, so an entry at index 253 or later would no longer fit if
// it were a byte.
const SettingCase kSettings[] = {
    {"PL-ON", &GS::PL_ON, 0, "PL-On"},
    {"screenwidth", &GS::screenwidth, 640, nullptr},
    {"screenheight", &GS::screenheight, 480, nullptr},
    {"bitdepth", &GS::bitdepth, 16, nullptr},
    {"loadmodels", &GS::loadmodels, 1, nullptr},
    {"DrawModels", &GS::DrawModels, 1, "DrawModels"},
    {"UpdateModels", &GS::UpdateModels, 1, "UpdateModels"},
    {"UpdatePlayer", &GS::UpdatePlayer, 1, "UpdatePlayer"},
    {"UpdateAI", &GS::UpdateAI, 1, "UpdateAI"},
    {"UpdateWeapMgr", &GS::UpdateWeapMgr, 1, "UpdateWeapMgr"},
    {"UpdateItemMgr", &GS::UpdateItemMgr, 1, "UpdateItemMgr"},
    {"UpdateLensFlare", &GS::UpdateLensFlare, 1, "UpdateLensFlare"},
    {"UpdateLA", &GS::UpdateLA, 1, "UpdateLA"},
    {"UpdateLights", &GS::UpdateLights, 1, "UpdateLights"},
    {"drawfps", &GS::drawfps, 1, nullptr},
    {"drawsnow", &GS::drawsnow, 1, "DrawSnow"},
    {"SnowPhysics", &GS::SnowPhysics, 1, "SnowPhysics"},
    {"SnowNumFlakes", &GS::SnowNumFlakes, 240, "SnowNumFlakes"},
    {"drawsky", &GS::drawsky, 1, nullptr},
    {"invisible", &GS::invisible, 0, nullptr},
    {"drawshadowmesh", &GS::drawshadowmesh, 0, nullptr},
    {"raportsubsets", &GS::raportsubsets, 0, nullptr},
    {"raporttextures", &GS::raporttextures, 0, nullptr},
    {"sound", &GS::sound, 1, nullptr},
    {"DrawStencilShadows", &GS::DrawStencilShadows, 1, "DrawStencilShadows"},
    {"DrawDepthShadows", &GS::DrawDepthShadows, 1, "DrawDepthShadows"},
    {"drawlightrays", &GS::drawlightrays, 1, nullptr},
    {"drawgrass", &GS::drawgrass, 1, "DrawGrass"},
    {"detailedgrass", &GS::detailedgrass, 1, "DetailedGrass"},
    {"draweffects", &GS::draweffects, 1, "DrawEffects"},
    {"lightsemitsmoke", &GS::lightsemitsmoke, 0, "LightsEmitSmoke"},
    {"consolelog", &GS::consolelog, 1, nullptr},
    {"eraselog", &GS::eraselog, 1, nullptr},
    {"extractusedtextures", &GS::extractusedtextures, 0, nullptr},
    {"grasswidth", &GS::grasswidth, 96, nullptr},
    {"meshtospritecoef", &GS::meshtospritecoef, 1, nullptr},
    {"shadowdistcoef", &GS::shadowdistcoef, 1, nullptr},
    {"qualitytextures", &GS::qualitytextures, 0, nullptr},
    {"raporttechs", &GS::raporttechs, 0, nullptr},
    {"numlights", &GS::numlights, 3, "NumLights"},
    {"ForceSmallerTextures", &GS::ForceSmallerTextures, 0, "ForceSmallerTextures"},
    {"Dither", &GS::Dither, 0, "Dither"},
    {"PlayerBreathe", &GS::PlayerBreathe, 0, "PlayerBreathe"},
    {"ProjectedShadowDist", &GS::ProjectedShadowDist, 2048, "ProjectedShadowDist"},
    {"DrawSnowClouds", &GS::DrawSnowClouds, 1, "DrawSnowClouds"},
    {"MeshUpdateCoef", &GS::MeshUpdateCoef, 1, "MeshUpdateCoef"},
    {"DrawSprites", &GS::DrawSprites, 1, "DrawSprites"},
    {"DrawScreenFilter", &GS::DrawScreenFilter, 1, "DrawScreenFilter"},
    {"MeshMaterialAmbient", &GS::MeshMaterialAmbient, 1, "MeshMaterialAmbient"},
    {"MeshMaterialDiffuse", &GS::MeshMaterialDiffuse, 1, "MeshMaterialDiffuse"},
    {"StartMenu", &GS::StartMenu, 0, "StartMenu"},
    {"NoClipSpeed", &GS::NoClipSpeed, 2048, "NoClipSpeed"},
    {"DrawCameraCoordinates", &GS::DrawCameraCoordinates, 0, "DrawCameraCoordinates"},
    {"DrawTreeShadows", &GS::DrawTreeShadows, 1, "DrawTreeShadows"},
    {"DrawTransparent", &GS::DrawTransparent, 1, "DrawTransparent"},
    {"DrawTranslucent", &GS::DrawTranslucent, 1, "DrawTranslucent"},
    {"DrawCompass", &GS::DrawCompass, 1, "DrawCompass"},
    {"Difficulty", &GS::Difficulty, 0, "Difficulty"},
    {"EndPics", &GS::EndPics, 1, "EndPics"},
    {"UpdateMainGame", &GS::UpdateMainGame, 1, "UpdateMainGame"},
    {"Gamma", &GS::Gamma, 1, "Gamma"},
    {"GammaR", &GS::GammaR, 1, "GammaR"},
    {"GammaG", &GS::GammaG, 1, "GammaG"},
    {"GammaB", &GS::GammaB, 1, "GammaB"},
    {"Debug", &GS::Debug, 0, "Debug"},
    {"SystemDebug", &GS::SystemDebug, 0, "SystemDebug"},
    {"AutoScreenshotTime", &GS::AutoScreenshotTime, 0, "AutoScreenshotTime"},
    {"EnableAntialiasing", &GS::EnableAntialiasing, 0, "EnableAntialiasing"},
    {"TrilinearFiltering", &GS::TrilinearFiltering, 0, "TrilinearFiltering"},
    {"DisableLensFlares", &GS::DisableLensFlares, 0, "DisableLensFlares"},
    {"DisableInsects", &GS::DisableInsects, 0, "DisableInsects"},
    {"TreesAlwaysFullDetail", &GS::TreesAlwaysFullDetail, 0, "TreesAlwaysFullDetail"},
    {"TextureSizeCoef", &GS::TextureSizeCoef, 2, "TextureSizeCoef", false},
    {"CorpseDisappearTime", &GS::CorpseDisappearTime, 90, "CorpseDisappearTime", false},
    {"DrawCharacterPaths", &GS::DrawCharacterPaths, 0, "DrawCharacterPaths", false},
    {"DrawPaths", &GS::DrawPaths, 0, "DrawPaths", false},
    {"WireFrame", &GS::WireFrame, 0, "WireFrame", false},
};

// Widens bytes and ints to float so that one comparison serves all three field types. Ints stay
// exact up to 16777216, far above the values compared through it.
float Get(const Field& f) {
    return std::visit([](auto m) { return static_cast<float>(g_Settings.*m); }, f);
}
// Writes the field directly, past the dispatcher, so no clamping or on/off folding takes place.
// The value must fit the field's type: converting a float outside a byte's range is undefined.
void Put(const Field& f, float v) {
    std::visit([v](auto m) { g_Settings.*m = static_cast<std::remove_reference_t<decltype(g_Settings.*m)>>(v); }, f);
}
// Any setting stored as an unsigned char counts as on/off, so a byte field meant to hold a number
// would need its own branch in EachRowChangesItsOwnSettingOnly.
bool IsSwitch(const Field& f) { return std::holds_alternative<unsigned char GlobalSettings::*>(f); }

// The name with every letter's case turned over (the dispatcher compares
// without case; "UpdateLA" and "AutoScreenshotTime" bring both ends of the alphabet).
std::string FlipCase(const char* name) {
    std::string s(name);
    for (char& c : s) {
        // Plain ASCII ranges keep the result independent of the locale, and digits and dashes pass
        // through: "PL-ON" becomes "pl-on", "UpdateLA" becomes "uPDATEla".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

TEST_F(ConsoleSetTest, EverySettingStartsAtItsDefault) {
    for (const SettingCase& c : kSettings) EXPECT_EQ(Get(c.field), c.initial) << c.name;
    // runworld is text, which Field cannot hold, and the overlay line count belongs to Console, so
    // both are checked outside the table.
    EXPECT_STREQ(g_Settings.runworld, "worlds\\dupa.w");
    EXPECT_EQ(Console::OverlayLines(), 5);
}

// Sets one name at a time and then compares the whole table, so a row wired to the wrong field
// shows up twice: its own field did not move and another one did.
TEST_F(ConsoleSetTest, EachRowChangesItsOwnSettingOnly) {
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        const SettingCase& c = kSettings[i];
        // Taken afresh for each row, because the settings are not reset between rows and earlier
        // changes stay in place.
        std::vector<float> before;
        for (const SettingCase& o : kSettings) before.push_back(Get(o.field));
        // A switch flips; a number takes a value no setting starts with.
        std::string typed;
        float expected;
        if (IsSwitch(c.field)) {
            // Typing 7 for a switch that starts off also shows that a non-zero number is stored as
            // 1, not as typed.
            typed = c.initial != 0 ? "0" : "7";
            expected = c.initial != 0 ? 0.0f : 1.0f;
        } else if (c.field == Field{&GS::bitdepth}) {
            // The generic number will not do here: the field takes 32, while 24 ends up as 16 in
            // RowsParseTheirValueKind.
            typed = "32";
            expected = 32;
        } else if (c.field == Field{&GS::numlights}) {
            // Chosen inside the range the row keeps: 12 is stored as 7 and 0 as 2, so a value
            // above 1000 would not come back unchanged.
            typed = "5";
            expected = 5;
        } else {
            // Differs for each index and from the defaults: screenwidth at index 1 gets 1007, the
            // last entry at index 76 gets 1532.
            expected = static_cast<float>(1000 + 7 * i);
            typed = std::to_string(1000 + 7 * i);
        }
        // Without a row the whole table has to stay as it was, the named setting included.
        if (!c.hasRow) expected = before[i];
        // The flipped case makes the same call check that names match regardless of case. The last
        // argument 0 marks the line as typed, not read from the settings file.
        Console::Set(FlipCase(c.name).c_str(), typed.c_str(), 0);
        for (size_t j = 0; j < std::size(kSettings); ++j)
            EXPECT_EQ(Get(kSettings[j].field), j == i ? expected : before[j]) << FlipCase(c.name) << " changed " << kSettings[j].name;
    }
}

// Put bypasses the rows, so even switches can hold telling numbers: DrawModels at index 5 holds 8,
// which Open has to publish as 8.
TEST_F(ConsoleSetTest, OpeningShowsEachSettingUnderItsName) {
    // Each setting holds its own value, so a name shown with another's value is seen.
    for (size_t i = 0; i < std::size(kSettings); ++i) Put(kSettings[i].field, static_cast<float>(3 + i));
    Console::Open();
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        const SettingCase& c = kSettings[i];
        float v = -1;
        // Settings with no open name are looked up by their row name and must be absent, so
        // publishing one by mistake fails here too.
        EXPECT_EQ(Console::GetVar(c.openName ? c.openName : c.name, v), c.openName != nullptr) << c.name;
        if (c.openName) {
            EXPECT_EQ(v, static_cast<float>(3 + i)) << c.openName;
        }
    }
}

// The cases run in order on the same settings. The list keeps the number as typed while the
// setting keeps the adjusted one: after the last numlights case the list says 0 and the setting 2.
TEST_F(ConsoleSetTest, RowsParseTheirValueKind) {
    struct Case {
        const char* name;
        const char* value;
        // A callable rather than a member pointer, since some cases ask Console for its line count
        // and the fields differ in type.
        std::function<bool()> holds;
    };
    // Number parsing skips leading blanks and stops at the first character that does not fit: "
    // 800abc" gives 800, "2.5e2xyz" gives 250, "1,5" gives 1 and "abc" gives 0. Out-of-range input
    // saturates, so 99999999999 becomes 2147483647 and -1e999 becomes -FLT_MAX, while "nan" is
    // stored as 0.
    const Case cases[] = {
        {"DRAWSNOW", "0", [] { return g_Settings.drawsnow == 0; }},    // any case
        {"PL-ON", "1", [] { return g_Settings.PL_ON == 1; }},
        {"sound", "0.9", [] { return g_Settings.sound == 0; }},        // a switch reads an integer
        {"drawsky", "-3", [] { return g_Settings.drawsky == 1; }},     // any non-zero value is on
        {"numlights", "12", [] { return g_Settings.numlights == 7; }},
        {"numlights", "0", [] { return g_Settings.numlights == 2; }},
        {"bitdepth", "24", [] { return g_Settings.bitdepth == 16; }},
        {"bitdepth", "32", [] { return g_Settings.bitdepth == 32; }},
        {"screenwidth", "  800abc", [] { return g_Settings.screenwidth == 800; }},
        {"screenheight", "abc", [] { return g_Settings.screenheight == 0; }},
        {"SnowNumFlakes", "99999999999", [] { return g_Settings.SnowNumFlakes == 2147483647; }},
        {"MeshUpdateCoef", "1,5", [] { return g_Settings.MeshUpdateCoef == 1.0f; }},
        {"NoClipSpeed", "2.5e2xyz", [] { return g_Settings.NoClipSpeed == 250.0f; }},
        {"MeshMaterialAmbient", "nan", [] { return g_Settings.MeshMaterialAmbient == 0.0f; }},
        {"ProjectedShadowDist", "-1e999", [] { return g_Settings.ProjectedShadowDist == -FLT_MAX; }},
        {"grasswidth", "200", [] { return g_Settings.grasswidth == 200; }},  // the grass code clamps
        {"numconsolelines", "500", [] { return Console::OverlayLines() == 128; }},
        {"numconsolelines", "-4", [] { return Console::OverlayLines() == 0; }},
        {"GammaG", "1.25", [] { return g_Settings.GammaG == 1.25f; }},
    };
    for (const Case& c : cases) {
        Console::Set(c.name, c.value, 0);
        EXPECT_TRUE(c.holds()) << c.name << " " << c.value;
    }
    // Every name lands in the list with the value read as a float.
    EXPECT_EQ(Var("numlights"), 0.0f);
    EXPECT_EQ(Var("GammaG"), 1.25f);
}

// Under a decimal-comma locale the C library's own strtof would read "2.5" as 2 and "3,5" as 3.5;
// the console must give 2.5 and 3 whatever the locale.
TEST_F(ConsoleSetTest, NumbersIgnoreTheUserLocale) {
    const char* names[] = {"de_DE.UTF-8", "pl_PL.UTF-8", "fr_FR.UTF-8", "de_DE", "pl_PL"};
    const char* chosen = nullptr;
    for (const char* n : names) {
        // setlocale returns null and leaves the locale unchanged when a name is not installed, so
        // the names can simply be tried in turn.
        if (std::setlocale(LC_ALL, n)) {
            chosen = n;
            break;
        }
    }
    if (!chosen) {
        // No such locale installed: compile one into a private folder (the
        // C library looks there through LOCPATH), as a user's machine has it.
        static std::string folder;
        if (folder.empty()) {
            // The process id keeps test processes running at the same time out of each other's
            // folder.
            folder = (std::filesystem::temp_directory_path() / ("dravik-locale-" + std::to_string(getpid()))).string();
            const std::string cmd = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
            std::filesystem::create_directories(folder);
            // A failed compile takes the folder away again, so the exists check below fails and
            // the test ends up skipped.
            if (std::system(cmd.c_str()) != 0) std::filesystem::remove_all(folder);
        }
        if (std::filesystem::exists(folder + "/de_DE.UTF-8")) {
            // Has to be set before setlocale, which consults it when looking for the locale.
            setenv("LOCPATH", folder.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8")) chosen = "de_DE.UTF-8";
        }
    }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // Proves that the comma is really in force; with a point locale the checks further down would
    // pass without showing anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5") << "the chosen locale writes a decimal comma";
    Console::Set("MeshUpdateCoef", "2.5", 0);
    Console::Set("NoClipSpeed", "3,5", 0);
    // The locale is shared by the whole process, so it goes back to "C" before the results are
    // checked and before another test runs.
    std::setlocale(LC_ALL, "C");
    if (const char* made = std::getenv("LOCPATH")) std::filesystem::remove_all(made);
    unsetenv("LOCPATH");
    EXPECT_EQ(g_Settings.MeshUpdateCoef, 2.5f);
    EXPECT_EQ(g_Settings.NoClipSpeed, 3.0f);
}

// WireFrame and DrawPaths appear when the console opens but cannot be changed from it; setting
// them touches the list alone.
TEST_F(ConsoleSetTest, VariablesWithoutARowOnlyChangeTheList) {
    Console::Set("WireFrame", "1", 0);
    EXPECT_EQ(g_Settings.WireFrame, 0);
    EXPECT_EQ(Var("WireFrame"), 1.0f);
    // The flag 1 stands for a line from the settings file. There exec is stored like an unknown
    // name, and "other.cfg" has no leading number, so its value is 0.
    Console::Set("exec", "other.cfg", 1);
    EXPECT_EQ(Var("exec"), 0.0f);

    Console::Set("DrawPaths", nullptr, 0);  // no value: nothing
    EXPECT_EQ(Console::FindVar("DrawPaths"), nullptr);

    // A node keeps the flag it was made with.
    Console::SetVar("FromFile", 1.0f, 1);
    // The lookup ignores case, so this updates the node made above instead of adding a second one:
    // the value becomes 2 and the flag stays 1.
    Console::SetVar("fromfile", 2.0f, 0);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(Console::FindVar("FROMFILE"), nullptr);
    EXPECT_EQ(Console::FindVar("FROMFILE")->fromConfig, 1);
    EXPECT_EQ(Var("FromFile"), 2.0f);
}

// Both routes store the name, but only the typed one calls SetPendingWorld; the count of pending
// worlds tells them apart.
TEST_F(ConsoleSetTest, RunworldFromTheConsoleStartsTheWorldFromTheSettingsFileOnlyStoresIt) {
    std::vector<std::string> pending;
    g_ConsoleHooks.SetPendingWorld = [&](const char* w) { pending.emplace_back(w); };

    Console::Set("runworld", "worlds\\x.w", 0);
    EXPECT_STREQ(g_Settings.runworld, "worlds\\x.w");
    EXPECT_EQ(pending, std::vector<std::string>{"worlds\\x.w"});

    dir.write("vo.cfg", "RunWorld worlds\\start.w\n");
    // The capitals check two things at once: the file is found whatever its case, and it still
    // counts as the settings file.
    Console::Exec("VO.CFG");
    EXPECT_STREQ(g_Settings.runworld, "worlds\\start.w");
    // Still 1 from the typed command, so the file's line stored its world without starting it.
    EXPECT_EQ(pending.size(), 1u);

    // A name that does not fit its slot is refused, not cut.
    std::string tooLong = "worlds\\" + std::string(71, 'a') + ".w";  // 80 characters
    Console::Set("runworld", tooLong.c_str(), 0);
    // The refusal keeps the earlier name whole and starts nothing; the only trace is a console
    // line that mentions runworld.
    EXPECT_STREQ(g_Settings.runworld, "worlds\\start.w");
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_NE(Newest().find("runworld"), std::string::npos);
    std::string fits = "worlds\\" + std::string(70, 'b') + ".w";  // 79 characters
    // 7 + 70 + 2 makes 79 characters, the longest name accepted; one more is refused above.
    Console::Set("runworld", fits.c_str(), 0);
    EXPECT_EQ(std::string(g_Settings.runworld), fits);
}

TEST_F(ConsoleSetTest, RowsReachTheirOwners) {
    std::vector<std::string> calls;
    // The returned hook copies the label pointer but refers to the local list. That list is gone
    // once the test body ends, which is why TearDown clears the hooks before it resets the
    // console.
    auto record = [&](const char* what) {
        return [&calls, what](float v) { calls.push_back(std::string(what) + " " + std::to_string(int(v))); };
    };
    g_ConsoleHooks.SetFogR = record("fogr");
    g_ConsoleHooks.SetFarZ = record("farz");
    g_ConsoleHooks.SetAmbientB = record("ambientb");
    g_ConsoleHooks.SetSkyLightG = record("skylightg");
    g_ConsoleHooks.SetGamma = record("gamma");
    // Takes no value and has no command of its own here; it is numlights that must trigger it.
    g_ConsoleHooks.RecalculateAllMeshLights = [&] { calls.push_back("recalc"); };
    g_ConsoleHooks.StartCutscene = [&](const char* s) { calls.push_back(std::string("cutscene ") + s); };
    g_ConsoleHooks.Say = [&](const char* s) { calls.push_back(std::string("say ") + s); };

    Console::Set("fogr", "300", 0);  // the camera masks the channel
    Console::Set("FarZ", "20000", 0);
    Console::Set("AmbientB", "7", 0);
    Console::Set("SkyLightG", "80", 0);
    Console::Set("gamma", "2", 0);
    Console::Set("numlights", "4", 0);
    Console::Set("cutscene", "intro", 0);
    Console::Set("say", "hello all", 0);
    // One shared list checks the order as well, and an extra or repeated call would make it
    // differ.
    EXPECT_EQ(calls, (std::vector<std::string>{"fogr 300", "farz 20000", "ambientb 7", "skylightg 80", "gamma 2",
                                               "recalc", "cutscene intro", "say hello all"}));
    // gamma has two effects: the hook is called and the setting is stored.
    EXPECT_EQ(g_Settings.Gamma, 2.0f);
}

TEST_F(ConsoleSetTest, GimmeIsRefusedInAMultiplayerSession) {
    bool session = true;
    std::vector<std::string> given;
    int cheats = 0;
    // Captures the flag by reference, so changing the local below changes the answer for the next
    // command.
    g_ConsoleHooks.IsMultiplayerSession = [&] { return session; };
    g_ConsoleHooks.GiveWeapon = [&](const char* item) { given.emplace_back(item); };
    g_ConsoleHooks.SetCheatUsed = [&] { ++cheats; };

    Console::Set("gimme", "mp40", 0);
    EXPECT_EQ(Newest(), "This server forbids cheating!");
    EXPECT_TRUE(given.empty());
    session = false;
    Console::Set("gimme", "mp40", 0);
    EXPECT_EQ(given, std::vector<std::string>{"mp40"});
    // Counts both attempts: a refused gimme must not mark cheating, so only the second one adds to
    // it.
    EXPECT_EQ(cheats, 1);
}

// The direction handed over is the forward axis scaled to length 100. A rotation of 90 with pitch
// 0 gives (100, 0, 0), and a pitch of 90 gives (0, -100, 0) whatever the rotation.
TEST_F(ConsoleSetTest, SkyAnglesTurnIntoTheForwardAxisOfTheirOrientation) {
    std::vector<float> light, shadows;
    g_ConsoleHooks.SetSkyLightDirection = [&](float x, float y, float z) { light = {x, y, z}; };
    g_ConsoleHooks.SetSkyShadowsDirection = [&](float x, float y, float z) { shadows = {x, y, z}; };

    Console::Set("SkyLightRotation", "90", 0);  // the pitch is missing: 0
    // Stops the test if the hook was not called, since indexing an empty vector is undefined.
    ASSERT_EQ(light.size(), 3u);
    // A tolerance is needed because 90 degrees has no exact value in radians, so the zero
    // components come out only nearly zero.
    EXPECT_NEAR(light[0], 100.0f, 1e-3);
    EXPECT_NEAR(light[1], 0.0f, 1e-3);
    EXPECT_NEAR(light[2], 0.0f, 1e-3);

    Console::Set("SkyShadowsPitch", "90", 0);  // looking straight down
    ASSERT_EQ(shadows.size(), 3u);
    EXPECT_NEAR(shadows[0], 0.0f, 1e-3);
    EXPECT_NEAR(shadows[1], -100.0f, 1e-3);
    EXPECT_NEAR(shadows[2], 0.0f, 1e-3);
}

TEST_F(ConsoleSetTest, DropDebugPrintsOnlyDotsWhileTheTrackerIsOff) {
    // Unlike DrawPaths, which does nothing without a value, this command acts on its name alone
    // and leaves no variable behind.
    Console::Set("DropDebug", nullptr, 0);
    EXPECT_EQ(Newest(), "............");
    EXPECT_EQ(Console::FindVar("DropDebug"), nullptr);
}

// --- settings files -------------------------------------------------------------------

TEST_F(ConsoleSetTest, SettingsFileLinesRunInOrderWithoutRunningExec) {
    CopyFixture(dir, "console/vo.cfg", "vo.cfg");
    // A file that would visibly change Difficulty from 0 to 3 if the exec line were run.
    dir.write("other.cfg", "Difficulty 3\n");
    float before = g_Settings.uiScale;
    // 0.625 equals both 640/1024 and 480/768 for the default screen. After the file sets 1024 by
    // 768 the scale must be 1, so it has to be worked out again once the lines have run.
    EXPECT_EQ(before, 0.625f);

    Console::Exec("vo.cfg");
    EXPECT_EQ(g_Settings.screenwidth, 1024);   // CRLF line
    EXPECT_EQ(g_Settings.screenheight, 768);
    EXPECT_EQ(g_Settings.bitdepth, 32);
    EXPECT_EQ(g_Settings.drawgrass, 0);        // name in capitals, blanks before the value
    EXPECT_EQ(g_Settings.numlights, 7);
    EXPECT_EQ(Var("exec"), 0.0f);              // stored as a variable named exec ...
    EXPECT_EQ(g_Settings.Difficulty, 0);       // ... and nothing run
    EXPECT_EQ(Var("UnknownSetting"), 4.5f);
    EXPECT_EQ(Console::FindVar("UnknownSetting")->fromConfig, 1);
    EXPECT_EQ(g_Settings.MeshUpdateCoef, 0.5f);  // the last line has no newline
    EXPECT_FLOAT_EQ(g_Settings.uiScale, 1.0f);
    EXPECT_EQ(Console::FindVar(""), nullptr);  // blank lines name nothing
}

// Variables from a file with another name get flag 0, where vo.cfg gives them 1. The file is also
// asked for in a different case than it was written in.
TEST_F(ConsoleSetTest, AnotherFileIsNotTheSettingsFile) {
    dir.write("Mine.cfg", "OwnValue 2\n");
    Console::Exec("mine.cfg");
    ASSERT_NE(Console::FindVar("OwnValue"), nullptr);
    EXPECT_EQ(Console::FindVar("OwnValue")->fromConfig, 0);
}

TEST_F(ConsoleSetTest, AMissingFileChangesNothing) {
    // Makes a needless refresh of the scale visible: it must stay at 0.625 although the width no
    // longer matches it.
    g_Settings.screenwidth = 2048;
    Console::Exec("vo.cfg");
    EXPECT_EQ(g_Settings.uiScale, 0.625f);
    // A folder is no settings file either (and reading it must end).
    std::filesystem::create_directories(dir.path() / "save");
    // On Linux a folder can be opened for reading but each read fails without reaching end of
    // file, so a loop that waits only for end of file would never finish.
    Console::Exec("save");
    EXPECT_EQ(Console::FindVar(""), nullptr);
}

TEST_F(ConsoleSetTest, OverlongAndGarbageLinesStayInsideTheirFields) {
    std::string longName(300, 'N');
    std::string text = longName + " 3\n";
    // Longer than two 256-character pieces, so one line is read in several parts.
    text += std::string(700, 'x') + "\n";
    // The length is given because the text contains a zero byte, where a plain string constructor
    // would stop. It counts 13 bytes: 4 letters, 3 odd bytes, "sky", a blank, "0" and the newline.
    text += std::string("draw\x01\xff\0sky 0\n", 13);
    text += "   \n";
    text += "drawsnow\n";
    // An ordinary line at the end shows that reading carries on properly after the bad ones.
    text += "DrawSprites 0\n";
    dir.write("vo.cfg", text);
    Console::Exec("vo.cfg");
    // The 300-character first word of a 256-character piece is cut to 127.
    EXPECT_NE(Console::FindVar(std::string(127, 'N').c_str()), nullptr);
    // Walks the whole list, since the long lines may leave names other than the one looked up
    // above; 127 characters is the most a name may have.
    for (ConsoleVar* v = Console::FirstVar(); v; v = v->next) EXPECT_LT(std::strlen(v->name), 128u);
    // The odd bytes must not be dropped so that the rest reads as "drawsky 0", which would switch
    // the sky off.
    EXPECT_EQ(g_Settings.drawsky, 1);
    EXPECT_EQ(g_Settings.drawsnow, 0);  // a name without a value reads as 0
    EXPECT_EQ(g_Settings.DrawSprites, 0);
}

}  // namespace
