// The world file reader: line splitting, number parsing, the keyword tables
// of objects, level-wide values, mesh and light properties and parameter
// blocks, and the passes after the file (visibility blockers, Bezier paths).
#include "world/reader/EWorldMgr.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectDesc.h"
#include "core/math/Orientation.h"
#include "core/engine/ParamBlocks.h"
#include "platform/fs/FileSystem.h"
#include "world/paths/BezierMgr.h"
#include "world/paths/VisBlockers.h"

// Reads a world text file line by line and applies each line to the engine. LoadWorld splits a
// line into words, lowers the keyword and looks it up: a mesh or light line creates an object and
// makes it current, a level-wide keyword calls its handler, and the rest change the current
// object. Most handlers fetch a whole settings block, replace the parts their line holds and write
// the block back, so related lines add up and their order can matter. Blocker meshes and Bezier
// paths are handled after the last line, when the objects have their final placement.
EWorldMgr WorldMgr;

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr uint32_t kInvisibleInGame = 0x20000;
constexpr uint32_t kInvisibleInEditor = 0x80000;

bool IsBlank(char c) { return c == ' '; }

// ---- numbers -------------------------------------------------------------------

// Decimal integer with an optional sign, up to the first other character;
// 0 when there are no digits. The value wraps modulo 2^32, so a colour may be
// written signed or unsigned.
uint32_t ParseUInt(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
    return negative ? 0u - v : v;
}

// Reinterprets the wrapped value as signed, so "4294967295" and "-1" both give -1.
int32_t ParseInt(std::string_view s) { return static_cast<int32_t>(ParseUInt(s)); }

// Decimal real ("C" form: digits, '.', digits, exponent) up to the first other
// character; 0 when there is none. Values beyond the float range become the
// largest float of their sign; too small ones 0.
float ParseReal(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading '+'.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point count, so "5." and ".5" are numbers while "." and "-"
    // give 0.
    if (digits == 0) return 0.0f;
    size_t end = i;
    // The exponent joins the range only if at least one digit follows it; "3e" and "3e+" both read
    // as 3.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            end = j;
        }
    }
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, d, std::chars_format::general);
    (void)ptr;
    // On a range error from_chars leaves d untouched, so the value has to be chosen here.
    if (ec == std::errc::result_out_of_range) {
        // Either far too large or far too small: the exponent's sign tells.
        size_t e = start;
        while (e < end && s[e] != 'e' && s[e] != 'E') ++e;
        bool tiny = e + 1 < end && s[e + 1] == '-';
        d = tiny ? 0.0 : DBL_MAX;
    } else if (ec != std::errc()) {
        d = 0.0;
    }
    if (!(d == d)) d = 0.0;
    // Clamped before the cast, because converting a double beyond the float range is undefined.
    // Only the upper side needs it: the sign is applied afterwards.
    if (d > FLT_MAX) d = FLT_MAX;
    float f = static_cast<float>(d);
    return negative ? -f : f;
}

// A real stored into an integer field: truncated, 0 for no number, clamped to
// the integer range.
int32_t TruncateToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The firing-effect settings of a mesh, in the order the engine's
// SetShootParams takes them; the defaults are those of a new mesh.
struct MeshShootParams {
    bool enabled = false;
    float yawSpread = 0;
    float pitchSpread = 0;
    float burstBase = 2;
    float burstRandom = 3;
    float pauseBase = 3.0f;
    float pauseRandom = 1.0f;
    bool detailed = false;
    char sound[256] = {};
    float offForward = 0;
    float offRight = 0;
    float offUp = 0;

    void Get(EWorldObject* obj) {
        Engine.GetShootParams(obj, &enabled, &yawSpread, &pitchSpread, &burstBase, &burstRandom, &pauseBase,
                              &pauseRandom, &detailed, sound, static_cast<int>(sizeof sound), &offForward, &offRight,
                              &offUp);
        // Guarantees a terminator before the buffer is used as a C string again.
        sound[sizeof sound - 1] = 0;
    }
    void Set(EWorldObject* obj) const {
        Engine.SetShootParams(obj, enabled, yawSpread, pitchSpread, burstBase, burstRandom, pauseBase, pauseRandom,
                              detailed, sound, offForward, offRight, offUp);
    }
};

// ---- one line ------------------------------------------------------------------

// The words of a line (without the blanks around the line) and its rest.
struct Args {
    std::vector<std::string_view> words;  // words[0] is the keyword
    std::string_view rest;

    void Split(std::string_view line) {
        words.clear();
        rest = {};
        size_t b = 0, e = line.size();
        while (b < e && IsBlank(line[b])) ++b;
        while (e > b && IsBlank(line[e - 1])) --e;
        // Trailing blanks go before splitting, so the rest has none either. For "  name  big door
        // " the words are "name", "big" and "door", and the rest is "big door".
        line = line.substr(b, e - b);
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i])) ++i;
            if (i >= line.size()) break;
            size_t w = i;
            while (i < line.size() && !IsBlank(line[i])) ++i;
            words.push_back(line.substr(w, i - w));
            // Taken once, after the keyword; blanks inside the rest are kept, which lets names
            // contain spaces.
            if (words.size() == 1) {
                size_t r = i;
                while (r < line.size() && IsBlank(line[r])) ++r;
                rest = line.substr(r);
            }
        }
    }

    // A missing word yields an empty view, which the number parsers read as 0. Short lines
    // therefore need no checks in the handlers, but they set the missing fields to zero or false.
    std::string_view Word(int n) const {
        return (n >= 0 && static_cast<size_t>(n) < words.size()) ? words[static_cast<size_t>(n)] : std::string_view();
    }
    uint32_t UInt(int n) const { return ParseUInt(Word(n)); }
    int32_t Int(int n) const { return ParseInt(Word(n)); }
    float Real(int n) const { return ParseReal(Word(n)); }
    // Tests the integer part that ParseUInt reads: "2" and "-1" are true, "0.5" and "yes" are
    // false.
    bool Flag(int n) const { return UInt(n) != 0; }
    // Normalised to 0 or 1 instead of narrowed, so 256 gives 1 and not the 0 its low byte would
    // give.
    uint8_t Byte(int n) const { return Flag(n) ? 1 : 0; }
    // Only the value 1 counts as true.
    bool Only1(int n) const { return UInt(n) == 1; }
    // Reads the first number of the rest; what follows it on the line is ignored.
    uint32_t RestUInt() const { return ParseUInt(rest); }
    float RestReal() const { return ParseReal(rest); }
    uint8_t RestByte() const { return ParseUInt(rest) != 0 ? 1 : 0; }
};

// Copies a word or the rest of the line into a field of `size` bytes the way
// safe_string_copy does.
void CopyText(const char* label, int size, char* dest, std::string_view text) {
    std::string s(text);
    safe_string_copy(label, size, dest, s.c_str());
}

// Takes the size from the array itself. Text that fills the whole array leaves no room for the
// terminator and empties the field.
template <size_t N>
void CopyText(const char* label, char (&dest)[N], std::string_view text) {
    CopyText(label, static_cast<int>(N), dest, text);
}

// Copies at most size - 1 characters (the light names of the light-control
// block are cut, not refused).
template <size_t N>
void CutText(char (&dest)[N], std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n) std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// Reads three consecutive words starting at first; missing ones become 0.
D3DXVECTOR3 Vec(const Args& a, int first) { return D3DXVECTOR3(a.Real(first), a.Real(first + 1), a.Real(first + 2)); }

