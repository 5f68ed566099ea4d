// The Bezier paths: the side file's keywords and links, the curve and its
// distance table, the walk along a path and the per-frame motion of objects.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/ActionServices.h"
#include "tests/support/TempDir.h"
#include "tests/world/PathTestSupport.h"
#include "world/paths/BezierMgr.h"

using namespace pathtest;

namespace {

// The whole line is compared with the console tail, so the spacing and the asterisks have to match
// the printed text exactly.
const char* const kLengthZero = "ERROR: BezierMgr.cpp  *** Bezier Curve Is Not Finish and Length == 0 !!! ***";

// Returns the newest `count` lines, oldest first: the console's last index, kScrollLines - 1,
// holds the latest line. Tests print "--" beforehand and ask for one line more than they expect;
// finding the marker in first place proves that nothing else was printed in between. `count` must
// not exceed kScrollLines, or the index starts below zero.
std::vector<std::string> ConsoleTail(int count) {
    std::vector<std::string> out;
    for (int i = Console::kScrollLines - count; i < Console::kScrollLines; ++i) out.push_back(Console::Line(i));
    return out;
}

// The tolerance is absolute and applies to each component by itself. Places found through the
// distance table are mostly checked to 2e-3, as the table only approximates the curve; a tolerance
// of 0 asks for exactly the same floats.
void ExpectAt(const D3DXVECTOR3& p, float x, float y, float z, float tol = 1e-3f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

struct P3 {
    float x, y, z;
};

std::string Vec(const char* key, const P3& p) {
    char b[160];
    std::snprintf(b, sizeof b, "%s %.4f %.4f %.4f\n", key, p.x, p.y, p.z);
    return b;
}

// A path of straight segments through the points, nodes "n0", "n1", ...
// numbered from 1. The control points sit at a quarter and at 0.6 of each
// segment, so the curve parameter is not the share of the distance: only the
// distance table finds the right place. `extra` adds lines to node i.
std::string StraightPath(const std::vector<P3>& pts, bool closed, const std::map<int, std::string>& extra = {},
                         float speed = 10) {
    std::string s;
    const int n = int(pts.size());
    for (int i = 0; i < n; ++i) {
        const P3 a = pts[i];
        const bool last = i == n - 1;
        // The last node of an open path takes itself as its target, so both its control points
        // fall on its own pos. On a closed path it aims back at the first point.
        const P3 b = last ? (closed ? pts[0] : a) : pts[i + 1];
        const auto at = [&](float f) { return P3{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)}; };
        s += "bezier_node n" + std::to_string(i) + "\n";
        s += "nr " + std::to_string(i + 1) + "\n";
        s += Vec("pos", a) + Vec("ksztalt1", at(0.25f)) + Vec("ksztalt2", at(0.6f));
        s += "values " + std::to_string(speed) + " 0 0 0 0\n";
        // Node i carries number i + 1, so its successor is i + 2. Three points give the links 2,
        // 3, 1 when closed and 2, 3, 0 when open; no node is numbered 0, which leaves the last one
        // without a successor.
        s += "next_in_path_nr " + std::to_string(last ? (closed ? 1 : 0) : i + 2) + "\n";
        // The extra lines come before the next bezier_node line, so they belong to node i. As they
        // follow the standard keywords, a repeated keyword here replaces the value written above.
        if (auto it = extra.find(i); it != extra.end()) s += it->second;
    }
    return s;
}

// Each test writes a path file through Load, then either asks Locate for places directly or puts a
// cart on the path with Traveller and steps it with Frames. The engine, its services and the
// settings are globals, so SetUp installs the doubles held here and TearDown takes them out again.
// The doubles are members and die with the fixture; a pointer left in the engine would dangle in
// the next test.
class Paths : public ::testing::Test {
protected:
    testsupport::TempDataDir dir{"paths"};
    PathEngineServices engineServices;
    PathGameServices gameServices;
    RecordingVars vars;
    TestObjects objects;
    // Copied while the fixture is constructed, which is before SetUp changes Debug, so TearDown
    // restores the settings as the test found them.
    GlobalSettings saved = g_Settings;

    void SetUp() override {
        Engine.SetServices(&engineServices);
        Engine.SetGameServices(&gameServices);
        SetActionServices(&vars);
        Engine.m_bPathsJustLoaded = 0;
        g_Settings.Debug = 1;
    }
    void TearDown() override {
        // The nodes go first, while the services are still installed.
        BezierMgr::DeleteAll();
        SetActionServices(nullptr);
        Engine.SetGameServices(nullptr);
        Engine.SetServices(nullptr);
        Engine.m_bPathsJustLoaded = 0;
        Engine.m_fFrameTime = 0;
        g_Settings = saved;
    }

