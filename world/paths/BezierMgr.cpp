// The Bezier path manager: the side file's nodes, their measuring at load and
// the per-frame walk that places every object travelling on a path.
#include "world/paths/BezierMgr.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/math/Orientation.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr int kLineLimit = 256;
// Node tables have entries 0 to 500, so one step is 1/500 of a segment's length. Locate writes
// that share as the literal 0.002, so the two must change together.
constexpr int kSteps = 500;  // table steps per segment
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Head of a singly linked list that owns the nodes. New nodes go in front, so a search meets the
// node read last first, and of two nodes with the same name or nr the later one wins.
BezierNode* g_pFirst = nullptr;

// ---- numbers of a side-file line ------------------------------------------------------

bool StartsNumber(const char* w) {
    if (*w == '-' || *w == '+') ++w;
    return (*w >= '0' && *w <= '9') || (*w == '.' && w[1] >= '0' && w[1] <= '9');
}

// A decimal real in the "C" form; 0 when the word holds none. Values beyond
// the float range become the largest float of their sign.
float Real(const char* w) {
    // StartsNumber also turns away words such as "inf" and "nan", which from_chars would accept.
    // The sign is taken off by hand because from_chars does not take a leading plus.
    if (!StartsNumber(w)) return 0.0f;
    const bool negative = *w == '-';
    if (*w == '-' || *w == '+') ++w;
    const char* end = w;
    while (*end) ++end;
    double v = 0;
    const auto r = std::from_chars(w, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large, or too small: the sign of the exponent tells which.
        const char* e = w;
        while (*e && *e != 'e' && *e != 'E') ++e;
        // from_chars leaves v unchanged on a range error, so a value is chosen here: "1e-400"
        // becomes 0, while "1e400" becomes 1e300 and is then cut to the float limit below.
        v = (*e && e[1] == '-') ? 0.0 : 1e300;
    } else if (r.ec != std::errc()) {
        return 0.0f;
    }
    // v has no sign yet, so one comparison limits both directions. It must come before the cast,
    // since converting a double outside the float range is undefined.
    if (v > 3.4028234663852886e38) v = 3.4028234663852886e38;
    return static_cast<float>(negative ? -v : v);
}