// ---- keyword tables ---------------------------------------------------------------

enum Kind { kMesh = 1, kLight = 2, kBoth = 3 };

// Carried through all handlers of one load. While current is null, property lines are skipped;
// that holds before the first object, after a failed creation and after the global handlers that
// reset it.
struct ReadState {
    EWorldObject* current = nullptr;
    WorldReaderServices* services = nullptr;
};

using PropertyFn = void (*)(const Args&, EWorldObject*, ReadState&);
using GlobalFn = void (*)(const Args&, ReadState&);
using ActionFn = void (*)(ActionParams&, const Args&, bool light);
using DeathFn = void (*)(DeathParams&, const Args&, bool light);
using EmitterFn = void (*)(SpriteEmitterParams&, const Args&, int emitter);

// --- parameter-block rows ---

struct ActionRow {
    const char* suffix;
    int kinds;
    ActionFn fn;
};

// The macro rows take the rest of the line, so a text may contain blanks. The lambdas capture
// nothing, which is what lets them convert to the plain function pointers of the table. The empty
// label means a refused text is logged without naming its field.
#define TEXT32(field) [](ActionParams& p, const Args& a, bool) { CopyText("", p.field, a.rest); }
#define REALREST(field) [](ActionParams& p, const Args& a, bool) { p.field = a.RestReal(); }
#define FLAGREST(field) [](ActionParams& p, const Args& a, bool) { p.field = a.RestByte(); }

// Each row changes its own fields in a block that ApplyProperty has already fetched from the
// object. Rows that read single words count from 1, because word 0 is the keyword.
const ActionRow kActionRows[] = {
    {"general_opt", kBoth, [](ActionParams& p, const Args& a, bool) { p.m_bEnabled = a.Byte(1); p.m_bPlayerCanTrigger = a.Byte(2); }},
    {"ifset", kBoth, TEXT32(m_szActionIf)},
    {"default_set", kBoth, TEXT32(m_szDefaultSet)},
    {"default_unset", kBoth, TEXT32(m_szDefaultUnset)},
    {"dest_set", kBoth, TEXT32(m_szDestSet)},
    {"dest_unset", kBoth, TEXT32(m_szDestUnset)},
    {"sounds_activate", kBoth, [](ActionParams& p, const Args& a, bool light) {
         // The light flag changes just the label logged for a text that is too long; the field is
         // the same for both kinds.
         CopyText(light ? "light_sound_activate" : "sound activate", p.m_szSoundActivate, a.rest); }},
    {"sounds_deactivate", kBoth, [](ActionParams& p, const Args& a, bool light) {
         CopyText(light ? "light_sound_deactivate" : "deactivate sound", p.m_szSoundDeactivate, a.rest); }},
    {"sounds_range", kBoth, REALREST(m_fSoundsRange)},
    {"camera_position_mesh", kBoth, [](ActionParams& p, const Args& a, bool) {
         // The name is one word here, not the rest of the line, so it ends at the first blank.
         p.m_bCameraPositionMesh = a.Byte(1); CopyText("", p.m_szCameraPositionMesh, a.Word(2)); }},
    {"moving", kBoth, [](ActionParams& p, const Args& a, bool) { for (int i = 0; i < 5; ++i) p.m_fMoving[i] = a.Real(i + 1); }},
    {"rotation", kBoth, [](ActionParams& p, const Args& a, bool) { for (int i = 0; i < 4; ++i) p.m_fRotation[i] = a.Real(i + 1); }},
    {"give_action_to___mesh", kBoth, TEXT32(m_szGiveActionToMesh)},
    {"give_action_to___delay", kBoth, REALREST(m_fGiveActionDelay)},
    {"switch_moving_on_action", kBoth, FLAGREST(m_bSwitchMovingOnAction)},
    {"can_be_held_up", kBoth, FLAGREST(m_bCanBeHeldUp)},
    {"target_mesh_name", kBoth, TEXT32(m_szTargetMeshName)},
    {"set_if_pickedup", kBoth, TEXT32(m_szSetIfPickedUp)},
    {"set_if_ontarget", kBoth, TEXT32(m_szSetIfOnTarget)},
    {"general_2", kBoth, [](ActionParams& p, const Args& a, bool) { p.m_bGeneral2a = a.Byte(1); p.m_bOnceOnly = a.Byte(2); }},
    {"respawn_character_name", kMesh, TEXT32(m_szRespawnCharacterName)},
    {"respawn_params", kMesh, [](ActionParams& p, const Args& a, bool) {
         p.m_fRespawnValue1 = a.Real(1);
         // Read as a real and then truncated, so "2.9" gives 2 and "1e3" gives 1000, where Int
         // would stop at the 'e' and give 1.
         p.m_iRespawnValue2 = TruncateToInt(a.Real(2));
         // Words 3, 4 and 5, following the two values above.
         for (int i = 0; i < 3; ++i) p.m_fRespawnValues[i] = a.Real(i + 3); }},
    {"respawn_character_phase0", kMesh, TEXT32(m_szRespawnPhase0)},
    {"respawn_character_phase1", kMesh, TEXT32(m_szRespawnPhase1)},
    {"general_3", kBoth, [](ActionParams& p, const Args& a, bool) { for (int i = 0; i < 3; ++i) p.m_bGeneral3[i] = a.Byte(i + 1); }},
    {"take_health_away", kBoth, REALREST(m_fTakeHealthAway)},
    {"display_objective", kBoth, TEXT32(m_szDisplayObjective)},
    {"remove_objective", kBoth, TEXT32(m_szRemoveObjective)},
    {"display_hint", kBoth, TEXT32(m_szDisplayHint)},
    {"kill_object", kBoth, TEXT32(m_szKillObject)},
    {"push_object", kBoth, TEXT32(m_szPushObject)},
    {"push_obj_force", kBoth, REALREST(m_fPushObjForce)},
    {"switch_light", kLight, FLAGREST(m_bSwitchLight)},
    {"kill_delay", kBoth, REALREST(m_fKillDelay)},
    {"set_phase_for", kBoth, TEXT32(m_szSetPhaseFor)},
    {"phase_name", kBoth, TEXT32(m_szPhaseName)},
    {"teleport_player_here", kBoth, FLAGREST(m_bTeleportPlayerHere)},
    {"add_mark", kBoth, TEXT32(m_szAddMark)},
    {"mark_params", kBoth, [](ActionParams& p, const Args& a, bool) {
         p.m_iMarkType = a.Int(1); p.m_fMarkHeight = a.Real(2); p.m_fMarkSize = a.Real(3); }},
    {"remove_mark", kBoth, TEXT32(m_szRemoveMark)},
    {"allow_passing_blockers", kBoth, TEXT32(m_szAllowPassingBlockers)},
    {"forbid_passing_blockers", kBoth, TEXT32(m_szForbidPassingBlockers)},
    {"start_driving", kBoth, TEXT32(m_szStartDriving)},
    {"stop_driving", kBoth, TEXT32(m_szStopDriving)},
    {"action_if_not_set", kBoth, TEXT32(m_szActionIfNot)},
    {"start_flying", kBoth, TEXT32(m_szStartFlying)},
    {"stop_flying", kBoth, TEXT32(m_szStopFlying)},
    {"start_rockets", kBoth, TEXT32(m_szStartRockets)},
    {"stop_rockets", kBoth, TEXT32(m_szStopRockets)},
    {"activate_ai_action", kBoth, TEXT32(m_szActivateAiAction)},
    {"play_music", kMesh, [](ActionParams& p, const Args& a, bool) { CopyText("play music", p.m_szPlayMusic, a.rest); }},
    {"rotation_acceleration", kMesh, [](ActionParams& p, const Args& a, bool) { p.m_fRotationAcceleration = a.Real(1); }},
    {"start_world", kMesh, [](ActionParams& p, const Args& a, bool) { CopyText("start_world", p.m_szStartWorld, a.rest); }},
    {"emit_bullet_hit_effects", kMesh, [](ActionParams& p, const Args& a, bool) { p.m_bEmitBulletHitEffects = a.Byte(1); }},
};