    // Replaces the nodes of any earlier load, so a test may call it several times. Node pointers
    // taken before the call are invalid afterwards and have to be looked up again by name.
    bool Load(const std::string& text) {
        BezierMgr::DeleteAll();
        dir.write("worlds/p.bzr", text);
        return BezierMgr::Load("worlds\\p.bzr");
    }
    static BezierNode* Node(const char* name) { return BezierMgr::FindNode(name); }

    // An object on the path from `start`, started as the first update after
    // loading starts it.
    EWorldObject* Traveller(const char* start, float lookAhead = 1) {
        EWorldObject* o = objects.Add("cart");
        Engine.SetBezierParams(o, true, start, 0, 0, false, 0, true, false, true, lookAhead);
        // Only raises the flag: the cart starts in the next Update. Until then a test can still
        // change its m_Bezier fields, such as the loop mode or the lap limit, and have them count
        // from the first frame.
        Engine.m_bPathsJustLoaded = 1;
        return o;
    }
    // The frame time stays set after the call, so a later direct Update runs with the same dt. The
    // first frame after Traveller starts the cart without moving it; n frames therefore cover n -
    // 1 steps of speed times dt.
    static void Frames(int count, float dt) {
        Engine.m_fFrameTime = dt;
        for (int i = 0; i < count; ++i) BezierMgr::Update();
    }
    static D3DXVECTOR3 PosOf(EWorldObject* o) { return TestObjects::Payload(o).pos; }

    // The defaults are values the tests never expect, such as speed -1 and end flag 9, so an
    // output that Locate leaves unwritten fails the comparison.
    struct Place {
        D3DXVECTOR3 pos{-1, -1, -1};
        double distance = 0;
        float speed = -1;
        uint8_t end = 9;
        BezierNode* node = nullptr;
    };
    // The distance goes both ways: the caller's value enters in p.distance and comes back as
    // Locate leaves it, lowered by a loop or set to 0. The null arguments are outputs that these
    // tests do not ask for.
    static Place LocateAt(BezierNode* start, double d) {
        Place p;
        p.distance = d;
        BezierMgr::Locate(start, &p.distance, &p.speed, nullptr, &p.pos, nullptr, &p.end, nullptr, &p.node, nullptr,
                          nullptr);
        return p;
    }
};

// ---- loading ----------------------------------------------------------------------------

TEST_F(Paths, LoadReadsEveryKeywordAndIgnoresTheRest) {
    // The text mixes upper case, padded names, an unknown keyword and a repeated pos, of which the
    // last wins. The two lines ahead of the first bezier_node belong to no node and must not
    // create one: the list checked below ends at "first node".
    ASSERT_TRUE(Load(
        "nr 77\n"
        "pos 9 9 9\n"
        "bezier_node   first node  \n"
        "nr 1\n"
        "pos 1 2 3\n"
        "KSZTALT1 4 5 6\n"
        "ksztalt2 7 8 9\n"
        "fixed_rotation 10 11 12\n"
        "interpolation_rotation 13 14 15\n"
        "values 16 17 18 19 20\n"
        "dont_follow 1\n"
        "emit_bomb 2\n"
        "gameai_set  lap_done  \n"
        "gameai_set\n"
        "gameai_unset lap_open\n"
        "give_action_to_mesh gate\n"
        "blocker -1\n"
        "dont_render 1\n"
        "pause_in_node 1\n"
        "pause_pause_time 2.5\n"
        "next_in_path_nr 2\n"
        "posx 5 5 5\n"
        "whatever 1\n"
        "pos 1 2 30\n"
        "bezier_node second\n"
        "nr 2\n"
        "pos 31 32 33\n"
        "next_in_path_nr 1\n"
        "bezier_node later two\n"
        "nr 2\n"
        "pos 41 2 30\n"));
    // The lookup ignores case, while the stored name keeps the file's spelling without the blanks
    // around it.
    BezierNode* first = Node("FIRST NODE");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "first node");
    EXPECT_EQ(first->nr, 1);
    const struct {
        const float* field;
        float x, y, z;
    } vectors[] = {{first->pos, 1, 2, 30},            {first->ksztalt1, 4, 5, 6},
                   {first->ksztalt2, 7, 8, 9},        {first->fixed_rotation, 10, 11, 12},
                   {first->interpolation_rotation, 13, 14, 15}};
    for (const auto& v : vectors) {
        EXPECT_FLOAT_EQ(v.field[0], v.x);
        EXPECT_FLOAT_EQ(v.field[1], v.y);
        EXPECT_FLOAT_EQ(v.field[2], v.z);
    }
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(first->values[i], 16.0f + i);
    // Flags are stored as 0 or 1, whatever non-zero number the file gives: emit_bomb 2 and blocker
    // -1 both read back as 1.
    EXPECT_EQ(first->dont_follow, 1);
    EXPECT_EQ(first->emit_bomb, 1);
    EXPECT_EQ(first->blocker, 1);
    EXPECT_EQ(first->dont_render, 1);
    EXPECT_EQ(first->pause_in_node, 1);
    EXPECT_FLOAT_EQ(first->pause_pause_time, 2.5f);
    EXPECT_STREQ(first->gameai_set, "lap_done");  // the empty repeat keeps it
    EXPECT_STREQ(first->gameai_unset, "lap_open");
    EXPECT_STREQ(first->give_action_to_mesh, "gate");
    EXPECT_EQ(first->next_in_path_nr, 2);