// A decimal integer with an optional sign; 0 without digits; wraps modulo 2^32.
int32_t Int(const char* w) {
    bool negative = false;
    if (*w == '-' || *w == '+') negative = *w++ == '-';
    // Unsigned arithmetic keeps the wrap defined: "4294967295" ends as -1. Reading stops at the
    // first character that is not a digit, so "3.7" gives 3.
    uint32_t v = 0;
    for (; *w >= '0' && *w <= '9'; ++w) v = v * 10u + static_cast<uint32_t>(*w - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

void Reals(const char* line, float* out, int count) {
    // Word 0 is the keyword, so the values start at word 1. A word that holds no number stores 0.
    for (int i = 0; i < count; ++i) out[i] = Real(NthWord(line, i + 1));
}

// The rest of the line, blanks trimmed, cut to the field; nothing when empty.
template <size_t N>
void Text(char (&field)[N], const char* line) {
    char rest[kLineLimit + 1];
    StrCopy(rest, RestOfLine(line));
    if (TrimRight(rest) < 0 || rest[0] == ' ' || !rest[0]) return;
    StrCopy(field, rest);
}

// Applies one keyword line to the node.
void ApplyLine(BezierNode* n, const char* line) {
    struct Vec3Key {
        const char* key;
        float* field;
    };
    // The tables are built on every call because they point into this particular node. A keyword
    // that appears twice in a node overwrites the earlier value, and a line with an unknown
    // keyword changes nothing.
    const Vec3Key vectors[] = {{"pos", n->pos},
                               {"ksztalt1", n->ksztalt1},
                               {"ksztalt2", n->ksztalt2},
                               {"fixed_rotation", n->fixed_rotation},
                               {"interpolation_rotation", n->interpolation_rotation}};
    for (const Vec3Key& v : vectors)
        if (FirstWordIs(line, v.key)) return Reals(line, v.field, 3);
    struct FlagKey {
        const char* key;
        uint8_t* field;
    };
    const FlagKey flags[] = {{"dont_follow", &n->dont_follow}, {"emit_bomb", &n->emit_bomb},
                             {"blocker", &n->blocker},         {"dont_render", &n->dont_render},
                             {"pause_in_node", &n->pause_in_node}};
    for (const FlagKey& f : flags)
        if (FirstWordIs(line, f.key)) {
            *f.field = Int(NthWord(line, 1)) != 0 ? 1 : 0;
            return;
        }
    if (FirstWordIs(line, "values")) return Reals(line, n->values, 5);
    if (FirstWordIs(line, "nr")) n->nr = Int(NthWord(line, 1));
    else if (FirstWordIs(line, "next_in_path_nr")) n->next_in_path_nr = Int(NthWord(line, 1));
    else if (FirstWordIs(line, "pause_pause_time")) n->pause_pause_time = Real(NthWord(line, 1));
    else if (FirstWordIs(line, "gameai_set")) Text(n->gameai_set, line);
    else if (FirstWordIs(line, "gameai_unset")) Text(n->gameai_unset, line);
    else if (FirstWordIs(line, "give_action_to_mesh")) Text(n->give_action_to_mesh, line);
}

// ---- curve ----------------------------------------------------------------------------

struct DVec {
    double x, y, z;
};

DVec ToD(const float* p) { return {p[0], p[1], p[2]}; }

// The segment's point in double precision (the measuring sums 40,000 chords),
// written as offsets from P0 so that a segment whose points all coincide
// stays exactly at P0 and measures exactly 0.
DVec Point(const BezierNode* n, double t, double count) {
    // t runs from 0 to count: the measuring passes a sample index with the number of samples,
    // Locate a fraction with count 1. Outside that range the point is held at the segment's ends,
    // and a node without a successor is a single point.
    if (!n->successor || t < 0) return ToD(n->pos);
    if (t > count) return ToD(n->successor->pos);
    const double u = t / count, v = 1.0 - u;
    // Weights of the cubic's last three points. The weight of P0 is left out because all four sum
    // to 1: at u = 0.5, b and c are 0.375 and d is 0.125, which leaves 0.125 for P0 through the
    // offset form.
    const double b = 3 * u * v * v, c = 3 * u * u * v, d = u * u * u;
    const float* p0 = n->pos;
    const float* p1 = n->ksztalt1;
    const float* p2 = n->ksztalt2;
    const float* p3 = n->successor->pos;
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double o = p0[i];
        out[i] = o + b * (p1[i] - o) + c * (p2[i] - o) + d * (p3[i] - o);
    }
    return {out[0], out[1], out[2]};
}

double Chord(const DVec& a, const DVec& b) {
    const double x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

D3DXVECTOR3 ToF(const DVec& p) {
    return D3DXVECTOR3(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

// Calls fn(i, s) for the samples i = 0 to n of the segment, s the length of
// the chords from pos up to sample i.
template <class Fn>
void ForEachSample(const BezierNode* node, int n, Fn fn) {
    // Sample 0 lies on pos, so fn first gets a length of 0 and is called n + 1 times. Length and
    // table must be made with the same n, or the last s would not match the stored length.
    double s = 0;
    DVec prev = ToD(node->pos);
    for (int i = 0; i <= n; ++i) {
        const DVec p = Point(node, i, n);
        s += Chord(prev, p);
        prev = p;
        fn(i, s);
    }
}

// The end of a walk: the node's own pos, the distance back to 0.
void StopAt(BezierNode* n, double* distance, D3DXVECTOR3* position, uint8_t* end, BezierNode** node) {
    // Distance 0 means the start of the whole path, not this node: a caller that keeps moving
    // begins again at its start node on the next walk. position must not be null here; the other
    // outputs may be.
    if (node) *node = n;
    if (distance) *distance = 0;
    *position = D3DXVECTOR3(n->pos[0], n->pos[1], n->pos[2]);
    if (end) *end = 1;
}

float Lerp(float a, float b, float f) { return a + f * (b - a); }

// Back at a node of a cycle of `cycle` units with d at least that: takes the
// whole laps off at once, counting the bombs and blockers they pass, so the
// walk costs one lap whatever the distance.
void SkipLaps(BezierNode* at, double cycle, double* d, double* walked, int* bombCount, int* blockerCount) {
    // Needs cycle > 0 and d >= cycle. With a cycle of 100 and d at 350, three laps go, d becomes
    // 50 and walked grows by 300; two bomb nodes in the cycle add 6 to the count.
    const double laps = std::floor(*d / cycle);
    int bombs = 0, blockers = 0;
    const BezierNode* n = at;
    do {
        bombs += n->emit_bomb ? 1 : 0;
        blockers += n->blocker ? 1 : 0;
        n = n->successor;
    } while (n && n != at);
    const auto add = [laps](int* count, int perLap) {
        // The sum is made in double and limited before the cast, because a huge distance over a
        // short cycle can give more laps than an int holds.
        const double total = (count ? *count : 0) + laps * perLap;
        if (count) *count = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    };
    add(bombCount, bombs);
    add(blockerCount, blockers);
    *d -= laps * cycle;
    *walked += laps * cycle;
    // With very large distances rounding can leave d outside 0 to cycle. This brings it back in
    // range, so the walk that follows ends within one lap.
    if (*d >= cycle || *d < 0) *d = std::fmod(std::fabs(*d), cycle);
}

// A player-driven object speeds up while the player stands on it and slows
// down otherwise.
void DriveByPlayer(EWorldObject* obj) {
    if (Engine.Game().PlayerGroundObject() == obj) Engine.SpeedUpOnPath(obj, 0.7f);
    else Engine.SlowDownOnPath(obj, 0.7f);
}

}  // namespace

// ---- list ---------------------------------------------------------------------------------

BezierNode* BezierMgr::First() { return g_pFirst; }

BezierNode* BezierMgr::NewNode() {
    auto* n = new BezierNode{};
    MemTracker::Add("BezierNode");
    ++g_iLiveDirectB;
    n->next = g_pFirst;
    g_pFirst = n;
    return n;
}

// The head moves on before the delete because the link is stored in the node itself. Node pointers
// held elsewhere, such as an object's start node, dangle afterwards and must be replaced before
// the next Update.
void BezierMgr::DeleteAll() {
    while (g_pFirst) {
        BezierNode* n = g_pFirst;
        g_pFirst = n->next;
        delete n;
        MemTracker::Remove("BezierNode");
        --g_iLiveDirectB;
    }
}

BezierNode* BezierMgr::FindNode(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (BezierNode* n = g_pFirst; n; n = n->next)
        if (CompareNames(n->name, name) == 0) return n;
    return nullptr;
}

// Works in passes that depend on each other: read all nodes, link them (a node may name one
// further down the file), measure them (needs the successor's pos), then build the tables (needs
// the length). Nodes already in the list stay and are linked again along with the new ones. False
// means the file did not open, with the list unchanged.
bool BezierMgr::Load(const char* path) {
    FILE* f = path ? pfs::Open(path, "rt") : nullptr;
    if (!f) return false;
    char line[kLineLimit + 1];
    BezierNode* current = nullptr;
    while (!std::feof(f)) {
        // Emptied first so that a read that delivers nothing at the end of the file does not apply
        // the previous line again.
        line[0] = 0;
        ReadLine(f, line, kLineLimit);
        if (FirstWordIs(line, "bezier_node")) {
            current = NewNode();
            Text(current->name, line);
        } else if (current) {
            ApplyLine(current, line);
        }
    }
    std::fclose(f);

    for (BezierNode* n = g_pFirst; n; n = n->next) {
        n->successor = nullptr;
        for (BezierNode* m = g_pFirst; m; m = m->next)
            if (m->nr == n->next_in_path_nr) {
                n->successor = m;
                break;
            }
    }
    for (BezierNode* n = g_pFirst; n; n = n->next) {
        n->length = ComputeLength(n, kChords);
        // This is a report and does not fail the load. Locate steps over such a segment, since no
        // distance is below a length of 0.
        if (n->successor && n->length == 0)
            Console::Print("ERROR: BezierMgr.cpp  *** Bezier Curve Is Not Finish and Length == 0 !!! ***");
    }
    for (BezierNode* n = g_pFirst; n; n = n->next) BuildDistanceTable(n, kChords);
    return true;
}

// ---- curve and tables -----------------------------------------------------------------------

D3DXVECTOR3 BezierMgr::Evaluate(const BezierNode* node, double t, double n) { return ToF(Point(node, t, n)); }

double BezierMgr::ComputeLength(const BezierNode* node, int n) {
    if (!node || !node->successor) return 0;
    double sum = 0;
    ForEachSample(node, n, [&](int, double s) { sum = s; });
    return sum;
}

// table[k] holds the curve parameter, from 0 to 1, at which k/500 of the length has been covered.
// Equal distances cover unequal parameter steps on a bent curve, so Locate needs this to move at
// an even speed.
void BezierMgr::BuildDistanceTable(BezierNode* node, int n) {
    if (!node) return;
    double* table = node->table;
    const double length = node->length;
    // Written as a negation so that NaN is caught too. The entries still get defined values,
    // though no distance can be looked up in them.
    if (!(length > 0) || !std::isfinite(length)) {
        for (int k = 0; k < kSteps; ++k) table[k] = 0;
        table[kSteps] = 1.0;
        return;
    }
    for (int k = 0; k < kSteps; ++k) table[k] = -1;
    ForEachSample(node, n, [&](int i, double s) {
        // With a length of 1000, a sample at s = 250 falls in entry 125. The first sample to reach
        // an entry sets it, and -1 marks entries not reached yet.
        double k = std::trunc(s * kSteps / length);
        if (!(k >= 0)) k = 0;
        if (k > kSteps) k = kSteps;
        const int e = static_cast<int>(k);
        if (table[e] == -1) table[e] = static_cast<double>(i) / n;
    });
    // Entry 0 must be set before the loop, which fills each gap from the entry below it; a step
    // that no sample hit repeats the last parameter.
    table[0] = 0;
    for (int k = 1; k < kSteps; ++k)
        if (table[k] == -1) table[k] = table[k - 1];
    table[kSteps] = 1.0;
}

// ---- walk -----------------------------------------------------------------------------------

void BezierMgr::Locate(BezierNode* start, double* distance, float* speed, float* roll, D3DXVECTOR3* position,
                       uint8_t* dontFollow, uint8_t* end, int* bombCount, BezierNode** node, int* blockerCount,
                       D3DXVECTOR3* rotation) {
    // Walks the successors from start, taking each length off the distance until the rest falls
    // inside a segment. blockerCount is added to, not cleared, so the caller passes a zeroed
    // counter.
    if (!start || !position || !distance) return;
    if (*distance < 0) *distance = 0;
    if (end) *end = 0;
    if (dontFollow) *dontFollow = 0;
    if (bombCount) *bombCount = 0;
    // visited and walked are scratch values kept in the shared nodes and valid for one walk, so
    // two walks must not overlap.
    for (BezierNode* n = g_pFirst; n; n = n->next) n->visited = 0;

    // A distance the walk cannot use ends it where it starts.
    if (!std::isfinite(*distance)) return StopAt(start, distance, position, end, node);

    double d = *distance;
    double walked = 0;      // taken off d so far
    double loopLength = 0;  // each node counted once
    BezierNode* n = start;
    for (;;) {
        if (n->visited) {
            // Round again: a cycle that gained no distance, or one too short
            // against d to lower it, would never end.
            const double cycle = walked - n->walked;
            if (!(cycle > 0) || d - cycle == d) return StopAt(n, distance, position, end, node);
            // For A (50) leading into B (100) and C (200) and back to B, walked was 50 at the
            // first visit to B and is 350 now, so the cycle is 300 and the lead-in stays out of
            // it.
            if (d >= cycle) SkipLaps(n, cycle, &d, &walked, bombCount, blockerCount);
        }
        // A node counts on arrival, before the test that ends the walk, so the segment the object
        // is now on is included.
        if (blockerCount && n->blocker) ++*blockerCount;
        if (bombCount && n->emit_bomb) ++*bombCount;
        if (d < n->length && n->length > 0) break;
        if (!n->visited) {
            loopLength += n->length;
            n->visited = 1;
            n->walked = walked;
        }
        d -= n->length;
        walked += n->length;
        if (!n->successor) return StopAt(n, distance, position, end, node);
        n = n->successor;
    }

    if (d < 0) d = 0;
    if (dontFollow) *dontFollow = n->dont_follow;
    // Never null here: a node without a successor has length 0, so the loop cannot break on it.
    const BezierNode* s = n->successor;
    const float f = static_cast<float>(d / n->length);
    if (speed) *speed = Lerp(n->values[0], s->values[0], f);
    if (roll) *roll = Lerp(n->values[1], s->values[1], f);
    if (rotation)
        *rotation = D3DXVECTOR3(Lerp(n->interpolation_rotation[0], s->interpolation_rotation[0], f),
                                Lerp(n->interpolation_rotation[1], s->interpolation_rotation[1], f),
                                Lerp(n->interpolation_rotation[2], s->interpolation_rotation[2], f));

    // With a length of 1000 and d at 301, e is 150, a step is 2 units and h is 0.5: the position
    // lies halfway between the points of entries 150 and 151.
    double e = std::trunc(d * kSteps / n->length);
    e = e < 0 ? 0 : (e > kSteps ? kSteps : e);
    const int e0 = static_cast<int>(e);
    const int e1 = e0 + 1 > kSteps ? kSteps : e0 + 1;
    const DVec a = Point(n, n->table[e0], 1);
    const DVec b = Point(n, n->table[e1], 1);
    const double step = n->length * 0.002;
    const double h = step > 0 ? (d - step * e0) / step : 0;
    *position = ToF({a.x + h * (b.x - a.x), a.y + h * (b.y - a.y), a.z + h * (b.z - a.z)});

    // The walk came back to this node, so a full round is reported and taken off the caller's
    // distance. On a loop of 100 and 200 units, a distance of 310 becomes 10.
    if (n->visited) {
        if (end) *end = 1;
        *distance -= loopLength;
    }
    if (node) *node = n;
}

// The position is written at every valid call, but the orientation keeps the caller's value on a
// dont_follow segment, at the end of the path, or when no direction can be found.
void BezierMgr::MoveObject(BezierNode* start, double* distance, float* speed, D3DXVECTOR3* position,
                           D3DXQUATERNION* orientation, uint8_t* end, int* bombCount, BezierNode** node,
                           int* blockerCount, const D3DXQUATERNION& baseRotation, float lookAhead) {
    float roll = 0;
    uint8_t dontFollow = 0, atEnd = 0;
    D3DXVECTOR3 rotation(0, 0, 0);
    BezierNode* found = nullptr;
    Locate(start, distance, speed, &roll, position, &dontFollow, &atEnd, bombCount, &found, blockerCount, &rotation);
    if (end) *end = atEnd;
    if (node) *node = found;
    if (!start || !position || dontFollow || atEnd || !found) return;

    // A second walk from a copy of the distance finds a point further along to look at. Its
    // optional outputs are null so that the counters and speed of the first walk stay as they are.
    double ahead = *distance + lookAhead;
    D3DXVECTOR3 next(0, 0, 0);
    Locate(start, &ahead, nullptr, nullptr, &next, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const D3DXVECTOR3 dir = next - *position;
    if (!orientation || (dir.x == 0 && dir.y == 0 && dir.z == 0)) return;

    const auto rad = [](float deg) { return static_cast<float>(deg * kDegrees); };
    D3DXQUATERNION fixed, turned, q;
    // The file's angles are in x, y, z order and in degrees, while D3DX takes yaw (y), pitch (x),
    // roll (z) in radians.
    D3DXQuaternionRotationYawPitchRoll(&fixed, rad(found->fixed_rotation[1]), rad(found->fixed_rotation[0]),
                                       rad(found->fixed_rotation[2]));
    D3DXQuaternionRotationYawPitchRoll(&turned, rad(rotation.y), rad(rotation.x), rad(rotation.z));
    Orientation look;
    look.FromDirection(dir.x, dir.y, dir.z);
    // D3DXQuaternionMultiply applies its first factor first, so the base rotation, the fixed and
    // the interpolated one turn the object before it is aimed along the path. The roll comes last,
    // about the direction of travel.
    D3DXQuaternionMultiply(&q, &baseRotation, &fixed);
    D3DXQuaternionMultiply(&q, &q, &turned);
    D3DXQuaternionMultiply(&q, &q, &look.q);
    Orientation result;
    result.SetQuaternion(q);
    result.Rotate(dir, rad(roll));
    *orientation = result.q;
}

// ---- frame ------------------------------------------------------------------------------------

void BezierMgr::UpdateObject(EWorldObject* obj) {
    BezierMotion& b = obj->m_Bezier;
    const float dt = Engine.m_fFrameTime;
    // Motion state: 0 standing, 1 on the path (also while paused), 2 slowing down, 3 speeding up.
    b.m_iMotionState = 0;
    if (!b.m_bMoving || !b.m_pStartNode) return;
    b.m_iMotionState = 1;

    if (b.m_bPaused) {
        b.m_fPauseTimer -= dt;
        if (b.m_fPauseTimer >= 0) return;
        b.m_bPaused = 0;
    }

    // num / den is the share of full speed, 1 without a ramp. A ramp of 0.5 in a duration of 2
    // gives a quarter of the speed; the limits below keep a frame that overshoots from reversing
    // or exceeding it.
    float num = 1, den = 1;
    if (b.m_bSlowing) {
        if (b.m_fRamp <= 0) {
            b.m_iMotionState = 0;
            // A player-driven object stopped here still answers the player
            // stepping on, or it would never move again.
            if (b.m_bPlayerDriven) DriveByPlayer(obj);
            return;
        }
        b.m_fRamp -= dt;
        b.m_iMotionState = 2;
        num = b.m_fRamp;
        den = b.m_fRampDuration;
    } else if (b.m_bSpeeding) {
        if (b.m_fRamp > b.m_fRampDuration) {
            b.m_bSpeeding = 0;
        } else {
            b.m_fRamp += dt;
            num = b.m_fRamp;
            den = b.m_fRampDuration;
            b.m_iMotionState = 3;
        }
    }
    if (num < 0) num = 0;
    if (num > den) num = den;

    b.m_fLapTimer += dt;
    if (b.m_bLoopMode) {
        // In loop mode a lap lasts a fixed time: an object that arrives early waits here, and one
        // still under way is put back to the start when the time is up.
        if (b.m_bEndReached && b.m_fLapTimer < b.m_fLapPeriod) return;
        if (b.m_fLapTimer >= b.m_fLapPeriod) {
            // The lap now ending is not yet in m_uLaps, hence the + 1: with a limit of 3 the
            // object stops when m_uLaps is 2. A limit of 0 means no limit.
            if (b.m_uLapLimit != 0 && b.m_uLaps + 1 >= b.m_uLapLimit) {
                Engine.StopBezierPath(obj);
                return;
            }
            b.m_dDistance = 0;
            ++b.m_uLaps;
            b.m_fLapTimer = 0;
            b.m_iBombCount = 0;
            b.m_bEndReached = 0;
        }
    }

    float v = b.m_fSpeed;
    if ((b.m_bSlowing || b.m_bSpeeding) && den != 0) v = v * num / den;
    b.m_dDistance += static_cast<double>(dt) * v;

    Orientation o;
    // Starts from the present orientation because MoveObject may leave q untouched.
    Engine.GetObjectOrientation(obj, &o);
    D3DXQUATERNION q = o.q;
    const D3DXQUATERNION base(b.m_qBaseRotation[0], b.m_qBaseRotation[1], b.m_qBaseRotation[2],
                              b.m_qBaseRotation[3]);
    D3DXVECTOR3 pos(0, 0, 0);
    uint8_t end = 0;
    int bombs = 0, blockers = 0;
    BezierNode* node = nullptr;
    // Distance and speed are both input and output: the walk wraps the distance at a round and
    // stores the path's speed at this point, which drives the next frame.
    MoveObject(b.m_pStartNode, &b.m_dDistance, &b.m_fSpeed, &pos, &q, &end, &bombs, &node, &blockers, base,
               b.m_fLookAhead);
    o.SetQuaternion(q);
    Engine.SetObjectOrientation(obj, o);
    Engine.SetObjectPosition(obj, pos);

    // Events fire when the node changes, and just for the node where the walk ended; nodes passed
    // over within one long frame do not fire theirs.
    if (node != b.m_pLastNode) {
        b.m_pLastNode = node;
        if (node) {
            if (HasActionServices()) {
                if (node->gameai_set[0]) Actions().SetVariable(node->gameai_set, obj);
                if (node->gameai_unset[0]) Actions().UnsetVariable(node->gameai_unset, obj);
            }
            Engine.RunAction(node->give_action_to_mesh, 0);
            if (node->pause_in_node) {
                // The walk has usually run a little past the node, so the object is put back on it
                // for the pause. m_dDistance keeps the overshoot, and m_pLastNode is already set,
                // so the pause does not start again on resuming.
                b.m_bPaused = 1;
                b.m_fPauseTimer = node->pause_pause_time;
                Engine.SetObjectPosition(obj, D3DXVECTOR3(node->pos[0], node->pos[1], node->pos[2]));
            }
        }
    }

    // Compares counts rather than nodes, so several bomb nodes passed in one frame still make a
    // single EmitBomb call.
    if (bombs != b.m_iBombCount) {
        Engine.EmitBomb(obj);
        b.m_iBombCount = bombs;
    }

    if (end) {
        if (b.m_bLoopMode) {
            b.m_bEndReached = 1;
        } else {
            // Without loop mode the lap ends on arrival. It is counted before the limit test, so
            // no + 1 is needed as above.
            ++b.m_uLaps;
            b.m_fLapTimer = 0;
            b.m_iBombCount = 0;
            if (b.m_uLapLimit != 0 && b.m_uLaps >= b.m_uLapLimit) {
                Engine.StopBezierPath(obj);
                return;
            }
        }
    }

    if (blockers != b.m_iBlockerCount) {
        b.m_iBlockerCount = blockers;
        if (!b.m_bPassBlockers) {
            Engine.SlowDownOnPath(obj, 0.7f);
            b.m_bHeld = 1;
        }
    }

    if (b.m_bPlayerDriven) DriveByPlayer(obj);
}

void BezierMgr::Update() {
    const bool justLoaded = Engine.m_bPathsJustLoaded != 0;
    if (justLoaded) {
        for (int i = 0; i < EEngine::kMaxObjects; ++i) {
            EWorldObject* obj = Engine.Slot(i);
            BezierMotion& b = obj->m_Bezier;
            // Leaves out free slots, objects without an active path, and those already started or
            // moving, whose progress a new start would disturb.
            if (!obj->m_bActive || !b.m_bActive || b.m_bStarted || b.m_bMoving) continue;
            Engine.StartBezierPath(obj);
            b.m_bStarted = 1;
        }
    }
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* obj = Engine.Slot(i);
        if (!obj->m_bActive) continue;
        UpdateObject(obj);
    }
    // The stop comes after the update so that objects that should wait have been placed on their
    // path once. A restored save skips it, leaving their motion as it is.
    if (justLoaded) {
        if (!Engine.Game().IsSaveRestored())
            for (int i = 0; i < EEngine::kMaxObjects; ++i) {
                EWorldObject* obj = Engine.Slot(i);
                if (obj->m_bActive && obj->m_Bezier.m_bActive && !obj->m_Bezier.m_bStartAtOnce)
                    Engine.SlowDownOnPath(obj, 0);
            }
        Engine.m_bPathsJustLoaded = 0;
    }
}