#undef TEXT32
#undef REALREST
#undef FLAGREST

// There is no kinds column as in ActionRow: these keywords hold for meshes and lights alike.
struct DeathRow {
    const char* suffix;
    DeathFn fn;
};

#define DTEXT32(field) [](DeathParams& p, const Args& a, bool) { CopyText("", p.field, a.rest); }
// Used for the fields whose refused text is logged under a label that tells meshes from lights.
#define DTEXT256(field, meshLabel, lightLabel) \
    [](DeathParams& p, const Args& a, bool light) { CopyText(light ? lightLabel : meshLabel, p.field, a.rest); }

// Suffixes may be written in mixed case, since GetTables lowers the joined keyword. The rows named
// by a number carry several values at fixed word positions, so a new value has to go at the end of
// its line.
const DeathRow kDeathRows[] = {
    {"1", [](DeathParams& p, const Args& a, bool) {
         // Ten flags and then the health as word 11. All are written together, so a line cut short
         // clears the flags it lacks and sets the health to 0.
         p.m_bDestructible = a.Byte(1);
         p.m_bActivateObject = a.Byte(2);
         p.m_bDeadAnim = a.Byte(3);
         p.m_bHitAnim = a.Byte(4);
         p.m_bDestroyObject = a.Byte(5);
         p.m_bDeleteAfterDeath = a.Byte(6);
         p.m_bExplosionsDamage = a.Byte(7);
         p.m_bMeleeDamage = a.Byte(8);
         p.m_bBulletsDamage = a.Byte(9);
         p.m_bPlayDeathSound = a.Byte(10);
         p.m_fHealth = a.Real(11); }},
    {"HandleDeathIf", DTEXT32(m_szHandleDeathIf)},
    {"SetWhenHit", DTEXT32(m_szSetWhenHit)},
    {"UnsetWhenHit", DTEXT32(m_szUnsetWhenHit)},
    {"SetWhenDead", DTEXT32(m_szSetWhenDead)},
    {"UnsetWhenDead", DTEXT32(m_szUnsetWhenDead)},
    {"SoundName", DTEXT256(m_szSoundName, "Sound Name", "light_death_sound_name")},
    {"HitAnimName", DTEXT32(m_szHitAnimName)},
    {"DeadAnimName", DTEXT32(m_szDeadAnimName)},
    {"ActivateObjectName", DTEXT32(m_szActivateObjectName)},
    {"DestroyObjectName", DTEXT32(m_szDestroyObjectName)},
    {"2", [](DeathParams& p, const Args& a, bool) {
         p.m_bHitEmitSprite = a.Byte(1);
         p.m_bFlyAway = a.Byte(2);
         p.m_bFallDownEmit = a.Byte(3);
         p.m_bExplodeOnDeath = a.Byte(4);
         p.m_bExplodeOnLanding = a.Byte(5); }},
    {"HitEmitSpriteName", DTEXT256(m_szHitEmitSpriteName, "Hit Emit Sprite Name", "light_hit_emit_sprite_name")},
    {"3", [](DeathParams& p, const Args& a, bool) {
         p.m_fHitSpriteSize = a.Real(1);
         p.m_fHitSpriteLife = a.Real(2);
         p.m_fFallSpriteSize = a.Real(3);
         p.m_fFallSpriteLife = a.Real(4);
         p.m_fFallSpriteInterval = a.Real(5); }},
    {"DeathAnimName", DTEXT32(m_szDeathAnimName)},
    {"HitGroundAnimName", DTEXT32(m_szHitGroundAnimName)},
    {"FallDownEmitSpriteName",
     DTEXT256(m_szFallDownEmitSpriteName, "Falldown Emit Sprite Name", "light_FallDownEmitSpriteName")},
    {"ExplosionPowerCoef", [](DeathParams& p, const Args& a, bool) { p.m_fExplosionPowerCoef = a.Real(1); }},
    {"CreateMeshOnDeath", DTEXT256(m_szCreateMeshOnDeath, "Create Mesh On Death", "light_CreateMeshOnDeath")},
    {"CreateMeshOnGroundHit",
     DTEXT256(m_szCreateMeshOnGroundHit, "Create Mesh On Ground Hit", "light_CreateMeshOnGroundHit")},
    {"4", [](DeathParams& p, const Args& a, bool) { p.m_bShatterLikeGlass = a.Byte(1); }},
    {"WhichExplosions", [](DeathParams& p, const Args& a, bool) {
         // Whole numbers: Int stops at a decimal point, so "1.5" reads as 1.
         p.m_iDeathExplosionSize = a.Int(1); p.m_iFlightExplosionSize = a.Int(2); }},
    {"AddSpeed", [](DeathParams& p, const Args& a, bool) { for (int i = 0; i < 3; ++i) p.m_vAddSpeed[i] = a.Real(i + 1); }},
    {"5", [](DeathParams& p, const Args& a, bool) { p.m_bExplodeAtTop = a.Byte(1); }},
    {"DestroyOtherPause", [](DeathParams& p, const Args& a, bool) { p.m_fDestroyOtherPause = a.Real(1); }},
    {"6", [](DeathParams& p, const Args& a, bool) {
         p.m_bCreatedMeshSmokes = a.Byte(1);
         p.m_bCreatedMeshSpins = a.Byte(2);
         p.m_fSpinGlideTime = a.Real(3);
         p.m_fGlideSpeed = a.Real(4);
         p.m_fSpinSpeed = a.Real(5); }},
    {"created_mesh_name", DTEXT32(m_szCreatedMeshName)},
    {"smoke_generation_time", [](DeathParams& p, const Args& a, bool) { p.m_fSmokeGenerationTime = a.Real(1); }},
    {"created_mesh_disappears", [](DeathParams& p, const Args& a, bool) { p.m_bCreatedMeshDisappears = a.Byte(1); }},
    {"time_to_disappear_created_mesh", [](DeathParams& p, const Args& a, bool) { p.m_fTimeToDisappear = a.Real(1); }},
};

#undef DTEXT32
#undef DTEXT256

// One row serves both emitters; the emitter number is bound to the keyword in GetTables and
// reaches the function as its last argument.
struct EmitterRow {
    const char* suffix;
    EmitterFn fn;
};

// Labels of the four sprite files, by emitter.
const char* const kSpriteLabels[2][4] = {
    {"Sprite0", "Sprite1", "Sprite2", "Sprite3"},
    {"sprite1_filename", "sprite1_name1", "sprite1_name2", "sprite1_name3"},
};