    // Newest first; of the two nodes numbered 2 the later one is linked.
    BezierNode* later = Node("later two");
    ASSERT_NE(later, nullptr);
    // `next` chains all nodes in reverse order of loading, whereas `successor` is the link along
    // the path, resolved from next_in_path_nr. The two are independent, and mixing them up would
    // walk the wrong nodes.
    EXPECT_EQ(BezierMgr::First(), later);
    EXPECT_EQ(later->next, Node("second"));
    EXPECT_EQ(Node("second")->next, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->successor, later);
    EXPECT_EQ(Node("second")->successor, first);
    EXPECT_EQ(later->successor, nullptr);  // no node numbered 0
    EXPECT_GT(first->length, 40.0);  // a curve, longer than its chord of 40
    EXPECT_EQ(later->length, 0.0);
    EXPECT_EQ(Node(""), nullptr);
    EXPECT_EQ(Node("nowhere"), nullptr);
}

TEST_F(Paths, LoneNodeLinksToItselfAndReportsLengthZero) {
    // Marks the console so that the tail check can tell one report from two.
    Console::Print("--");
    ASSERT_TRUE(Load("bezier_node lone\nnr 5\nnext_in_path_nr 5\nbezier_node open end\nnr 6\n"));
    BezierNode* lone = Node("lone");
    EXPECT_EQ(lone->successor, lone);
    EXPECT_EQ(lone->length, 0.0);
    // Only the linked node of length 0 is reported, once.
    EXPECT_EQ(ConsoleTail(2), (std::vector<std::string>{"--", kLengthZero}));
    for (BezierNode* n : {lone, Node("open end")}) {
        // Even without any length the table is well formed: entries 0 to 499 are 0 and the closing
        // entry 500 is 1.
        EXPECT_EQ(n->table[0], 0.0);
        EXPECT_EQ(n->table[250], 0.0);
        EXPECT_EQ(n->table[499], 0.0);
        EXPECT_EQ(n->table[500], 1.0);
    }
}

TEST_F(Paths, LongTextsAreCutToTheirFields) {
    // The 128 characters of `action` are one more than the field keeps, which tests the edge
    // itself. Names have a shorter limit, 111 characters against 127 for the other three texts.
    const std::string name(150, 'n'), set(200, 's'), unset(130, 'u'), action(128, 'a');
    ASSERT_TRUE(Load("bezier_node " + name + "\ngameai_set " + set + "\ngameai_unset " + unset +
                     "\ngive_action_to_mesh " + action + "\n"));
    BezierNode* n = BezierMgr::First();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->name), name.substr(0, 111));
    EXPECT_EQ(std::string(n->gameai_set), set.substr(0, 127));
    EXPECT_EQ(std::string(n->gameai_unset), unset.substr(0, 127));
    EXPECT_EQ(std::string(n->give_action_to_mesh), action.substr(0, 127));
}

TEST_F(Paths, MissingFileGivesFalseAndNoNodes) {
    EXPECT_FALSE(BezierMgr::Load("worlds\\none.bzr"));
    EXPECT_FALSE(BezierMgr::Load(nullptr));
    EXPECT_EQ(BezierMgr::First(), nullptr);
}

// ---- curve ---------------------------------------------------------------------------------

