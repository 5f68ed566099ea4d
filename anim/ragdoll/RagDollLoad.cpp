// The rag-doll's records, its three files, its start and the operations by
// which the game pushes, drags and pins a body.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "anim/character/ZCharacterObject.h"
#include "anim/ragdoll/RagDoll.h"
#include "anim/skeleton/ZMojSzkielet.h"
#include "anim/skin/CFrameNode.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "anim/skin/SkinTags.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "platform/fs/FileSystem.h"

namespace ragdoll {

// ---- records -------------------------------------------------------------------

ZParticle::ZParticle() {
    // The struct gives its fields no initialisers, so this call provides their first values.
    Clear();
    skintags::Add("ZParticle");
}
ZParticle::~ZParticle() { skintags::Remove("ZParticle"); }

// Also run by ReadParticles on a slot before it is filled, so it leaves the tag count alone: the
// count follows construction and destruction only.
void ZParticle::Clear() {
    std::memset(name, 0, sizeof name);
    bone = nullptr;
    flag = 0;
    value = 0;
    std::memset(secondName, 0, sizeof secondName);
    position = previous = settled = stepStart = blendSource = blendTarget = {0, 0, 0};
    contacts = 0;
    next = nullptr;
}

strDistanceConstraint::strDistanceConstraint() { skintags::Add("strDistanceConstraint"); }
strDistanceConstraint::~strDistanceConstraint() { skintags::Remove("strDistanceConstraint"); }
strSelfCollisionConstraint::strSelfCollisionConstraint() { skintags::Add("strSelfCollisionConstraint"); }
strSelfCollisionConstraint::~strSelfCollisionConstraint() { skintags::Remove("strSelfCollisionConstraint"); }

ECharacterRagDoll::ECharacterRagDoll() = default;

// Frees the two constraint lists and the three arrays. The particles are members of the doll and
// go with it, and bones are only pointed to. Each array's tag is removed only if the array exists,
// matching the Add made when it was allocated, so a doll whose Load stopped early is released
// correctly too.
ECharacterRagDoll::~ECharacterRagDoll() {
    while (m_pDistance) {
        // The link has to be read before the record that holds it is deleted.
        strDistanceConstraint* next = m_pDistance->next;
        delete m_pDistance;
        m_pDistance = next;
    }
    while (m_pSelfCollision) {
        strSelfCollisionConstraint* next = m_pSelfCollision->next;
        delete m_pSelfCollision;
        m_pSelfCollision = next;
    }
    if (m_pCharacterCollisionTrojkaty) {
        delete[] m_pCharacterCollisionTrojkaty;
        skintags::Remove("m_pCharacterCollisionTrojkaty");
    }
    if (m_SDCTable) {
        delete[] m_SDCTable;
        skintags::Remove("m_SDCTable");
    }
    if (m_SSCDCTable) {
        delete[] m_SSCDCTable;
        skintags::Remove("m_SSCDCTable");
    }
}

// ---- words and numbers of the three files ------------------------------------

namespace {

// The words of one line: split at spaces only (a tab is part of a word),
// leading spaces skipped; missing words are empty.
struct Words {
    // The distance file is the widest, using words 0 to 7; further words on a line are dropped.
    static constexpr int kMax = 8;
    // Each word has room for a whole line, so a line without spaces still fits in word 0.
    char word[kMax][kLineLimit + 1] = {};
    explicit Words(const char* line) {
        const char* p = line;
        // Once the line has ended, the remaining rounds only write terminators: "a  b" gives "a",
        // "b" and six empty words.
        for (int i = 0; i < kMax; ++i) {
            while (*p == ' ') ++p;
            int n = 0;
            while (*p && *p != ' ') word[i][n++] = *p++;
            word[i][n] = 0;
        }
    }
    // Word i cut to a name field.
    const char* Name(int i, char (&out)[kNameSize]) const {
        // Names in the particle file and in both constraint files are cut here alike, so an
        // overlong name still matches when a constraint refers to it.
        StrCopy(out, word[i]);
        return out;
    }
};

// The longest leading decimal integer of the word; 0 without one, clamped
// to the int range.
int32_t WordInt(const char* w) {
    const char* p = w;
    bool negative = false;
    // Steps over either sign, but only '-' makes the result negative.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // The cap of 2^40 on each round keeps v * 10 from overflowing however many digits follow.
        // It lies above the int range, so the clamp at the end still gives the right limit:
        // "99999999999" becomes 2147483647.
        v = std::min<long long>(v * 10 + (*p++ - '0'), 1LL << 40);
    }
    if (negative) v = -v;
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The longest leading decimal floating-point number of the word (optionally
// signed, with an exponent); 0 without one. Read in the "C" locale and kept
// inside the float range.
float WordFloat(const char* w) {
    // The extent of the number is found by hand, so strtod_l sees only plain decimal text and
    // never its other forms, such as "inf", "nan" or hexadecimal.
    const char* p = w;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    int mantissa = int(p - digits);
    if (*p == '.') {
        ++p;
        const char* frac = p;
        while (*p >= '0' && *p <= '9') ++p;
        mantissa += int(p - frac);
    }
    // At least one digit is needed before or after the point: ".5" and "5." are numbers, while
    // "-", "." and "e5" give 0.
    if (mantissa == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        // The exponent counts only when a digit follows it, so "1.5e+x" is read as 1.5.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    char text[kLineLimit + 1];
    const size_t n = std::min<size_t>(size_t(p - w), kLineLimit);
    std::memcpy(text, w, n);
    text[n] = 0;
    // Created on the first call and kept for later ones. With it '.' is the decimal point whatever
    // locale the program has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double v = strtod_l(text, nullptr, c);
    // Clamped before the cast, because converting a double outside the float range is undefined.
    // "1e999" comes back from strtod_l as infinity and ends as FLT_MAX.
    return float(std::clamp<double>(v, -FLT_MAX, FLT_MAX));
}

// Calls `line` with the words of every line of the file; false when the
// file cannot be opened.
template <class F>
bool ForEachLine(const char* path, F&& line) {
    FILE* f = pfs::Open(path, "rt");
    if (!f) return false;
    char text[kLineLimit + 1];
    // feof turns true only after a read has met the end, so the last call may carry an empty line.
    // The callbacks must tolerate that: ReadParticles skips an empty first word, and the
    // constraint readers find no particle of that name.
    while (!std::feof(f)) {
        ReadLine(f, text, kLineLimit);
        line(Words(text));
    }
    std::fclose(f);
    return true;
}

// A console line that also goes to "!error.txt".
void Report(const char* text) {
    WriteLog(text);
    Console::Print(text);
}

}  // namespace

// ---- look-ups ------------------------------------------------------------------------

ZParticle* ECharacterRagDoll::FindParticle(const char* name) const {
    if (!name) return nullptr;
    // The list is in file order and duplicate names are not rejected on reading, so the first
    // particle of a name is the one found.
    for (ZParticle* p = m_pFirstParticle; p; p = p->next)
        if (CompareNames(p->name, name) == 0) return p;
    return nullptr;
}

namespace {
template <class C>
C* FindPair(C* list, const char* n1, const char* n2) {
    // The names match in either order. Both ends are dereferenced unchecked, which holds because
    // the readers create a record only after its particles were found.
    for (C* c = list; c; c = c->next) {
        const char* a = c->a->name;
        const char* b = c->b->name;
        if ((CompareNames(a, n1) == 0 && CompareNames(b, n2) == 0) ||
            (CompareNames(a, n2) == 0 && CompareNames(b, n1) == 0))
            return c;
    }
    return nullptr;
}
}  // namespace

strDistanceConstraint* ECharacterRagDoll::FindDistanceConstraint(const char* n1, const char* n2) const {
    return FindPair(m_pDistance, n1, n2);
}

strSelfCollisionConstraint* ECharacterRagDoll::FindSelfCollisionConstraint(const char* n1, const char* n2) const {
    // Looks at the constrained pair a and b; the pair c and d that sets the limit plays no part.
    return FindPair(m_pSelfCollision, n1, n2);
}

// ---- files ------------------------------------------------------------------------------

void ECharacterRagDoll::Refuse(const char* problem, const char* what) const {
    char text[Console::kPrintBuffer];
    StrCopy(text, "Rag-doll ");
    // Load fills the folder name before its first call to Refuse.
    StrAppend(text, m_szFolder);
    StrAppend(text, ": ");
    StrAppend(text, problem);
    StrAppend(text, " ");
    StrAppend(text, what);
    Report(text);
}

// Fills the particle array in file order and links the slots through `last`, so list and array run
// alike. The result says only whether the file could be opened.
bool ECharacterRagDoll::ReadParticles(const char* path) {
    ZParticle* last = nullptr;
    return ForEachLine(path, [&](const Words& w) {
        if (!w.word[0][0]) return;
        // Each line beyond the 160th particle is reported and skipped, and reading goes on. The
        // load then fails only if a name of the fixed table was among those dropped.
        if (m_iParticleCount >= kMaxParticles) {
            const ZVoSkinMesh* model = m_pOwner->m_pModel;
            char text[Console::kPrintBuffer];
            StrCopy(text, model && model->root ? "Too Many Particles In RagDoll: " : "Too Many Particles In RagDoll!");
            if (model && model->root) StrAppend(text, model->path);
            Report(text);
            return;
        }
        ZParticle& p = m_Particles[m_iParticleCount++];
        p.Clear();
        w.Name(0, p.name);
        p.bone = m_pSkeleton ? m_pSkeleton->FindBone(w.word[1]) : nullptr;
        // The word is read as an integer, so "1" and "-2" set the flag, while "0.5" reads as 0 and
        // clears it.
        p.flag = WordInt(w.word[2]) != 0;
        p.value = WordFloat(w.word[3]);
        w.Name(4, p.secondName);
        (last ? last->next : m_pFirstParticle) = &p;
        last = &p;
    });
}

// Words 0 and 1 name the particles, 2 and 3 are values, 4 the flag, 5 the number, 6 the third
// value and 7 a text. A file that cannot be opened leaves the list empty and does not fail the
// load. The rest length is not in the file; Start measures it.
void ECharacterRagDoll::ReadDistanceConstraints(const char* path) {
    ForEachLine(path, [&](const Words& w) {
        char a[kNameSize], b[kNameSize];
        w.Name(0, a), w.Name(1, b);
        // The first line for a pair stands; a later one is ignored, even with its names swapped.
        if (FindDistanceConstraint(a, b)) return;
        ZParticle* pa = FindParticle(a);
        ZParticle* pb = FindParticle(b);
        if (!pa || !pb) return;
        auto* c = new strDistanceConstraint;
        c->a = pa, c->b = pb;
        c->value1 = c->value1Copy = WordFloat(w.word[2]);
        c->value2 = c->value2Copy = WordFloat(w.word[3]);
        c->flag = WordInt(w.word[4]) != 0;
        c->number = WordInt(w.word[5]);
        c->value3 = WordFloat(w.word[6]);
        w.Name(7, c->text);
        // Prepending makes the list, and the solver table built from it, run in reverse file
        // order.
        c->next = m_pDistance;
        m_pDistance = c;
    });
}

// Unlike the distance file, a repeated pair is not filtered out: each valid line makes its own
// constraint. As new records go to the front, a look-up by names finds the last such line of the
// file.
void ECharacterRagDoll::ReadSelfCollisionConstraints(const char* path) {
    ForEachLine(path, [&](const Words& w) {
        char n[4][kNameSize];
        ZParticle* p[4];
        // Words 0 and 1 are the pair kept together, words 4 and 5 the pair whose distance gives
        // the limit; the values between and after them are read below.
        const int words[4] = {0, 1, 4, 5};
        bool all = true;
        // The look-up stands before `&& all`, so it runs for each of the four names, and one miss
        // keeps `all` false.
        for (int i = 0; i < 4; ++i) all = (p[i] = FindParticle(w.Name(words[i], n[i]))) && all;
        if (!all) return;
        auto* c = new strSelfCollisionConstraint;
        c->a = p[0], c->b = p[1], c->c = p[2], c->d = p[3];
        c->value1 = WordFloat(w.word[2]);
        c->value2 = WordFloat(w.word[3]);
        c->margin = WordFloat(w.word[6]);
        c->next = m_pSelfCollision;
        m_pSelfCollision = c;
    });
}

namespace {

// Solver table of a constraint list, in list order; nothing for an empty list.
template <class C>
DistanceEntry* MakeTable(C* list, int32_t* count, const char* tag) {
    *count = 0;
    for (C* c = list; c; c = c->next) ++*count;
    if (!*count) return nullptr;
    auto* table = new DistanceEntry[size_t(*count)];
    // Counted only when a table is really allocated, the same condition under which the destructor
    // removes the tag.
    skintags::Add(tag);
    int i = 0;
    // Entry i belongs to the i-th constraint of the list. The pointers stay valid because
    // particles live in the doll's own array; the length stays 0 until Start has measured the
    // pose.
    for (C* c = list; c; c = c->next, ++i) table[i] = {0.0f, &c->a->position, &c->b->position};
    return table;
}

// The bones the pose reads, with the head's first child checked apart.
constexpr ZMojSzkielet::Named kPoseBones[] = {
    ZMojSzkielet::Spine,     ZMojSzkielet::Neck,     ZMojSzkielet::Head,     ZMojSzkielet::LThigh,
    ZMojSzkielet::LCalf,     ZMojSzkielet::LFoot,    ZMojSzkielet::LUpperArm, ZMojSzkielet::LForearm,
    ZMojSzkielet::LHand,     ZMojSzkielet::RThigh,   ZMojSzkielet::RCalf,    ZMojSzkielet::RFoot,
    ZMojSzkielet::RUpperArm, ZMojSzkielet::RForearm, ZMojSzkielet::RHand};

}  // namespace

// Expects a freshly constructed doll, since the particle count and the lists are continued, not
// reset. After a false result the doll must not be started; what was already read stays for the
// destructor to free.
bool ECharacterRagDoll::Load(ZCharacterObject* owner, const char* deathFolder) {
    if (!deathFolder || !owner) return false;
    m_pOwner = owner;
    m_pSkeleton = owner->m_pSkeleton;
    StrCopy(m_szFolder, deathFolder);

    static const char* const kFiles[3] = {"\\particles.txt", "\\distance_constraints.txt",
                                          "\\selfcollision_constraints.txt"};
    char paths[3][kPathSize];
    for (int i = 0; i < 3; ++i) {
        // The sum must stay below 260 to leave room for the terminator. The longest file part has
        // 30 characters, so a folder of 229 passes (259) and one of 230 is refused.
        if (std::strlen(deathFolder) + std::strlen(kFiles[i]) >= size_t(kPathSize)) {
            char text[Console::kPrintBuffer];
            StrCopy(text, "Rag-doll path too long: ");
            StrAppend(text, deathFolder);
            Report(text);
            return false;
        }
        StrCopy(paths[i], deathFolder);
        StrAppend(paths[i], kFiles[i]);
    }
    // The particles come first because both constraint files are resolved against them by name.
    if (!ReadParticles(paths[0])) return false;
    ReadDistanceConstraints(paths[1]);
    ReadSelfCollisionConstraints(paths[2]);

    m_pCharacterCollisionTrojkaty = new strCollisionTriangle[kMaxTriangles];
    skintags::Add("m_pCharacterCollisionTrojkaty");
    m_uTriangleCount = 0;

    // A miss only clears this flag, so one load reports every missing particle and bone.
    bool whole = true;
    for (int i = 0; i < kNamed; ++i) {
        m_pNamed[i] = FindParticle(kParticleNames[i]);
        // P() dereferences this table without a check, which is why a single undefined name
        // refuses the doll.
        m_pNamedPositions[i] = m_pNamed[i] ? &m_pNamed[i]->position : nullptr;
        if (!m_pNamed[i]) {
            Refuse("no particle", kParticleNames[i]);
            whole = false;
        }
    }
    for (ZMojSzkielet::Named b : kPoseBones) {
        if (!m_pSkeleton || !m_pSkeleton->m_pNamed[b]) {
            Refuse("no bone", ZMojSzkielet::kBoneNames[b]);
            whole = false;
        }
    }
    // Asked only when the head exists; a missing head was already reported by the loop above.
    if (m_pSkeleton && m_pSkeleton->m_pNamed[ZMojSzkielet::Head] &&
        !m_pSkeleton->m_pNamed[ZMojSzkielet::Head]->firstChild) {
        Refuse("no bone", "below Bip01_Head");
        whole = false;
    }

    m_SDCTable = MakeTable(m_pDistance, &m_iDistanceCount, "m_SDCTable");
    m_SSCDCTable = MakeTable(m_pSelfCollision, &m_iSelfCollisionCount, "m_SSCDCTable");
    return whole;
}

// ---- start and the game's operations ----------------------------------------------------

void ECharacterRagDoll::Start(float startValue, bool precise) {
    // Needs a doll whose Load returned true. Posing comes first, as the lengths, the pin point and
    // the lying test below are all taken from the posed particles.
    PoseFromSkeleton();
    for (strDistanceConstraint* c = m_pDistance; c; c = c->next) {
        const D3DXVECTOR3 d = c->b->position - c->a->position;
        // Ends 3 apart on one axis and 4 on another give restSq 25 and rest 5.
        c->restSq = D3DXVec3Dot(&d, &d);
        c->rest = std::sqrt(c->restSq);
    }
    RefreshDistanceTable();
    for (strSelfCollisionConstraint* c = m_pSelfCollision; c; c = c->next) {
        // The limit for a and b is measured between c and d: 20 apart with a margin of 5 gives a
        // limit of 25, squared 625.
        const D3DXVECTOR3 d = c->d->position - c->c->position;
        c->limit = D3DXVec3Length(&d) + c->margin;
        c->limitSq = c->limit * c->limit;
    }
    RefreshSelfCollisionTable();
    m_fStartValue = startValue;
    m_bPrecise = precise ? 1 : 0;
    m_fStepLength = kStep;
    m_fAccumulator = 0;
    m_fStartFactor = 1.0f;
    m_bRunning = 1;
    m_bBlendingBack = 0;
    m_fSimulatedTime = 0;
    for (int g = 0; g < kImpulseGroups; ++g) m_vImpulse[g] = {0, 0, 0}, m_fImpulseTimer[g] = 0;
    m_bPinned = 0;
    // DragTo measures its first move from here, so dragging starts from the posed body.
    m_vPinPoint = P(N("glowa8"));
    // Taken once per start; ApplyHitRow relies on this value even after the body has moved.
    m_bLyingFlat = IsLyingFlat() ? 1 : 0;
}

// Compares the height span of fourteen body particles with 23: heights from 10 to 32 count as
// flat, from 10 to 33 do not.
bool ECharacterRagDoll::IsLyingFlat() const {
    static constexpr int kBody[14] = {N("P_miednica1"), N("P_miednica4"), N("miednica5"), N("miednica6"),
                                      N("L_miednica2"), N("L_miednica3"), N("L_tulow1"),  N("L_tulow2"),
                                      N("L_tulow3"),    N("L_tulow4"),    N("P_tulow1"),  N("P_tulow2"),
                                      N("P_tulow3"),    N("P_tulow4")};
    float lo = P(kBody[0]).y, hi = lo;
    for (int i : kBody) lo = std::min(lo, P(i).y), hi = std::max(hi, P(i).y);
    return hi - lo < 23.0f;
}

namespace {

// One impulse of a hit: a group's vector and timer.
struct Kick {
    // Index into m_vImpulse and m_fImpulseTimer, so it must stay below kImpulseGroups.
    int group;
    float strength, timer;
};
// A row of the hit table: what always happens and what happens only while
// the simulated time is below the limit.
struct HitRow {
    // Unused places are null, and Hit skips them.
    const char* names[5];
    Kick always;
    // With 0 the early kicks never run, since simulated time starts at 0 and the test is a strict
    // less-than.
    float limit;
    Kick early[2];
};
// 0 in early[].timer marks an unused kick.
constexpr HitRow kHitRows[] = {
    {{"lewa_reka"}, {3, 0.42f, 0.5f}, 0, {}},
    {{"prawa_reka"}, {4, 0.42f, 0.5f}, 0, {}},
    {{"lewa_noga"}, {5, 0.3f, 0.2f}, 1.2f, {{1, -0.9f, 0.6f}}},
    {{"prawa_noga"}, {6, 0.3f, 0.2f}, 1.2f, {{1, -0.9f, 0.6f}}},
    {{"gorny_tulow"}, {1, 0.3f, 0.6f}, 1.2f, {{3, 0.4f, 0.35f}, {4, 0.4f, 0.35f}}},
    {{"dolny_tulow", "manierka", "menazka", "ladownica1", "ladownica2"},
     {2, 0.37f, 0.7f}, 0.5f, {{3, -0.4f, 0.35f}, {4, -0.4f, 0.35f}}},
    {{"glowa"}, {0, 0.93f, 0.6f}, 1.0f, {{1, 0.83f, 0.46f}}},
};
// Positions in kHitRows; they must be changed along with the order of its rows.
constexpr int kLowerTorsoRow = 5, kUpperTorsoRow = 4;

}  // namespace

// The row's impulses along the unit direction, after clearing every group,
// damped while a body that started lying flat is young.
static void ApplyHitRow(ECharacterRagDoll& d, const HitRow& row, const D3DXVECTOR3& direction) {
    // Only the direction counts, not its length. A zero vector avoids the division and gives zero
    // impulses, though the timers are still set.
    const float len = D3DXVec3Length(&direction);
    const D3DXVECTOR3 n = len != 0 ? direction / len : D3DXVECTOR3(0, 0, 0);
    // A new hit replaces whatever earlier hits still had pending, in all groups.
    for (int g = 0; g < kImpulseGroups; ++g) d.m_vImpulse[g] = {0, 0, 0}, d.m_fImpulseTimer[g] = 0;
    auto kick = [&](const Kick& k) {
        d.m_vImpulse[k.group] = k.strength * n;
        d.m_fImpulseTimer[k.group] = k.timer;
    };
    kick(row.always);
    // For "lewa_noga" at 0.5 group 5 gets 0.3 along the direction and group 1 gets 0.9 against it;
    // at 1.5, past the limit of 1.2, only group 5 is kicked.
    if (d.m_fSimulatedTime < row.limit)
        for (const Kick& k : row.early)
            if (k.timer > 0) kick(k);
    // Has to follow the kicks, as it scales what they stored: the 0.93 and 0.6 of "glowa" become
    // 0.186 and 0.06.
    if (d.m_bLyingFlat && d.m_fSimulatedTime < 3.0f)
        for (int g = 0; g < kImpulseGroups; ++g) d.m_fImpulseTimer[g] *= 0.1f, d.m_vImpulse[g] *= 0.2f;
}

void ECharacterRagDoll::Hit(const char* bodyPart, const D3DXVECTOR3& direction) {
    // An unknown or null body part keeps this default, the "gorny_tulow" row.
    const HitRow* row = &kHitRows[kUpperTorsoRow];
    for (const HitRow& r : kHitRows) {
        bool match = false;
        for (const char* name : r.names) match = match || (name && CompareNames(name, bodyPart ? bodyPart : "") == 0);
        if (match) {
            row = &r;
            break;
        }
    }
    ApplyHitRow(*this, *row, direction);
}

// Has the same effect as a Hit on "dolny_tulow".
void ECharacterRagDoll::Push(const D3DXVECTOR3& direction) { ApplyHitRow(*this, kHitRows[kLowerTorsoRow], direction); }

void ECharacterRagDoll::Shove(const D3DXVECTOR3& v) {
    // The previous positions stay as they are. Verlet integration takes velocity from the
    // difference of the two, so the shift also acts as a push on the whole body.
    for (int i = 0; i < m_iParticleCount; ++i) m_Particles[i].position += v;
}

void ECharacterRagDoll::PushBone(const char* bone, const D3DXVECTOR3& offset) {
    for (ZParticle* p = m_pFirstParticle; p; p = p->next) {
        if (p->bone && p->bone->frame && CompareNames(p->bone->frame->m_szName, bone ? bone : "") == 0) {
            // Only the first particle on that bone is moved, and again without its previous
            // position; an unknown bone changes nothing.
            p->position += offset;
            return;
        }
    }
}

void ECharacterRagDoll::DragTo(const D3DXVECTOR3& point) {
    const D3DXVECTOR3 move = point - m_vPinPoint;
    // A jump of more than 15 carries the whole body along. Position and previous move together, so
    // no velocity arises from it. With the pin at the origin, a point 20 away shifts each particle
    // by 20, while one 10 away moves only the pin point.
    if (D3DXVec3Length(&move) > 15.0f) {
        for (int i = 0; i < m_iParticleCount; ++i) {
            m_Particles[i].position += move;
            m_Particles[i].previous += move;
        }
    }
    // Updated for small moves too, so the distance is measured from the last point given and short
    // drags do not add up to a jump.
    m_vPinPoint = point;
}

}  // namespace ragdoll