// The emitter number is used here solely to pick the logging label. Which emitter's block is
// changed is decided by ApplyProperty, which passes the right one in.
const EmitterRow kEmitterRows[] = {
    {"options", [](SpriteEmitterParams& p, const Args& a, int) {
         // The offsets come in the order forward, up, right, and the velocities of "params2" do
         // too; MeshShoot2 reads its offsets as forward, right, up.
         p.m_bEnabled = a.Byte(1);
         p.m_bAdditive = a.Byte(2);
         p.m_bMultiplicative = a.Byte(3);
         p.m_bFadeOut = a.Byte(4);
         p.m_fSize = a.Real(5);
         p.m_fInterval = a.Real(6);
         p.m_fGrowth = a.Real(7);
         p.m_fOffsetForward = a.Real(8);
         p.m_fOffsetUp = a.Real(9);
         p.m_fOffsetRight = a.Real(10); }},
    {"emitifset", [](SpriteEmitterParams& p, const Args& a, int) { CopyText("", p.m_szEmitIfSet, a.rest); }},
    {"filename", [](SpriteEmitterParams& p, const Args& a, int e) { CopyText(kSpriteLabels[e][0], p.m_szSprite[0], a.rest); }},
    {"name1", [](SpriteEmitterParams& p, const Args& a, int e) { CopyText(kSpriteLabels[e][1], p.m_szSprite[1], a.rest); }},
    {"name2", [](SpriteEmitterParams& p, const Args& a, int e) { CopyText(kSpriteLabels[e][2], p.m_szSprite[2], a.rest); }},
    {"name3", [](SpriteEmitterParams& p, const Args& a, int e) { CopyText(kSpriteLabels[e][3], p.m_szSprite[3], a.rest); }},
    {"params2", [](SpriteEmitterParams& p, const Args& a, int) {
         p.m_fSpriteLife = a.Real(1);
         p.m_fSpread = a.Real(2);
         p.m_fVelocityForward = a.Real(3);
         p.m_fVelocityUp = a.Real(4);
         p.m_fVelocityRight = a.Real(5); }},
    {"params3", [](SpriteEmitterParams& p, const Args& a, int) { p.m_bOnlyWhileOnPath = a.Byte(1); }},
};

// --- property lines shared by meshes and lights ---

void SetName(const Args& a, EWorldObject* obj, ReadState&) {
    // A name of kNameSize characters or more is refused, and the object is then given an empty
    // name.
    char name[EWorldObject::kNameSize];
    CopyText("", name, a.rest);
    Engine.SetObjectName(obj, name);
}

void SetHandle(const Args& a, EWorldObject* obj, ReadState&) {
    // Written straight into the object: the first part is unsigned and the other two are signed.
    obj->m_Handle.time = a.UInt(1);
    obj->m_Handle.random = a.Int(2);
    obj->m_Handle.slot = a.Int(3);
}

// Each of the three coordinate lines replaces one axis of the position read back from the engine,
// so they can come in any order and a missing one leaves its axis alone. Axis is 0 for x, 1 for y
// and 2 for z.
template <int Axis>
void SetCoordinate(const Args& a, EWorldObject* obj, ReadState&) {
    // Starts from the stored position, so p holds a defined value whatever the call below does.
    D3DXVECTOR3 p = obj->m_vPos;
    Engine.GetObjectPosition(obj, &p);
    float v = a.RestReal();
    if (Axis == 0) p.x = v;
    if (Axis == 1) p.y = v;
    if (Axis == 2) p.z = v;
    Engine.SetObjectPosition(obj, p);
}

// The "flags" keyword leads here, to the state word, and "flag2" to SetFlags below. The full mask
// hands over the complete word, so place matters: an "invisible_in_game" line, which clears
// STATE_ENABLED, and this one act on the same state.
void SetState(const Args& a, EWorldObject* obj, ReadState&) { Engine.SetObjectState(obj, a.RestUInt(), kAllBits); }
void SetFlags(const Args& a, EWorldObject* obj, ReadState&) { Engine.SetObjectFlags(obj, a.RestUInt(), kAllBits); }

// The path settings, read whole, one part replaced, written back.
struct PathSettings {
    bool active = false;
    char startNode[132] = {};
    uint32_t lapLimit = 0;
    float value = 0;
    bool loopMode = false;
    float lapPeriod = 0;
    bool startAtOnce = true;
    bool playerDriven = false;
    bool passBlockers = true;
    float lookAhead = 64;

    void Get(EWorldObject* obj) {
        Engine.GetBezierParams(obj, &active, startNode, static_cast<int>(sizeof startNode), &lapLimit, &value,
                               &loopMode, &lapPeriod, &startAtOnce, &playerDriven, &passBlockers, &lookAhead);
    }
    void Set(EWorldObject* obj) const {
        Engine.SetBezierParams(obj, active, startNode, lapLimit, value, loopMode, lapPeriod, startAtOnce,
                               playerDriven, passBlockers, lookAhead);
    }
};

// Counts the terminator, so the longest accepted name has 129 characters; it stays within the 132
// bytes of startNode.
constexpr int kNodeNameLimit = 130;

// Changes the start node alone; Light selects the label for a name that is too long.
template <bool Light>
void SetPathStartNode(const Args& a, EWorldObject* obj, ReadState&) {
    PathSettings s;
    s.Get(obj);
    CopyText(Light ? "light_start_bezier_node" : "start_bezier_node_name", kNodeNameLimit, s.startNode, a.rest);
    s.Set(obj);
}

// Replaces everything but the start node and the look-ahead distance, which have lines of their
// own.
template <bool Light>
void SetPathParameters(const Args& a, EWorldObject* obj, ReadState&) {
    PathSettings s;
    s.Get(obj);
    // A separate copy is needed because safe_string_copy uses memcpy, which does not allow source
    // and destination to overlap. Passing the name through it again applies the 130-byte limit to
    // a name that was not set by a path line.
    char kept[sizeof s.startNode];
    std::memcpy(kept, s.startNode, sizeof kept);
    kept[sizeof kept - 1] = 0;
    safe_string_copy(Light ? "" : "get_bezier_node_name", kNodeNameLimit, s.startNode, kept);
    s.lapLimit = a.UInt(1);
    s.active = a.Flag(2);
    s.value = a.Real(3);
    s.loopMode = a.Flag(4);
    s.lapPeriod = a.Real(5);
    // These three accept just the value 1, unlike the flags in words 2 and 4. A line that ends
    // before word 6 turns all three off, although startAtOnce and passBlockers default to true in
    // PathSettings.
    s.startAtOnce = a.Only1(6);
    s.playerDriven = a.Only1(7);
    s.passBlockers = a.Only1(8);
    s.Set(obj);
}

void SetPathLookAhead(const Args& a, EWorldObject* obj, ReadState&) {
    PathSettings s;
    s.Get(obj);
    s.lookAhead = a.Real(1);
    s.Set(obj);
}

// --- mesh property lines ---

void MeshRotation(const Args& a, EWorldObject* obj, ReadState&) {
    Orientation o;
    o.FromQuaternion(a.Real(1), a.Real(2), a.Real(3), a.Real(4));
    Engine.SetObjectOrientation(obj, o);
}