TEST_F(Paths, EvaluateAtAndBeyondTheEnds) {
    ASSERT_TRUE(Load(
        "bezier_node a\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 10 20 0\nksztalt2 30 20 5\n"
        "bezier_node b\nnr 2\npos 40 0 10\n"));
    BezierNode* a = Node("a");
    // The parameter runs from 0 to the given range, here 4, and is clamped at both ends. At t = 2
    // the curve is at its half, where the weights are 1, 3, 3 and 1 eighths: x = (0 + 3*10 + 3*30
    // + 40) / 8 = 20, y = (60 + 60) / 8 = 15 and z = (15 + 10) / 8 = 3.125.
    const struct {
        double t;
        float x, y, z;
    } cases[] = {{-0.5, 0, 0, 0}, {0, 0, 0, 0}, {1, 9.0625f, 11.25f, 0.859375f}, {2, 20, 15, 3.125f},
                 {4, 40, 0, 10},  {4.5, 40, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectAt(BezierMgr::Evaluate(a, c.t, 4), c.x, c.y, c.z, 1e-4f);
    }
    // Without a successor every parameter gives the node's pos.
    for (double t : {-1.0, 0.5, 2.0}) ExpectAt(BezierMgr::Evaluate(Node("b"), t, 1), 40, 0, 10);
}

TEST_F(Paths, StraightSegmentMeasuresItsChord) {
    ASSERT_TRUE(Load(StraightPath({{1, 2, 3}, {4, 6, 15}}, false)));
    // The offsets are 3, 4 and 12, so the chord is exactly 13 and the uneven control points must
    // not change the measured length.
    EXPECT_NEAR(Node("n0")->length, 13.0, 1e-6);
    EXPECT_EQ(BezierMgr::ComputeLength(Node("n1"), 100), 0.0);
    // The table holds parameters that rise with the distance, from 0 to 1.
    const double* t = Node("n0")->table;
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[500], 1.0);
    // Equal neighbours are allowed; a falling entry would make an object step backwards as its
    // distance grows.
    for (int k = 1; k <= 500; ++k) EXPECT_GE(t[k], t[k - 1]) << k;
}

// ---- the walk --------------------------------------------------------------------------------

TEST_F(Paths, LocateOnClosedAndOpenPaths) {
    // Closed: n0 -> n1 -> n2 -> n0 of lengths 100, 200 and 300 (the last one
    // given its length by hand; its curve is shorter).
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {100, 0, 0}, {100, 200, 0}}, true)));
    BezierNode* c = Node("n2");
    // The natural length is about 223.6. With 300 the loop is a round 600, and the table is
    // rebuilt after the change so that it is made for the new length.
    c->length = 300;
    BezierMgr::BuildDistanceTable(c, BezierMgr::kChords);
    Node("n1")->values[0] = 30;
    // The speed blends from the node's own value to its successor's, here 10 at n0 and n2 and 30
    // at n1. 650 wraps by 600 to 50, half of n0: 10 + 0.5 * 20 = 20, with the end flag set. 120
    // lies 20 into the 200 of n1: 30 - 0.1 * 20 = 28. The returned distance still counts from the
    // start node, so it stays 120 and not 20. A negative distance is raised to 0.
    const struct {
        double d;
        float x, y, z;
        float speed;
        uint8_t end;
        double after;
        const char* node;
    } closed[] = {{650, 50, 0, 0, 20, 1, 50, "n0"},   {670, 70, 0, 0, 24, 1, 70, "n0"},
                  {120, 100, 20, 0, 28, 0, 120, "n1"}, {-5, 0, 0, 0, 10, 0, 0, "n0"},
                  {60, 60, 0, 0, 22, 0, 60, "n0"}};
    for (const auto& k : closed) {
        SCOPED_TRACE(k.d);
        const Place p = LocateAt(Node("n0"), k.d);
        ExpectAt(p.pos, k.x, k.y, k.z, 2e-3f);
        EXPECT_NEAR(p.speed, k.speed, 1e-3f);
        EXPECT_EQ(p.end, k.end);
        EXPECT_NEAR(p.distance, k.after, 1e-9);
        EXPECT_EQ(p.node, Node(k.node));
    }

    // Open: past the last linked segment the place is the last pos.
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false)));
    // The path is 10 + 20 = 30 long. Going past it resets the distance to 0 although the place
    // returned is still the last pos; the next step therefore begins again at the start.
    const Place end = LocateAt(Node("n0"), 35);
    ExpectAt(end.pos, 10, 0, 20);
    EXPECT_EQ(end.end, 1);
    EXPECT_EQ(end.distance, 0.0);
    EXPECT_EQ(end.node, Node("n2"));
    // This depends on the distance table: the curve parameter 0.5 would give x = (3*2.5 + 3*6 +
    // 10) / 8 = 4.4375, far outside the tolerance around 5.
    const Place half = LocateAt(Node("n0"), 5);  // half of the first segment
    ExpectAt(half.pos, 5, 0, 0, 2e-3f);
    EXPECT_EQ(half.end, 0);
    const Place second = LocateAt(Node("n0"), 16);
    ExpectAt(second.pos, 10, 0, 6, 2e-3f);
}

TEST_F(Paths, EveryWalkEnds) {
    // A lone node linked to itself, and a length-0 cycle behind a segment.
    ASSERT_TRUE(Load("bezier_node lone\nnr 1\nnext_in_path_nr 1\npos 3 4 5\nksztalt1 3 4 5\nksztalt2 3 4 5\n"
                     "bezier_node lead\nnr 2\nnext_in_path_nr 3\npos 0 0 0\nksztalt1 2 0 0\nksztalt2 6 0 0\n"
                     "bezier_node loop\nnr 3\nnext_in_path_nr 3\npos 10 0 0\nksztalt1 10 0 0\nksztalt2 10 0 0\n"));
    // From "lead", 25 uses up 10 on the first segment and then meets a cycle that can absorb none
    // of the remaining 15, so the walk stops there with the end flag. Infinity and NaN stop at the
    // start node. On the lone node even a distance of 0 counts as the end. Without these exits the
    // walk would go round for ever.
    const struct {
        const char* start;
        double d;
        float x, y, z;
        uint8_t end;
        double after;
        const char* node;
    } cases[] = {{"lone", 5, 3, 4, 5, 1, 0, "lone"},
                 {"lone", 0, 3, 4, 5, 1, 0, "lone"},
                 {"lead", 25, 10, 0, 0, 1, 0, "loop"},
                 {"lead", 4, 4, 0, 0, 0, 4, "lead"},
                 {"lead", INFINITY, 0, 0, 0, 1, 0, "lead"},
                 {"lead", NAN, 0, 0, 0, 1, 0, "lead"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.d));
        const Place p = LocateAt(Node(c.start), c.d);
        ExpectAt(p.pos, c.x, c.y, c.z, 2e-3f);
        EXPECT_EQ(p.end, c.end);
        EXPECT_EQ(p.distance, c.after);
        EXPECT_EQ(p.node, Node(c.node));
    }

    // A closed path of 30: a distance no lap can lower ends at the start; a
    // large one that laps can lower still wraps by one loop.
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, true)));
    // Summed from the measured lengths, since the third side is a diagonal of about 14.14.
    const double loop = Node("n0")->length + Node("n1")->length + Node("n2")->length;
    // At this size a double cannot register the subtraction of one loop, so going round would
    // never bring the value down.
    const Place huge = LocateAt(Node("n0"), 1e300);
    EXPECT_EQ(huge.end, 1);
    EXPECT_EQ(huge.distance, 0.0);
    ExpectAt(huge.pos, 0, 0, 0);
    const Place many = LocateAt(Node("n0"), 1e9 + 15);
    EXPECT_EQ(many.end, 1);
    // One call takes only one loop off the returned distance, however many laps fit into it. The
    // node, in contrast, is found from the full remainder, which fmod works out here.
    EXPECT_NEAR(many.distance, 1e9 + 15 - loop, 1e-3);
    const double rest = std::fmod(1e9 + 15, loop);
    EXPECT_EQ(many.node, Node(rest < 10 ? "n0" : rest < 20 ? "n1" : "n2"));
}

TEST_F(Paths, LocateCountsBlockersAndBombsOnTheWay) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, true,
                                  {{1, "blocker 1\nemit_bomb 1\n"}, {2, "emit_bomb 1\n"}})));
    // Nodes count when they are reached, on every lap again. The loop is 10 + 10 + 10 + 30 = 60,
    // with one blocker and two bombs. 75 is a lap plus 15, which passes n1 once more: 1 + 1
    // blockers and 2 + 1 bombs. 615 is ten laps plus 15: 10 + 1 and 20 + 1.
    const struct {
        double d;
        int blockers, bombs;
    } cases[] = {{5, 0, 0}, {15, 1, 1}, {25, 1, 2}, {45, 1, 2}, {75, 2, 3}, {615, 11, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        // Locate writes to the distance, so it gets a copy of the table's constant.
        double d = c.d;
        D3DXVECTOR3 pos;
        int blockers = 0, bombs = 0;
        BezierMgr::Locate(Node("n0"), &d, nullptr, nullptr, &pos, nullptr, nullptr, &bombs, nullptr, &blockers,
                          nullptr);
        EXPECT_EQ(blockers, c.blockers);
        EXPECT_EQ(bombs, c.bombs);
    }
}