// The angles are in degrees: x is pitch, y yaw and z roll, hence the swapped order in the
// conversion call. The services get the unconverted angles, while the orientation is built from
// radians; 90 becomes about 1.5708.
void MeshRotationAngles(const Args& a, EWorldObject* obj, ReadState& st) {
    float x = a.Real(1), y = a.Real(2), z = a.Real(3);
    st.services->SetMeshRotationAngles(obj, x, y, z);
    Orientation o;
    o.FromYawPitchRoll(y * kDegToRad, x * kDegToRad, z * kDegToRad);
    Engine.SetObjectOrientation(obj, o);
}

void MeshScale(const Args& a, EWorldObject* obj, ReadState&) { Engine.SetObjectScale(obj, Vec(a, 1)); }

// A nonzero value also clears STATE_ENABLED. Zero takes back just the collision-class bit and does
// not enable the object again.
void MeshInvisibleInGame(const Args& a, EWorldObject* obj, ReadState&) {
    if (a.RestByte()) {
        Engine.SetObjectState(obj, 0, STATE_ENABLED);
        Engine.SetObjectCollisionClass(obj, kInvisibleInGame, kInvisibleInGame);
    } else {
        Engine.SetObjectCollisionClass(obj, 0, kInvisibleInGame);
    }
}

// The value is either the bit or 0 under a mask of that one bit, so both cases go through a single
// call.
void MeshInvisibleInEditor(const Args& a, EWorldObject* obj, ReadState&) {
    Engine.SetObjectCollisionClass(obj, a.RestByte() ? kInvisibleInEditor : 0, kInvisibleInEditor);
}

void MeshDisappearRange(const Args& a, EWorldObject* obj, ReadState&) {
    Engine.SetObjectDisappearRange(obj, a.Real(1));
}

void MeshShadowDistance(const Args& a, EWorldObject* obj, ReadState&) { Engine.SetMeshShadowDistance(obj, a.Real(1)); }

// Word 1 is the switch, words 2 to 4 the vector, word 5 a number and word 6 a second flag.
void MeshStraightMoving(const Args& a, EWorldObject* obj, ReadState&) {
    Engine.SetStraightMoving(obj, a.Flag(1), Vec(a, 2), a.Real(5), a.Flag(6));
}

// Resets the condition to an empty text, so a "sound_for_mes_ifset" line must come after this one
// to last. The range comes first on the line and the file name second, as a single word.
void MeshSound(const Args& a, EWorldObject* obj, ReadState&) {
    char wave[256];
    CopyText("sound_for_mesh", wave, a.Word(2));
    Engine.SetMeshSound(obj, wave, a.Real(1), "");
}

// Reads the sound back first so that wave and range survive the write. The condition has room for
// 31 characters; a longer one is stored as empty.
void MeshSoundCondition(const Args& a, EWorldObject* obj, ReadState&) {
    char wave[256] = {};
    char condition[32] = {};
    float range = 0;
    Engine.GetMeshSound(obj, wave, static_cast<int>(sizeof wave), &range, condition, static_cast<int>(sizeof condition));
    CopyText("sound_for_mes_ifset", condition, a.rest);
    Engine.SetMeshSound(obj, wave, range, condition);
}

void MeshBushSound(const Args& a, EWorldObject* obj, ReadState&) {
    char wave[256];
    CopyText("bush_sound", wave, a.Word(2));
    Engine.SetMeshBushSound(obj, wave, a.Real(1));
}

// Writes the whole block, clearing the detailed flag, the sound and the offsets. The "shoot2" and
// "shoot3" lines fill those in, so they have to follow this line.
void MeshShoot(const Args& a, EWorldObject* obj, ReadState&) {
    MeshShootParams s;
    s.enabled = a.Flag(1);
    s.yawSpread = a.Real(2);
    s.pitchSpread = a.Real(3);
    // The burst numbers are read as integers although they are stored as floats: "2.7" gives 2.
    s.burstBase = static_cast<float>(a.Int(4));
    s.burstRandom = static_cast<float>(a.Int(5));
    s.pauseBase = a.Real(6);
    s.pauseRandom = a.Real(7);
    s.detailed = false;
    s.sound[0] = 0;
    s.offForward = s.offRight = s.offUp = 0;
    s.Set(obj);
}

// Starts from the object's current settings, so the spreads, bursts and pauses of MeshShoot stay.
void MeshShoot2(const Args& a, EWorldObject* obj, ReadState&) {
    MeshShootParams s;
    s.Get(obj);
    s.detailed = a.Flag(1);
    s.offForward = a.Real(2);
    s.offRight = a.Real(3);
    s.offUp = a.Real(4);
    s.Set(obj);
}

void MeshShoot3(const Args& a, EWorldObject* obj, ReadState&) {
    MeshShootParams s;
    s.Get(obj);
    CopyText("shoot_sound_file", s.sound, a.rest);
    s.Set(obj);
}

// Stored directly in the object, with no engine call, so this line does not itself enable or
// disable anything.
void MeshFlagsBackup(const Args& a, EWorldObject* obj, ReadState&) { obj->flags_backup_for_disabling = a.Int(1); }
void MeshIsDisabled(const Args& a, EWorldObject* obj, ReadState&) { obj->is_disabled = a.Byte(1); }

void MeshLightRay(const Args& a, EWorldObject* obj, ReadState&) {
    // The ray's flag is stored only; a new mesh has it set.
    Engine.SetLightRayParams(obj, a.Flag(1), a.Real(2), a.UInt(3), true);
}

// The sprite name is word 3, after the flag and the number, and ends at the first blank.
void MeshIntoSprite(const Args& a, EWorldObject* obj, ReadState&) {
    char sprite[256];
    CopyText("mesh_into_sprite", sprite, a.Word(3));
    Engine.SetMeshIntoSprite(obj, a.Flag(1), a.Real(2), sprite);
}

// Word 1 switches the link, word 2 names the target object and word 3 the socket, so neither name
// can contain a blank. Size is the limit for both: 1000 bytes for meshes and 32 for lights. A name
// that does not fit arrives empty.
template <int Size>
void LinkBySocket(const Args& a, EWorldObject* obj, const char* objectLabel, const char* socketLabel) {
    std::vector<char> target(Size), socket(Size);
    CopyText(objectLabel, Size, target.data(), a.Word(2));
    CopyText(socketLabel, Size, socket.data(), a.Word(3));
    Engine.LinkObjectBySocket(obj, a.Flag(1), target.data(), socket.data());
}

void MeshLinkBySocket(const Args& a, EWorldObject* obj, ReadState&) {
    LinkBySocket<1000>(a, obj, "szObjectName", "szSocketName");
}

void RigidType(const Args& a, EWorldObject* obj, ReadState&) {
    RigidBodyParams p;
    Engine.GetMeshRigidBodyParams(obj, &p);
    p.m_iShape = a.Int(1);
    Engine.SetMeshRigidBodyParams(obj, p);
}

// Word 4 goes to m_iValue5, and word 2 is skipped. The shape and the player-collision flag are
// kept, because their own lines set them.
void RigidPhysics(const Args& a, EWorldObject* obj, ReadState&) {
    RigidBodyParams p;
    Engine.GetMeshRigidBodyParams(obj, &p);
    p.m_fGravity = a.Real(1);
    p.m_fStepLength = 0.033f;  // the line's second number is not read
    p.m_iValue3 = a.Int(3);
    p.m_iValue5 = a.Int(4);
    p.m_fShotImpulse = a.Real(5);
    p.m_fSleepFactor = a.Real(6);
    Engine.SetMeshRigidBodyParams(obj, p);
}