// ---- the motion --------------------------------------------------------------------------------

TEST_F(Paths, OpenPathEndsAtTheLastPosAndCountsALap) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false)));
    EWorldObject* cart = Traveller("n0");
    Frames(1, 0.5f);  // starts; the path speed is taken on this frame
    // A reference, so the checks below see the state after each later batch of frames.
    const BezierMotion& b = cart->m_Bezier;
    EXPECT_EQ(b.m_bStarted, 1);
    // The motion state is 1 while moving, 2 while slowing down and 0 when standing.
    EXPECT_EQ(b.m_iMotionState, 1);
    ExpectAt(PosOf(cart), 0, 0, 0);
    // Speed 10 at 0.5 s makes 5 units a frame: two frames reach 10, the three after them 25, which
    // is z = 15 on the second segment.
    Frames(2, 0.5f);
    ExpectAt(PosOf(cart), 10, 0, 0, 2e-3f);
    Frames(3, 0.5f);
    ExpectAt(PosOf(cart), 10, 0, 15, 2e-3f);
    EXPECT_EQ(b.m_uLaps, 0u);
    Frames(1, 0.5f);  // 30: the end
    ExpectAt(PosOf(cart), 10, 0, 20);
    EXPECT_EQ(b.m_uLaps, 1u);
    EXPECT_EQ(b.m_dDistance, 0.0);
    Frames(1, 0.5f);  // over again from the start
    ExpectAt(PosOf(cart), 5, 0, 0, 2e-3f);
}

TEST_F(Paths, LoopModeWaitsForTheLapPeriod) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false, {}, 2)));  // 15 s
    EWorldObject* cart = Traveller("n0");
    BezierMotion& b = cart->m_Bezier;
    b.m_bLoopMode = 1;
    b.m_fLapPeriod = 20;
    // At speed 2 a frame covers 1 unit, so the 30 units take 30 frames after the starting one.
    Frames(31, 0.5f);  // the end at 15.5 s (the first frame takes the speed)
    ExpectAt(PosOf(cart), 10, 0, 20);
    EXPECT_EQ(b.m_bEndReached, 1);
    Frames(8, 0.5f);  // 19.5 s: still waiting there, moving
    ExpectAt(PosOf(cart), 10, 0, 20);
    EXPECT_EQ(b.m_iMotionState, 1);
    EXPECT_EQ(b.m_uLaps, 0u);
    Frames(1, 0.5f);  // 20 s: a new lap
    // The lap counts when the period is over and not when the end is reached. That same frame
    // already moves the cart, hence x = 1 below and not 0.
    EXPECT_EQ(b.m_uLaps, 1u);
    EXPECT_EQ(b.m_bEndReached, 0);
    ExpectAt(PosOf(cart), 1, 0, 0, 2e-3f);
}

TEST_F(Paths, LapLimitStopsAtTheSecondEnd) {
    // Without loop mode the ends come at frame 31 (one to start, 30 to move) and at frame 61, so
    // 60 frames still move. In loop mode a lap counts at its period: the first at frame 40, which
    // is 20 s, and the second at frame 80, so 79 frames still move.
    const struct {
        bool loop;
        int framesMoving;
    } cases[] = {{false, 60}, {true, 79}};  // loop mode: laps restart every 20 s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false, {}, 2)));
        EWorldObject* cart = Traveller("n0");
        BezierMotion& b = cart->m_Bezier;
        b.m_uLapLimit = 2;
        b.m_bLoopMode = c.loop ? 1 : 0;
        b.m_fLapPeriod = 20;
        Frames(c.framesMoving, 0.5f);
        EXPECT_EQ(b.m_bMoving, 1);
        Frames(1, 0.5f);
        EXPECT_EQ(b.m_bMoving, 0);
        ExpectAt(PosOf(cart), 10, 0, 20);
        // The object list outlives the pass, so this cart is retired before the next one loads new
        // nodes and adds another "cart".
        cart->m_bActive = 0;
    }
}