void RigidCollideWithPlayer(const Args& a, EWorldObject* obj, ReadState&) {
    RigidBodyParams p;
    Engine.GetMeshRigidBodyParams(obj, &p);
    p.m_bCollideWithPlayer = a.Byte(1);
    Engine.SetMeshRigidBodyParams(obj, p);
}

void LightControl(const Args& a, EWorldObject* obj, ReadState&) {
    LightControlParams p;
    Engine.GetLightControlParams(obj, &p);
    p.m_bUseNamedLights = a.Byte(1);
    p.m_bSecondFlag = a.Byte(2);
    Engine.SetLightControlParams(obj, p);
}

// Index is the digit at the end of the keyword, 0 to 6. Reading the block first keeps the other
// names and the two flags.
template <int Index>
void LightControlName(const Args& a, EWorldObject* obj, ReadState&) {
    LightControlParams p;
    Engine.GetLightControlParams(obj, &p);
    CutText(p.m_szLight[Index], a.rest);
    Engine.SetLightControlParams(obj, p);
}

void PathGeneration(const Args& a, EWorldObject* obj, ReadState&) {
    PathGenerationParams p;
    Engine.GetPathGenerationParams(obj, &p);
    p.m_bEnabled = a.Byte(1);
    p.m_fHorizontalStep = a.Real(2);
    p.m_fVerticalStep = a.Real(3);
    p.m_fMaxDistance = a.Real(4);
    p.m_iMaxPlaces = a.Int(5);
    Engine.SetPathGenerationParams(obj, p);
}

// --- light property lines ---

void LightRange(const Args& a, EWorldObject* obj, ReadState&) { Engine.SetLightRange(obj, a.RestReal()); }

// Reading the colour first keeps its fourth component, which the line does not carry; red, green
// and blue are replaced.
template <int Which>  // 0 ambient, 1 diffuse, 2 specular
void LightColour(const Args& a, EWorldObject* obj, ReadState&) {
    pgfx::D3DCOLORVALUE c{0, 0, 0, 0};
    if (Which == 0) Engine.GetLightAmbient(obj, &c);
    if (Which == 1) Engine.GetLightDiffuse(obj, &c);
    if (Which == 2) Engine.GetLightSpecular(obj, &c);
    c.r = a.Real(1);
    c.g = a.Real(2);
    c.b = a.Real(3);
    if (Which == 0) Engine.SetLightAmbient(obj, c);
    if (Which == 1) Engine.SetLightDiffuse(obj, c);
    if (Which == 2) Engine.SetLightSpecular(obj, c);
}

void LightAttenuation(const Args& a, EWorldObject* obj, ReadState&) {
    Engine.SetLightAttenuation(obj, a.Real(1), a.Real(2), a.Real(3));
}

// Fetches one halo through the services and forces a terminator into its file name, so the
// handlers can change one part and send the rest back.
LightHaloParams GetHalo(ReadState& st, EWorldObject* obj, int index) {
    LightHaloParams h;
    st.services->GetLightHalo(obj, index, &h);
    h.file[sizeof h.file - 1] = 0;
    return h;
}

template <int Index>
void HaloOptions(const Args& a, EWorldObject* obj, ReadState& st) {
    LightHaloParams h = GetHalo(st, obj, Index);
    h.enabled = a.Flag(1);
    h.width = a.Real(2);
    h.height = a.Real(3);
    h.faceCamera = a.Flag(4);
    // The second halo has its range on this line as word 5. The first gets it from
    // "sprite_visible_distance", so here its stored range is kept.
    if (Index == 1) h.range = a.Real(5);
    st.services->SetLightHalo(obj, Index, h);
}

template <int Index>
void HaloName(const Args& a, EWorldObject* obj, ReadState& st) {
    LightHaloParams h = GetHalo(st, obj, Index);
    CopyText("", h.file, a.rest);
    st.services->SetLightHalo(obj, Index, h);
}

void HaloDistance(const Args& a, EWorldObject* obj, ReadState& st) {
    LightHaloParams h = GetHalo(st, obj, 0);
    h.range = a.Real(1);
    st.services->SetLightHalo(obj, 0, h);
}

void LightLinkBySocket(const Args& a, EWorldObject* obj, ReadState&) {
    LinkBySocket<32>(a, obj, "light_link_by_socket_ObjectName", "light_link_by_socket_SocketName");
}

// --- global lines ---

void GlobalFog(const Args& a, ReadState& st) {
    st.services->SetFogColor(a.UInt(1));
    st.services->SetFogFar(a.Real(2));
    st.services->SetFogNear(a.Real(3));
    if (a.Flag(4)) st.services->FogOn();
    else st.services->FogOff();
    // Ends the current object's block, so property lines after this one are skipped until the next
    // mesh or light line. The far-plane, ambient and background handlers do the same, while the
    // sky and shadow handlers leave the current object alone.
    st.current = nullptr;
}

void GlobalFarZ(const Args& a, ReadState& st) {
    st.services->SetFarZ(a.RestReal());
    st.current = nullptr;
}

void GlobalAmbient(const Args& a, ReadState& st) {
    st.services->SetAmbientColor(a.RestUInt());
    st.current = nullptr;
}

void GlobalBackground(const Args& a, ReadState& st) {
    st.services->SetBackgroundColor(a.RestUInt());
    st.current = nullptr;
}

// Builds an orientation from the two angles in degrees, with no roll, and returns its forward
// vector by value, because the orientation is local.
D3DXVECTOR3 SkyDirection(float pitch, float rotation) {
    Orientation o;
    o.FromYawPitchRoll(rotation * kDegToRad, pitch * kDegToRad, 0.0f);
    return *o.GetForward();
}

// The file has the pitch first and the rotation second. The console variables keep the angles in
// degrees, since the engine receives only the direction derived from them.
void GlobalSkyLightDirection(const Args& a, ReadState&) {
    float pitch = a.Real(1), rotation = a.Real(2);
    Console::SetVar("SkyLightRotation", rotation, 0);
    Console::SetVar("SkyLightPitch", pitch, 0);
    Engine.SetSkyLightDirection(SkyDirection(pitch, rotation));
}

void GlobalSkyShadowsDirection(const Args& a, ReadState&) {
    float pitch = a.Real(1), rotation = a.Real(2);
    Console::SetVar("SkyShadowsRotation", rotation, 0);
    Console::SetVar("SkyShadowsPitch", pitch, 0);
    Engine.SetSkyShadowsDirection(SkyDirection(pitch, rotation));
}

void GlobalSkyLightColour(const Args& a, ReadState&) { Engine.SetSkyLightColor(a.UInt(1)); }

void GlobalSkyMesh(const Args& a, ReadState& st) {
    // Copied to get a terminator: the rest is a view, and trailing blanks may follow it in the
    // line buffer.
    std::string file(a.rest);
    st.services->CreateSkyMesh(file.c_str());
}

void GlobalShadowColour(const Args& a, ReadState& st) { st.services->SetShadowColor(a.UInt(1)); }
void GlobalDepthShadowColour(const Args& a, ReadState& st) { st.services->SetDepthShadowColor(a.UInt(1)); }