TEST_F(Paths, PauseNodeHoldsTheObjectAtItsPos) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false,
                                  {{1, "pause_in_node 1\npause_pause_time 3\n"}})));
    EWorldObject* cart = Traveller("n0");
    const BezierMotion& b = cart->m_Bezier;
    Engine.m_fFrameTime = 0.1f;
    int frame = 0;
    while (!b.m_bPaused && frame < 100) BezierMgr::Update(), ++frame;
    ASSERT_EQ(b.m_bPaused, 1);
    // The cart is put on the node's pos, not at the point slightly beyond it that the frame's step
    // may have reached.
    ExpectAt(PosOf(cart), 10, 0, 0);
    int held = 0;
    // `held` also counts the update that ends the pause. Three seconds are 30 frames of 0.1 s, and
    // the tolerance below allows one frame either way. The limit of 100 keeps a pause that never
    // ends from hanging the test.
    while (b.m_bPaused && held < 100) {
        BezierMgr::Update();
        if (b.m_bPaused) {
            ExpectAt(PosOf(cart), 10, 0, 0);
            EXPECT_EQ(b.m_iMotionState, 1);
        }
        ++held;
    }
    EXPECT_NEAR(held * 0.1, 3.0, 0.15);
    // No frame runs after the loop, so the update that lifts the pause has to move the cart on as
    // well.
    EXPECT_GT(PosOf(cart).z, 0.5f);  // on again along the second segment
}

TEST_F(Paths, BlockerNodeStopsAnObjectNotClearedToPass) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 40}}, false, {{1, "blocker 1\n"}})));
    EWorldObject* cart = Traveller("n0");
    BezierMotion& b = cart->m_Bezier;
    // Has to be cleared before the first frame, so that the cart arrives at n1 without leave to
    // pass.
    b.m_bPassBlockers = 0;
    Engine.m_fFrameTime = 0.05f;
    int frame = 0;
    while (!b.m_bHeld && frame < 100) BezierMgr::Update(), ++frame;
    ASSERT_EQ(b.m_bHeld, 1);
    EXPECT_EQ(b.m_bSlowing, 1);
    const double reached = b.m_dDistance;
    Frames(1, 0.05f);
    EXPECT_EQ(b.m_iMotionState, 2);  // slowing down
    Frames(20, 0.05f);               // past 0.7 s
    EXPECT_EQ(b.m_iMotionState, 0);
    const D3DXVECTOR3 stop = PosOf(cart);
    // It slowed down: less than the 7 units full speed would have gone.
    EXPECT_GT(b.m_dDistance - reached, 2.0);
    EXPECT_LT(b.m_dDistance - reached, 5.0);

    // The request must leave no trace: after another second the position is compared with
    // tolerance 0.
    Engine.SpeedUpOnPath(cart, 0.7f);  // refused while held
    EXPECT_EQ(b.m_bSpeeding, 0);
    Frames(20, 0.05f);
    ExpectAt(PosOf(cart), stop.x, stop.y, stop.z, 0);

    // The leave to pass comes first, as the same speed-up call was refused without it.
    Engine.SetPassingThroughBlockers(cart, true);
    Engine.SpeedUpOnPath(cart, 0.7f);
    EXPECT_EQ(b.m_bSpeeding, 1);
    Frames(20, 0.05f);
    EXPECT_GT(PosOf(cart).z, stop.z + 3);
}

TEST_F(Paths, DontFollowKeepsTheOrientation) {
    // n0 runs along +x, n1 along +z; the probe lies in the middle of n1.
    for (const int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false,
                                      {{1, "dont_follow " + std::to_string(keep) + "\n"}})));
        EWorldObject* cart = Traveller("n0");
        Frames(1, 0.5f);
        Frames(1, 0.5f);  // at 5: facing +x
        D3DXVECTOR3 f = *TestObjects::Payload(cart).orientation.GetForward();
        // The forward vector comes back with length 100, so the tolerance of 0.5 allows a sideways
        // turn of about 0.3 degrees.
        EXPECT_NEAR(f.x, 100, 0.5f);
        Frames(2, 0.5f);  // at 15, on n1
        f = *TestObjects::Payload(cart).orientation.GetForward();
        // The flag belongs to the segment that starts at n1. With it the cart keeps the +x heading
        // it got on n0; without it the cart turns to +z.
        EXPECT_NEAR(f.x, keep ? 100 : 0, 0.5f);
        EXPECT_NEAR(f.z, keep ? 0 : 100, 0.5f);
        cart->m_bActive = 0;
    }
}