// --- the tables, keyed by the lowered keyword ---

struct Tables {
    std::unordered_map<std::string, GlobalFn> global;
    std::unordered_map<std::string, PropertyFn> mesh;
    std::unordered_map<std::string, PropertyFn> light;
    // Parameter-block rows, by full keyword and kind.
    std::unordered_map<std::string, ActionFn> meshAction, lightAction;
    std::unordered_map<std::string, DeathFn> death;
    // Function and emitter number, 0 or 1.
    std::unordered_map<std::string, std::pair<EmitterFn, int>> emitter;
};

// Must use the same folding as LoadWorld applies to the keyword it reads, or the mixed-case rows
// would not be found.
std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldLower(c);
    return out;
}

// Builds the maps on the first call and returns the same ones afterwards; initialising a local
// static is thread-safe. Keys written out here must already be lower case, as they are stored
// unchanged.
const Tables& GetTables() {
    static const Tables t = [] {
        Tables t;
        t.global = {
            {"fog", GlobalFog},
            {"farz", GlobalFarZ},
            {"global_ambient_light", GlobalAmbient},
            {"background_color", GlobalBackground},
            {"sky_light_direction", GlobalSkyLightDirection},
            {"sky_shadows_direction", GlobalSkyShadowsDirection},
            {"sky_light_color", GlobalSkyLightColour},
            {"sky_mesh", GlobalSkyMesh},
            {"shadow_color", GlobalShadowColour},
            {"depth_shadow_color", GlobalDepthShadowColour},
        };
        const std::pair<const char*, PropertyFn> shared[] = {
            {"name", SetName},
            {"pesel", SetHandle},
            {"xpos", SetCoordinate<0>},
            {"ypos", SetCoordinate<1>},
            {"zpos", SetCoordinate<2>},
            {"flags", SetState},
            {"flag2", SetFlags},
            {"bezier_moving_____distance_to_calc_rotation", SetPathLookAhead},
        };
        for (const auto& [k, fn] : shared) {
            t.mesh[k] = fn;
            t.light[k] = fn;
        }
        t.mesh["bezier_moving_____start_node_name"] = SetPathStartNode<false>;
        t.mesh["bezier_moving_____other_parameters"] = SetPathParameters<false>;
        t.light["bezier_moving_____start_node_name"] = SetPathStartNode<true>;
        t.light["bezier_moving_____other_parameters"] = SetPathParameters<true>;
        const std::pair<const char*, PropertyFn> mesh[] = {
            {"rotation", MeshRotation},
            {"rotation_angles", MeshRotationAngles},
            {"scaling_axis", MeshScale},
            {"invisible_in_game", MeshInvisibleInGame},
            {"invisible_in_edytor", MeshInvisibleInEditor},
            {"disappear_range", MeshDisappearRange},
            {"shadow_dist", MeshShadowDistance},
            {"straight_moving", MeshStraightMoving},
            {"sound_for_mesh", MeshSound},
            {"sound_for_mes_ifset", MeshSoundCondition},
            {"bush_sound", MeshBushSound},
            {"shoot_from_mesh", MeshShoot},
            {"shoot2_from_mesh", MeshShoot2},
            {"shoot3_from_mesh", MeshShoot3},
            {"flags_backup_for_disabling", MeshFlagsBackup},
            {"is_disabled", MeshIsDisabled},
            {"light_ray", MeshLightRay},
            {"mesh_into_sprite", MeshIntoSprite},
            {"mesh_link_by_socket", MeshLinkBySocket},
            {"rigid_body_phys_type", RigidType},
            {"rigid_body_physics", RigidPhysics},
            {"rigid_body_phys_collide_with_player", RigidCollideWithPlayer},
            {"mesh_light_control_params", LightControl},
            {"mesh_light_control_light0", LightControlName<0>},
            {"mesh_light_control_light1", LightControlName<1>},
            {"mesh_light_control_light2", LightControlName<2>},
            {"mesh_light_control_light3", LightControlName<3>},
            {"mesh_light_control_light4", LightControlName<4>},
            {"mesh_light_control_light5", LightControlName<5>},
            {"mesh_light_control_light6", LightControlName<6>},
            {"path_generation", PathGeneration},
        };
        for (const auto& [k, fn] : mesh) t.mesh[k] = fn;
        const std::pair<const char*, PropertyFn> light[] = {
            {"range", LightRange},
            {"ambient", LightColour<0>},
            {"diffuse", LightColour<1>},
            {"specular", LightColour<2>},
            {"attenuation", LightAttenuation},
            {"sprite_options", HaloOptions<0>},
            {"sprite_name", HaloName<0>},
            {"sprite_visible_distance", HaloDistance},
            {"sprite2_options", HaloOptions<1>},
            {"sprite2_name", HaloName<1>},
            {"light_link_by_socket", LightLinkBySocket},
        };
        for (const auto& [k, fn] : light) t.light[k] = fn;
        for (const ActionRow& r : kActionRows) {
            // A kBoth row yields two keywords: "ifset" becomes "mesh_action_ifset" and
            // "light_action_ifset". "switch_light" has just the light bit and "play_music" just
            // the mesh bit, so each gets one.
            if (r.kinds & kMesh) t.meshAction[Lowered(std::string("mesh_action_") + r.suffix)] = r.fn;
            if (r.kinds & kLight) t.lightAction[Lowered(std::string("light_action_") + r.suffix)] = r.fn;
        }
        for (const DeathRow& r : kDeathRows) t.death[Lowered(std::string("death_params_") + r.suffix)] = r.fn;
        // Makes keywords such as "mesh_emit_sprite0_options" and "mesh_emit_sprite1_options",
        // which share a function and differ in the stored number.
        for (int e = 0; e < 2; ++e)
            for (const EmitterRow& r : kEmitterRows)
                t.emitter[Lowered(std::string("mesh_emit_sprite") + char('0' + e) + "_" + r.suffix)] = {r.fn, e};
        return t;
    }();
    return t;
}

// Applies one property line to the current object; false when the keyword
// is none of its kind's.
bool ApplyProperty(const Tables& t, const std::string& key, const Args& a, ReadState& st) {
    EWorldObject* obj = st.current;
    // Everything that is not a point light is treated as a mesh.
    const bool light = obj->m_iType == OBJ_POINT_LIGHT;
    const auto& props = light ? t.light : t.mesh;
    if (auto it = props.find(key); it != props.end()) {
        it->second(a, obj, st);
        return true;
    }
    const auto& actions = light ? t.lightAction : t.meshAction;
    if (auto it = actions.find(key); it != actions.end()) {
        ActionParams p;
        Engine.GetActionParams(obj, &p);
        it->second(p, a, light);
        Engine.SetActionParams(obj, p);
        return true;
    }
    if (auto it = t.death.find(key); it != t.death.end()) {
        DeathParams p;
        Engine.GetDeathParams(obj, &p);
        it->second(p, a, light);
        Engine.SetDeathParams(obj, p);
        return true;
    }
    if (!light) {
        if (auto it = t.emitter.find(key); it != t.emitter.end()) {
            SpriteEmitterParams e[2];
            // The engine hands over and takes back both emitters together, so the untouched one is
            // passed back with what was just read.
            Engine.GetSpriteEmitterParams(obj, &e[0], &e[1]);
            it->second.first(e[it->second.second], a, it->second.second);
            Engine.SetSpriteEmitterParams(obj, &e[0], &e[1]);
            return true;
        }
    }
    return false;
}

void AddMesh(const Args& a, ReadState& st) {
    // Cleared first: when the creation fails, the property lines meant for this object are skipped
    // instead of changing the previous one.
    st.current = nullptr;
    std::string_view file = a.Word(1);
    // A file name under two characters creates nothing.
    if (file.size() < 2) return;
    ObjectDesc desc;
    desc.type = OBJ_MESH;
    desc.state = STATE_DEFAULT;
    CopyText("mesh file name", desc.fileName, file);
    // A missing word means 1, which is why it is tested separately; Byte alone would turn it into
    // 0.
    desc.centre = a.Word(2).empty() ? 1 : a.Byte(2);
    WriteTech("before AddObject mesh");
    WriteTech(desc.fileName);
    EWorldObject* obj = Engine.AddObject(&desc);
    WriteTech("After AddObject");
    if (!obj) return;
    obj->m_bLevelObject = 1;
    st.current = obj;
}

// The line carries no values of its own; position, colours and range come from the property lines
// that follow.
void AddLight(const Args&, ReadState& st) {
    st.current = nullptr;
    ObjectDesc desc;
    desc.type = OBJ_POINT_LIGHT;
    desc.state = STATE_DEFAULT;
    WriteTech("before AddObject light");
    EWorldObject* obj = Engine.AddObject(&desc);
    WriteTech("after AddObject");
    if (!obj) return;
    obj->m_bLevelObject = 1;
    st.current = obj;
}

// Deletes every blocker mesh after handing it to the blocker table.
void TakeBlockers() {
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* obj = Engine.Slot(i);
        if (!obj->m_bActive || obj->m_iType != OBJ_MESH || !EWorldMgr::IsBlockerFile(obj->m_szFileName)) continue;
        if (!VisBlockers::AddBlocker(obj)) Console::Print("visibility blocker FAILED...");
        // Deleted even when the table refused it, so a blocker mesh does not stay behind as a
        // level object.
        Engine.DeleteObject(obj);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void safe_string_copy(const char* label, int size, char* dest, const char* source) {
    if (!dest || size <= 0) return;
    // A null source counts as an empty text and clears the destination without an error.
    if (!source) source = "";
    if (std::strlen(source) < static_cast<size_t>(size)) {
        std::memcpy(dest, source, std::strlen(source) + 1);
        return;
    }
    dest[0] = 0;
    const char* error = "ERROR: safe_string_copy() Source String Too Long!";
    const char* name = label ? label : "";
    Console::Print(error);
    WriteLog(error);
    Console::Print(name);
    WriteLog(name);
}

void EngineReaderServices::CreateSkyMesh(const char* fileName) { Engine.CreateSkyMesh(fileName); }
void EngineReaderServices::SetShadowColor(uint32_t argb) { Engine.SetShadowColor(argb); }
void EngineReaderServices::SetDepthShadowColor(uint32_t argb) { Engine.SetDepthShadowColor(argb); }

EWorldMgr::EWorldMgr() { m_szToken[0] = 0; }

// Compares just the first word, so blanks before the keyword do not matter; the copy gives
// CompareNames a terminated string.
bool EWorldMgr::IsKeyword(const char* line, const char* keyword) {
    if (!line || !keyword) return false;
    Args a;
    a.Split(line);
    std::string first(a.Word(0));
    return CompareNames(first.c_str(), keyword) == 0;
}

// Returns word n, counted from 1 after the keyword, or an empty string if there is none. The
// result lives in the shared token buffer and lasts until the next call of this method or
// GetRestOfLine. Texts beyond kTokenSize - 1 characters are cut.
const char* EWorldMgr::GetArgument(const char* line, int n) {
    // Cleared before the line is read, so the line must not be an earlier result of this object:
    // it would be empty by the time it is split.
    m_szToken[0] = 0;
    if (!line || n < 1) return m_szToken;
    Args a;
    a.Split(line);
    std::string_view w = a.Word(n);
    size_t len = w.size() < kTokenSize - 1 ? w.size() : kTokenSize - 1;
    if (len) std::memcpy(m_szToken, w.data(), len);
    m_szToken[len] = 0;
    return m_szToken;
}

// Shares the token buffer with GetArgument, so copy one result before asking for the other. Blanks
// inside the text are kept and those around it dropped.
const char* EWorldMgr::GetRestOfLine(const char* line) {
    m_szToken[0] = 0;
    if (!line) return m_szToken;
    Args a;
    a.Split(line);
    size_t len = a.rest.size() < kTokenSize - 1 ? a.rest.size() : kTokenSize - 1;
    if (len) std::memcpy(m_szToken, a.rest.data(), len);
    m_szToken[len] = 0;
    return m_szToken;
}

// Replaces what follows the last dot: "maps/level1.txt" becomes "maps/level1.bzr". A path without
// a dot, or a null one, gives just "bzr".
std::string EWorldMgr::BezierFileFor(const char* worldPath) {
    std::string path = worldPath ? worldPath : "";
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return "bzr";
    return path.substr(0, dot + 1) + "bzr";
}

// Compares the part after the last slash of either kind, so "meshes\visibility_blocker.x" matches
// from any folder.
bool EWorldMgr::IsBlockerFile(const char* fileName) {
    if (!fileName) return false;
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return CompareNames(base, "visibility_blocker.x") == 0;
}

// Returns false without touching the level when the path is null or the file cannot be opened. The
// services pointer must be set beforehand, because it is used unchecked. Unknown keywords are
// skipped silently, and a missing Bezier side file does not change the result.
bool EWorldMgr::LoadWorld(const char* path) {
    WriteTech("EWorldMgr::LoadWorld");
    WriteTech(path ? path : "");
    if (!path) return false;
    FILE* f = pfs::Open(path, "rt");
    if (!f) return false;

    const Tables& t = GetTables();
    ReadState st;
    st.services = m_pServices;
    // Fog starts off, so a world without a fog line has none, whatever the previous level used.
    st.services->FogOff();

    // One buffer for all lines; the words in a point into it, so they must be used up before the
    // next ReadLine.
    std::vector<char> buffer(kLineLimit + 1);
    Args a;
    a.words.reserve(16);
    std::string key;
    while (!std::feof(f)) {
        ReadLine(f, buffer.data(), kLineLimit);
        a.Split(buffer.data());
        // Also covers an empty last read, since feof turns true only after a read has hit the end.
        if (a.words.empty()) continue;
        key.assign(a.words[0]);
        for (char& c : key) c = FoldLower(c);

        if (key == "mesh") {
            AddMesh(a, st);
            continue;
        }
        if (key == "light") {
            AddLight(a, st);
            continue;
        }
        // Looked up before the object properties, so a level-wide keyword is handled as such even
        // while an object is current.
        if (auto it = t.global.find(key); it != t.global.end()) {
            it->second(a, st);
            continue;
        }
        if (st.current) ApplyProperty(t, key, a, st);
    }
    std::fclose(f);

    TakeBlockers();
    BezierMgr::Load(BezierFileFor(path).c_str());
    // Set whether or not the side file was found, as the result of Load is not looked at.
    Engine.m_bPathsJustLoaded = 1;
    return true;
}