TEST_F(Paths, StartAtOnceZeroWaitsUnlessASaveIsRestored) {
    for (const bool restored : {false, true}) {
        SCOPED_TRACE(restored);
        ASSERT_TRUE(Load(StraightPath({{2, 0, 0}, {12, 0, 0}, {12, 0, 20}}, false)));
        // Set before the first frame, because the decision to move or wait is made when the cart
        // starts.
        gameServices.restored = restored;
        EWorldObject* cart = Traveller("n0");
        cart->m_Bezier.m_bStartAtOnce = 0;
        Frames(10, 0.25f);
        if (restored) {
            // Nine moving frames of 2.5 units make 22.5, past the corner at x = 12.
            EXPECT_GT(PosOf(cart).x, 10);
        } else {
            // A waiting cart is still placed on its start node; it only lacks motion until
            // SpeedUpOnPath is called.
            ExpectAt(PosOf(cart), 2, 0, 0);
            EXPECT_EQ(cart->m_Bezier.m_iMotionState, 0);
            Engine.SpeedUpOnPath(cart, 0.5f);
            Frames(10, 0.25f);
            EXPECT_GT(PosOf(cart).x, 8);
        }
        cart->m_bActive = 0;
    }
}

TEST_F(Paths, NodeEventsFireOnArrivalFromTheStartNode) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 20}}, false,
                                  {{0, "gameai_set lap_begun\ngameai_unset lap_over\ngive_action_to_mesh gate\n"},
                                   {1, "gameai_set half_way\nemit_bomb 1\n"}})));
    // The gate is in the object list before the first frame, as the start node passes its action
    // on by name in that frame.
    EWorldObject* gate = objects.Add("gate");
    EWorldObject* cart = Traveller("n0");
    Console::Print("--");
    Frames(1, 0.5f);
    EXPECT_EQ(vars.log, (std::vector<std::string>{"set lap_begun", "unset lap_over"}));
    EXPECT_EQ(TestObjects::Payload(gate).actions, 1);
    EXPECT_EQ(ConsoleTail(2), (std::vector<std::string>{"--", "EEngine: Odpalam akcje na gate"}));
    // Events belong to arriving at a node, not to being on its segment; otherwise the gate would
    // be set off every frame.
    Frames(1, 0.5f);  // still on n0: nothing again
    EXPECT_EQ(vars.log.size(), 2u);
    EXPECT_EQ(TestObjects::Payload(gate).actions, 1);
    EXPECT_EQ(TestObjects::Payload(cart).bombs, 0);
    Frames(2, 0.5f);  // on n1
    EXPECT_EQ(vars.log.back(), "set half_way");
    EXPECT_EQ(TestObjects::Payload(cart).bombs, 1);
}

TEST_F(Paths, PlayerDrivenObjectMovesOnlyWhileStoodOn) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {100, 0, 0}}, false)));
    EWorldObject* cart = Traveller("n0");
    cart->m_Bezier.m_bPlayerDriven = 1;
    Frames(40, 0.05f);  // 2 s away from it: it crawls to a stop within 0.7 s
    const float parked = PosOf(cart).x;
    // Slowing from 10 over 0.7 s covers about 3.5 units, well below this bound.
    EXPECT_LT(parked, 5.0f);
    Frames(20, 0.05f);
    EXPECT_EQ(PosOf(cart).x, parked);
    EXPECT_EQ(cart->m_Bezier.m_iMotionState, 0);
    // Standing on an object is known to the engine through the game services' ground object. Two
    // seconds then give about 3.5 units of speeding up and 13 at full speed.
    gameServices.ground = cart;
    Frames(40, 0.05f);
    EXPECT_GT(PosOf(cart).x, parked + 10);
}

TEST_F(Paths, HugeSpeedEndsEveryFrame) {
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, true, {}, FLT_MAX)));
    EWorldObject* cart = Traveller("n0");
    // One frame's step is about 3.4e37, which no number of laps can lower. Each moving frame
    // therefore ends at the start with distance 0, and nothing adds up towards infinity.
    Frames(5, 0.1f);
    EXPECT_TRUE(std::isfinite(cart->m_Bezier.m_dDistance));
    ExpectAt(PosOf(cart), 0, 0, 0);
}

TEST_F(Paths, NodesAreTrackedAndFreed) {
    // Compared as a difference, since the counter may already hold other live allocations. Exactly
    // 3 more after Load also shows that loading leaves nothing else behind in this count.
    const int live = g_iLiveDirectB;
    ASSERT_TRUE(Load(StraightPath({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false)));
    EXPECT_EQ(g_iLiveDirectB, live + 3);
    BezierMgr::DeleteAll();
    EXPECT_EQ(g_iLiveDirectB, live);
    EXPECT_EQ(BezierMgr::First(), nullptr);
}

}  // namespace
