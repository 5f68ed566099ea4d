// Segment queries and catch triangles: random worlds against the literal
// walks, the table rules and the edge cases of both queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "core/console/Console.h"
#include "tests/core/QueriesSupport.h"
#include "tests/support/SeamDoubles.h"

namespace {

// The console holds the line (wrapped over as many lines as it needs).
std::string Squeeze(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}
bool ConsoleHas(const char* text) {
    std::string all;
    for (int i = 0; i < Console::kScrollLines; ++i) all += Console::Line(i);
    return Squeeze(all).find(Squeeze(text)) != std::string::npos;
}

struct World {
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<std::unique_ptr<TestMesh>> meshes;

    ~World() {
        for (auto& o : objects) o->m_pObject = nullptr;  // the meshes are owned here
    }

    EWorldObject* Add(std::vector<TestMesh::Subset> subsets, const D3DXVECTOR3& pos, const D3DXQUATERNION& rot,
                      const D3DXVECTOR3& scale, uint32_t state = 0x5, uint32_t flags = 0) {
        auto o = std::make_unique<EWorldObject>();
        auto m = std::make_unique<TestMesh>();
        m->subsets = std::move(subsets);
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        o->m_dwState = state;
        o->m_dwFlags = flags;
        o->m_pObject = m.get();
        m->Place(o.get(), pos, rot, scale);
        EWorldObject* raw = o.get();
        objects.push_back(std::move(o));
        meshes.push_back(std::move(m));
        IntersectSegment.AddObject(raw);
        CatchTriangles.AddWorldObject(raw);
        return raw;
    }
    TestMesh& MeshOf(EWorldObject* o) { return *static_cast<TestMesh*>(o->m_pObject); }
    void Move(EWorldObject* o, const D3DXVECTOR3& pos, const D3DXQUATERNION& rot, const D3DXVECTOR3& scale) {
        MeshOf(o).Place(o, pos, rot, scale);
        IntersectSegment.UpdateObject(o);
        CatchTriangles.UpdateWorldObject(o);
    }
};

// The player's body and hit box, as the game names them.
class PlayerGame : public testsupport::InertGameServices {
public:
    EWorldObject body, hitBox;
    EWorldObject* PlayerBodyObject() override { return &body; }
    EWorldObject* PlayerHitBoxObject() override { return &hitBox; }
};

class Queries : public ::testing::Test {
protected:
    PlayerGame m_Game;
    testsupport::InertSeams m_Seams;
    void SetUpGame() { Engine.SetGameServices(&m_Game); }
    void SetUp() override {
        SetUpGame();
        IntersectSegment.Clear();
        IntersectSegment.SetCharacters(nullptr);
        CatchTriangles.Clear();
        CatchTriangles.SetCharacters(nullptr);
    }
    void TearDown() override {
        SetUp();
        Engine.SetGameServices(nullptr);
    }
};

D3DXQUATERNION Turn(float yaw, float pitch, float roll) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    return q;
}
const D3DXQUATERNION kNoTurn(0, 0, 0, 1);

SegmentQuery Between(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    SegmentQuery q;
    q.start = &a;
    q.end = &b;
    return q;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameHit(const HitInfo& want, const HitInfo& got, int query) {
    ASSERT_EQ(want.hit, got.hit) << "query " << query;
    if (!want.hit) return;
    EXPECT_TRUE(SameBits(want.point, got.point)) << "query " << query;
    EXPECT_TRUE(SameBits(want.distance, got.distance)) << "query " << query;
    EXPECT_TRUE(SameBits(want.normal, got.normal)) << "query " << query;
    EXPECT_EQ(want.object, got.object) << "query " << query;
    EXPECT_EQ(want.mesh, got.mesh) << "query " << query;
    EXPECT_EQ(want.face, got.face) << "query " << query;
    EXPECT_EQ(want.texture, got.texture) << "query " << query;
    EXPECT_EQ(want.onCharacter, got.onCharacter) << "query " << query;
}

// ---- random worlds against the literal walks ---------------------------------------------------

TEST_F(Queries, RandomWorldsGiveTheLiteralAnswers) {
    std::mt19937 rng(20261219);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int round = 0; round < 4; ++round) {
        IntersectSegment.Clear();
        CatchTriangles.Clear();
        World w;
        for (int i = 0; i < 120; ++i) {
            std::vector<TestMesh::Subset> subs;
            const int kind = i % 3;
            if (kind == 0) subs.push_back(BoxSubset({uni(5, 60), uni(5, 60), uni(5, 60)}, 10 + i));
            else if (kind == 1) subs.push_back(SphereSubset(uni(10, 50), 6, 8, 20 + i));
            else {
                // a soup in two subsets, some triangles repeated so that equal fractions occur
                for (int s = 0; s < 2; ++s) {
                    TestMesh::Subset sub;
                    for (int t = 0; t < 20; ++t) {
                        for (int k = 0; k < 3; ++k) sub.vertices.emplace_back(uni(-40, 40), uni(-40, 40), uni(-40, 40));
                        sub.indices.insert(sub.indices.end(), {uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
                    }
                    sub.indices.insert(sub.indices.end(), {0, 1, 2});
                    sub.texture = 30 + s;
                    subs.push_back(sub);
                }
            }
            const uint32_t state = 0x4 | (rng() % 4 == 0 ? 0x80u : 0) | (rng() % 2 ? 0x8u : 0) | (rng() % 3 == 0 ? 0x200u : 0) |
                                   (rng() % 3 == 0 ? 0x1000u : 0);
            const uint32_t flags = (rng() % 4 == 0 ? 0x1000u : 0) | (rng() % 10 == 0 ? 0x10000u : 0) |
                                   (rng() % 5 == 0 ? 0x100000u : 0) | (rng() % 4 == 0 ? 0x40u : 0);
            w.Add(subs, {uni(-500, 500), uni(-100, 100), uni(-500, 500)}, Turn(uni(0, 6), uni(0, 6), uni(0, 6)),
                  {uni(0.5f, 2), uni(0.5f, 2), uni(0.5f, 2)}, state, flags);
        }
        for (int step = 0; step < 60; ++step) {
            // change the world between queries: move, re-flag, delete
            EWorldObject* o = w.objects[rng() % w.objects.size()].get();
            switch (rng() % 4) {
                case 0: w.Move(o, {uni(-500, 500), uni(-100, 100), uni(-500, 500)}, Turn(uni(0, 6), 0, 0), {1, 1.5f, 1}); break;
                case 1:
                    o->m_dwState ^= 0x80;
                    IntersectSegment.UpdateObject(o);
                    CatchTriangles.UpdateWorldObject(o);
                    break;
                case 2:
                    o->m_dwFlags ^= 0x1000;
                    IntersectSegment.UpdateObject(o);
                    break;
                default:
                    IntersectSegment.RemoveObject(o);
                    CatchTriangles.RemoveWorldObject(o);
                    break;
            }
            o->m_bHiddenByBlockers = uint8_t(rng() % 8 == 0);
            for (int k = 0; k < 20; ++k) {
                D3DXVECTOR3 a(uni(-600, 600), uni(-150, 150), uni(-600, 600));
                D3DXVECTOR3 b = k % 2 ? D3DXVECTOR3(uni(-600, 600), uni(-150, 150), uni(-600, 600))
                                      : a + D3DXVECTOR3(uni(-40, 40), uni(-40, 40), uni(-40, 40));
                SegmentQuery q = Between(a, b);
                q.useCanSeeThru = uint8_t(k % 3 == 0);
                q.filter = k % 4 == 1 ? FilterNotPlayerSolid : FilterAcceptAll;
                HitInfo want;
                LiteralQueries::Intersect(q.useCanSeeThru ? IntersectSegment.CanSeeThruTable() : IntersectSegment.IntersectTable(),
                                          q, &want);
                // The query in the baseline instructions and in the wide
                // ones (where this processor has them): the same answer.
                for (const bool wide : {false, true}) {
                    BoxTree::UseWideTests(wide);
                    HitInfo got;
                    IntersectSegment.Intersect(&q, &got);
                    ExpectSameHit(want, got, step * 100 + k);
                }

                const D3DXVECTOR3 c(uni(-500, 500), uni(-100, 100), uni(-500, 500)), h(uni(5, 80), uni(5, 80), uni(5, 80));
                const int cap = k % 5 == 0 ? 20 : 600;
                std::vector<strCollisionTriangle> wb(static_cast<size_t>(cap)), gb(static_cast<size_t>(cap));
                int wn = 0, gn = 0;
                const bool wa = LiteralQueries::Collect(CatchTriangles.MeshTable(), c - h, c + h, &wn, wb.data(), cap, k % 4);
                const bool ga = CatchTriangles.Collect(c - h, c + h, &gn, gb.data(), cap, k % 4);
                ASSERT_EQ(wa, ga);
                ASSERT_EQ(wn, gn);
                for (int r = 0; r < wn; ++r) {
                    EXPECT_EQ(wb[size_t(r)].owner, gb[size_t(r)].owner);
                    EXPECT_EQ(0, std::memcmp(wb[size_t(r)].vertices, gb[size_t(r)].vertices, sizeof wb[0].vertices));
                    EXPECT_TRUE(SameBits(wb[size_t(r)].normal, gb[size_t(r)].normal));
                }
            }
        }
    }
}

// A sliver's segment test loses its place to rounding: it can accept a point
// far off the triangle, where no margin of the trees reaches. The query must
// still find that hit, as the literal walk does.
TEST_F(Queries, ASliverIsHitWhereverItsTestsRoundingPutsThePoint) {
    // The first subset is a wall across the segment at x = 628; the second a
    // small triangle and a sliver 234080 long that the segment passes 1100
    // beyond its end, where the sliver's test still accepts it, nearer than
    // the wall. So the literal walk ends on the sliver.
    TestMesh::Subset wall, thin;
    wall.vertices = {{628, -500, -500}, {628, 500, -500}, {628, 0, 800}};
    wall.indices = {0, 1, 2};
    wall.texture = 4;
    thin.vertices = {{-234080, 54, 186}, {-35, 23, 0}, {0, -60, 192}, {-20, -20, -20}, {20, -20, -20}, {0, 20, -20}};
    thin.indices = {3, 4, 5, 0, 1, 2};
    thin.texture = 5;
    World w;
    w.Add({wall, thin}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    const D3DXVECTOR3 a(13205, 131.382f, 319.096f), b(-34.0803f, -0.341195f, -0.826935f);
    const SegmentQuery q = Between(a, b);
    HitInfo want, got;
    LiteralQueries::Intersect(IntersectSegment.IntersectTable(), q, &want);
    ASSERT_EQ(1, want.hit);
    EXPECT_EQ(2u, want.face);     // the second subset's second triangle
    EXPECT_EQ(5, want.texture);
    EXPECT_GT(want.point.x, 628.0f);  // before the wall, far beyond the sliver's largest x, 0
    IntersectSegment.Intersect(&q, &got);
    ExpectSameHit(want, got, 0);
}

// A triangle 2e10 across: the products of its test overflow, and it accepts
// a point where the segment crosses its plane 5e9 off it. The trees cannot
// bound such a hit, so for coordinates that large they prune by box overlap
// alone, as the literal walk does.
TEST_F(Queries, AHugeTriangleIsHitWhereverItsTestOverflows) {
    TestMesh::Subset sub;
    sub.vertices = {{0, 0, 0}, {2e10f, 0, 0}, {0, 2e10f, 0}};
    sub.indices = {0, 1, 2};
    // Small triangles in a corner of the plane, so that the mesh's box takes
    // in the point where the segment crosses it and the huge triangle has a
    // leaf of its own.
    for (int k = 0; k < 4; ++k) {
        const float x = -6e9f + 1e4f * float(k);
        const uint16_t i = uint16_t(sub.vertices.size());
        sub.vertices.insert(sub.vertices.end(), {{x, -6e9f, 0}, {x + 1e3f, -6e9f, 0}, {x, -6e9f + 1e3f, 0}});
        sub.indices.insert(sub.indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    }
    sub.texture = 7;
    World w;
    w.Add({sub}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    const D3DXVECTOR3 a(-1.5e10f, 5e9f, -5), b(5e9f, -1.5e10f, 5);
    const SegmentQuery q = Between(a, b);
    HitInfo want, got;
    LiteralQueries::Intersect(IntersectSegment.IntersectTable(), q, &want);
    ASSERT_EQ(1, want.hit);
    EXPECT_LT(want.point.x, -1e9f);  // far off the triangle, whose x is never negative
    IntersectSegment.Intersect(&q, &got);
    ExpectSameHit(want, got, 0);
}

// A sliver reaching 2e33 away overflows to a NaN fraction. Within a subset
// the first hit in triangle order decides whether a NaN is kept, so a hit
// that the trees skip as farther than the nearest still counts here: the
// first triangle is hit far, the sliver with a NaN, the last one nearest.
TEST_F(Queries, ANaNHitAfterAFarHitLeavesTheNearestHit) {
    TestMesh::Subset sub;
    sub.vertices = {{-340, 84, -96}, {23, 0, 339},   {-153, -16, -288}, {2, 1.34129e-05f, -2.00747e+33f},
                    {182, 316, 116}, {-220, 116, 0}, {-56131, -255, -246}};
    sub.indices = {0, 1, 2, 3, 4, 2, 5, 4, 6};
    // Small triangles well off the segment beside the first and the last,
    // so that the two land in leaves of their own.
    for (float x : {-300.0f, -250.0f, -200.0f, -50000.0f, -49950.0f, -49900.0f}) {
        const uint16_t i = uint16_t(sub.vertices.size());
        sub.vertices.insert(sub.vertices.end(), {{x, 3000, 0}, {x + 20, 3000, 0}, {x, 3020, 0}});
        sub.indices.insert(sub.indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    }
    sub.texture = 6;
    World w;
    w.Add({sub}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    const D3DXVECTOR3 a(-3.14655e+06f, 208130, -64.738f), b(-8.68857f, 0.574695f, -0.000178767f);
    const SegmentQuery q = Between(a, b);
    HitInfo want, got;
    LiteralQueries::Intersect(IntersectSegment.IntersectTable(), q, &want);
    ASSERT_EQ(1, want.hit);
    EXPECT_EQ(2u, want.face);
    EXPECT_FALSE(std::isnan(want.distance));
    IntersectSegment.Intersect(&q, &got);
    ExpectSameHit(want, got, 0);
}

#if defined(__SSE2__)
// The oriented-box test runs its twelve face tests four at a time, and the
// trees test their leaves' triangles four at a time: each lane must answer as
// the one-at-a-time test does, to the bit, also on edges, corners, flat and
// huge triangles and non-finite input.
TEST_F(Queries, FourFaceTestsAtOnceAnswerAsOneAtATime) {
    std::mt19937 rng(77);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const float odd[] = {0.0f, -0.0f, 1e-30f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN, 0.05f, 1e9f};
    auto value = [&](int i) {
        switch (rng() % 12) {
            case 0: return odd[rng() % 10];
            case 1: return float(int(rng() % 5) - 2) * 10.0f;  // on grid lines, so edges and corners are met exactly
            default: return uni(-100, 100) * (i % 3 == 0 ? 1.0f : 0.01f);
        }
    };
    int hits = 0;
    for (int round = 0; round < 20000; ++round) {
        D3DXVECTOR3 c[4][3];
        for (auto& tri : c)
            for (auto& v : tri) v = D3DXVECTOR3(value(0), value(1), value(2));
        if (round % 3 == 0)  // a box face: two triangles sharing an edge
            c[1][0] = c[0][0], c[1][1] = c[0][2];
        const D3DXVECTOR3 a(value(0), value(1), value(2)), b(value(0), value(1), value(2));
        const D3DXVECTOR3 d = b - a;
        __m128 t[3][3];
        for (int k = 0; k < 3; ++k) {
            t[k][0] = _mm_setr_ps(c[0][k].x, c[1][k].x, c[2][k].x, c[3][k].x);
            t[k][1] = _mm_setr_ps(c[0][k].y, c[1][k].y, c[2][k].y, c[3][k].y);
            t[k][2] = _mm_setr_ps(c[0][k].z, c[1][k].z, c[2][k].z, c[3][k].z);
        }
        float f4[4];
        const int mask = SegmentHitsCorners4(a, b, d, t[0], t[1], t[2], f4);
        // The trees' form: the box test first, on up to four copied
        // triangles (never degenerate ones: a tree holds none).
        TreeTriangle copied[4];
        for (int lane = 0; lane < 4; ++lane) copied[lane] = TreeTriangle{c[lane][0], c[lane][1], c[lane][2], lane};
        const int count = 1 + round % 4;
        D3DXVECTOR3 segMin, segMax;
        D3DXVec3Minimize(&segMin, &a, &b);
        D3DXVec3Maximize(&segMax, &a, &b);
        const int treeMask = SegmentHitsTriangles4(a, b, d, segMin, segMax, copied, count);
        for (int lane = 0; lane < 4; ++lane) {
            D3DXVECTOR3 p;
            float f = 0;
            const bool one = SegmentHitsCorners(a, b, d, c[lane][0], c[lane][1], c[lane][2], &p, &f);
            ASSERT_EQ(one, (mask >> lane & 1) != 0) << "round " << round << " lane " << lane;
            if (one) {
                EXPECT_TRUE(SameBits(f, f4[lane])) << "round " << round << " lane " << lane;
                ++hits;
            }
            const D3DXVECTOR3 n = Cross3(c[lane][1] - c[lane][0], c[lane][2] - c[lane][0]);
            const bool degenerate = n.x > -0.1f && n.x < 0.1f && n.y > -0.1f && n.y < 0.1f && n.z > -0.1f && n.z < 0.1f;
            if (lane >= count || degenerate) continue;
            D3DXVECTOR3 e1, e2;
            const bool tree = SegmentHitsTriangle(a, b, d, segMin, segMax, copied[lane], &p, &f, &e1, &e2);
            ASSERT_EQ(tree, (treeMask >> lane & 1) != 0) << "round " << round << " lane " << lane;
        }
    }
    EXPECT_GT(hits, 500);  // the cases reach the hits, not only the refusals
}
#endif

// The six face tests of the segment-box test at once against one at a time:
// boxes and ends on grid lines (faces, edges and corners met exactly),
// segments along an axis or of no length, and odd values (huge, signed
// zeros, infinities, NaN).
TEST_F(Queries, TheSegmentBoxTestAtOnceAnswersAsOneAtATime) {
    std::mt19937 rng(83);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const float odd[] = {0.0f, -0.0f, 1e-30f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN, 0.5f, 1e9f};
    auto value = [&]() {
        switch (rng() % 10) {
            case 0: return odd[rng() % 10];
            case 1: case 2: case 3: return float(int(rng() % 7) - 3);
            default: return uni(-4, 4);
        }
    };
    int met[2] = {0, 0};
    for (int round = 0; round < 40000; ++round) {
        D3DXVECTOR3 mn(value(), value(), value()), mx(value(), value(), value());
        if (round % 4 != 0) D3DXVec3Minimize(&mn, &mn, &mx), mx = mn + D3DXVECTOR3(1 + rng() % 3, 1 + rng() % 3, 2);
        D3DXVECTOR3 a(value(), value(), value()), b(value(), value(), value());
        if (round % 5 == 0) b = a;                          // no length
        if (round % 5 == 1) b.y = a.y, b.z = a.z;           // along x only
        const bool one = SegmentIntersectsBox(a, b, mn, mx);
        ASSERT_EQ(one, SegmentIntersectsBoxAtOnce(a, b, mn, mx))
            << "round " << round << ": (" << a.x << " " << a.y << " " << a.z << ") to (" << b.x << " " << b.y << " "
            << b.z << ") box (" << mn.x << " " << mn.y << " " << mn.z << ") (" << mx.x << " " << mx.y << " " << mx.z
            << ")";
        ++met[one];
    }
    EXPECT_GT(met[1], 1500);
    EXPECT_GT(met[0], 5000);
}

// The oriented-box test (its twelve face tests run four at a time) against
// the literal one: the same answer and the same fraction to the bit (and
// the same answer from the test without the fraction), on
// turned boxes, axis-aligned boxes on whole numbers (edges, corners and face
// diagonals met exactly), grazes and segments that start or end inside.
TEST_F(Queries, TheBoxTestAnswersAsTheLiteralOne) {
    std::mt19937 rng(31);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int hits = 0, zeros = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool grid = round % 2 == 0;
        const D3DXVECTOR3 mn = grid ? D3DXVECTOR3(float(int(rng() % 5)) - 4, float(int(rng() % 5)) - 4, float(int(rng() % 5)) - 4)
                                    : D3DXVECTOR3(uni(-30, -1), uni(-30, -1), uni(-30, -1));
        const D3DXVECTOR3 mx = grid ? mn + D3DXVECTOR3(float(1 + rng() % 4), float(1 + rng() % 4), float(1 + rng() % 4))
                                    : D3DXVECTOR3(uni(1, 30), uni(1, 30), uni(1, 30));
        const D3DXVECTOR3 local[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z},
                                      {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        if (!grid) {
            D3DXMATRIX r, sc;
            const D3DXQUATERNION q = Turn(uni(0, 6), uni(0, 6), uni(0, 6));
            D3DXMatrixRotationQuaternion(&r, &q);
            D3DXMatrixScaling(&sc, uni(0.5f, 2), uni(0.5f, 2), uni(0.5f, 2));
            D3DXMatrixMultiply(&m, &sc, &r);
            m._41 = uni(-10, 10), m._42 = uni(-10, 10), m._43 = uni(-10, 10);
        }
        D3DXVECTOR3 c[8];
        for (int i = 0; i < 8; ++i) TransformPoint(&c[i], local[i], m);
        auto point = [&]() {
            switch (rng() % 4) {
                case 0: return c[rng() % 8];                                      // a corner
                case 1: return (c[rng() % 8] + c[rng() % 8]) * 0.5f;              // an edge, a face or inside
                default: return D3DXVECTOR3(uni(-60, 60), uni(-60, 60), uni(-60, 60));
            }
        };
        const D3DXVECTOR3 a = point(), b = point();
        float want = -1, got = -1;
        const bool w = LiteralQueries::Box(a, b, c, &want);
        const bool g = OrientedBoxEntry(a, b, c, &got);
        ASSERT_EQ(w, g) << "round " << round;
        // The test that only asks whether the segment gets in.
        ASSERT_EQ(w, OrientedBoxReached(a, b, c)) << "round " << round;
        if (!w) continue;
        ASSERT_TRUE(SameBits(want, got)) << "round " << round << ": " << want << " against " << got;
        ++hits;
        zeros += want == 0.0f;
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(zeros, 200);
}

// ---- edge cases of the segment query ------------------------------------------------------------

TEST_F(Queries, SegmentEdgeCases) {
    World w;
    // A crate 20 wide at x = 100 and a second one right behind it.
    EWorldObject* near = w.Add({BoxSubset({10, 10, 10}, 7)}, {100, 0, 0}, kNoTurn, {1, 1, 1});
    EWorldObject* far = w.Add({BoxSubset({10, 10, 10}, 8)}, {140, 0, 0}, kNoTurn, {1, 1, 1});
    D3DXVECTOR3 a(0, 1, 2), b(200, 3, 4);
    SegmentQuery q = Between(a, b);
    HitInfo h;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_EQ(h.object, near);
    EXPECT_NEAR(h.point.x, 90, 1e-3);
    const D3DXVECTOR3 ab = b - a;
    EXPECT_NEAR(h.distance, 90 * D3DXVec3Length(&ab) / 200, 1e-2);
    EXPECT_EQ(h.texture, 7);
    EXPECT_NEAR(h.normal.x, -1, 1e-5);  // outward normal of the face met

    // The nearer one in the CanSeeThru table only: ordinary queries pass it.
    near->m_dwState |= 0x80;
    IntersectSegment.UpdateObject(near);
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_EQ(h.object, far);
    q.useCanSeeThru = 1;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_EQ(h.object, near);
    // Flag 0x1000: out of the CanSeeThru table, so neither table now.
    near->m_dwFlags |= 0x1000;
    IntersectSegment.UpdateObject(near);
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_EQ(h.object, far);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 2);  // the freed entry below the count stays

    // Hidden behind a blocker this frame: not hit.
    q.useCanSeeThru = 0;
    far->m_bHiddenByBlockers = 1;
    EXPECT_FALSE(IntersectSegment.Intersect(&q, &h));
    far->m_bHiddenByBlockers = 0;

    // FilterNotObject with the far one: nothing left.
    q.filter = FilterNotObject;
    q.filterArg = far;
    EXPECT_FALSE(IntersectSegment.Intersect(&q, &h));

    // A segment starting inside a crate hits its far wall from the inside.
    q.filter = FilterAcceptAll;
    D3DXVECTOR3 in(140, 0, 0), out(140, 0, 30);
    q.start = &in;
    q.end = &out;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_NEAR(h.point.z, 10, 1e-4);
    EXPECT_EQ(h.texture, 8);
}

TEST_F(Queries, EqualDistancesBetweenMeshesLetTheLaterOneReplace) {
    World w;
    // Two identical crates in the same place: equal distances; the second examined replaces.
    EWorldObject* first = w.Add({BoxSubset({10, 10, 10}, 1)}, {50, 0, 0}, kNoTurn, {1, 1, 1});
    EWorldObject* second = w.Add({BoxSubset({10, 10, 10}, 2)}, {50, 0, 0}, kNoTurn, {1, 1, 1});
    D3DXVECTOR3 a(0, 0.5f, 0.25f), b(100, 0.5f, 0.25f);
    SegmentQuery q = Between(a, b);
    HitInfo h;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_EQ(h.object, second);
    EXPECT_NE(h.object, first);
}

TEST_F(Queries, ZeroLengthNormalReportsUp) {
    D3DXVECTOR3 n(0, 0, 0);
    NormaliseOrUp(&n);
    EXPECT_EQ(n, D3DXVECTOR3(0, 1, 0));
    D3DXVECTOR3 m(0, 0, -3);
    NormaliseOrUp(&m);
    EXPECT_EQ(m, D3DXVECTOR3(0, 0, -1));
}

TEST_F(Queries, BadIndicesAndDegenerateTrianglesNeverHit) {
    World w;
    TestMesh::Subset s;
    s.vertices = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
    s.indices = {0, 1, 7,   // past the vertex count
                 0, 0, 1};  // degenerate
    w.Add({s}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    D3DXVECTOR3 a(0, 0, -5), b(0, 0, 5);
    SegmentQuery q = Between(a, b);
    HitInfo h;
    EXPECT_FALSE(IntersectSegment.Intersect(&q, &h));
    // Gathering keeps the degenerate one (it is for the body to skip) but
    // never reads past the vertices.
    strCollisionTriangle buf[8];
    int n = 0;
    EXPECT_TRUE(CatchTriangles.Collect({-20, -20, -20}, {20, 20, 20}, &n, buf, 8, 1));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(buf[0].vertices[1], buf[0].vertices[0]);
}

// ---- characters ----------------------------------------------------------------------------------

class OneCharacter : public CharacterQueries {
public:
    EWorldObject obj;
    float fraction = 0.5f;
    const char* part = "lewa_noga";
    void IntersectSegment(const D3DXVECTOR3& s, const D3DXVECTOR3& e, CharacterHit* out, SegmentFilter filter,
                          void* arg, bool, float) override {
        out->hit = 0;
        if (!filter(&obj, arg)) return;
        out->Reset();
        out->hit = 1;
        out->object = &obj;
        const D3DXVECTOR3 at = s + (e - s) * fraction;
        out->point.x = at.x, out->point.y = at.y, out->point.z = at.z;
        const D3DXVECTOR3 d = e - s;
        out->distance = fraction * D3DXVec3Length(&d);
        std::snprintf(out->boneName, sizeof out->boneName, "Bip01_L_Thigh");
        std::snprintf(out->bodyPart, sizeof out->bodyPart, "%s", part);
    }
};

TEST_F(Queries, CharacterHitsAndBodyZones) {
    static const struct {
        const char* part;
        int zone;
    } kCases[] = {{"glowa", 1}, {"LEWA_REKA", 2}, {"prawa_reka", 3}, {"srodkowy_tulow", 0},
                  {"lewa_noga", 4}, {"Prawa_Noga", 5}, {"ogon", 0}, {"", 0}};
    for (const auto& c : kCases) EXPECT_EQ(BodyZone(c.part), c.zone) << c.part;

    World w;
    w.Add({BoxSubset({10, 10, 10}, 3)}, {50, 0, 0}, kNoTurn, {1, 1, 1});
    OneCharacter ch;
    ch.obj.m_iType = OBJ_SKINNED;
    IntersectSegment.SetCharacters(&ch);
    D3DXVECTOR3 a(0, 0, 0), b(100, 0, 0);
    SegmentQuery q = Between(a, b);
    HitInfo h;
    ch.fraction = 0.3f;  // in front of the crate (its face at 40)
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_TRUE(h.onCharacter);
    EXPECT_EQ(h.object, &ch.obj);
    EXPECT_EQ(h.bodyZone, 4);
    EXPECT_STREQ(h.boneName, "Bip01_L_Thigh");
    EXPECT_FLOAT_EQ(h.distance, 30);

    ch.fraction = 0.4f;  // exactly at the crate's face: the mesh is kept
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_FALSE(h.onCharacter);
    EXPECT_FLOAT_EQ(h.distance, 40);
    EXPECT_EQ(h.character.hit, 0);

    q.filter = FilterNotPlayerNoSkin;  // skips skinned characters
    ch.fraction = 0.1f;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_FALSE(h.onCharacter);
}

// ---- filters -------------------------------------------------------------------------------------

TEST_F(Queries, Filters) {
    EWorldObject o, other;
    o.m_iType = OBJ_MESH;
    o.m_dwState = 0x4;
    o.m_dwCollisionClass = 1;
    struct Case {
        const char* what;
        SegmentFilter f;
        void (*set)(EWorldObject&);
        bool want;
    };
    const Case cases[] = {
        {"all", FilterAcceptAll, [](EWorldObject&) {}, true},
        {"solid flag", FilterNotPlayerSolid, [](EWorldObject& x) { x.m_dwFlags = 0x40; }, false},
        {"solid clear", FilterNotPlayerSolid, [](EWorldObject& x) { x.m_dwFlags = 0x20; }, true},
        {"no skin", FilterNotPlayerNoSkin, [](EWorldObject& x) { x.m_iType = OBJ_SKINNED; }, false},
        {"visible mesh", FilterVisibleBodies, [](EWorldObject&) {}, true},
        {"visible no bit", FilterVisibleBodies, [](EWorldObject& x) { x.m_dwState = 0x8; }, false},
        {"visible light", FilterVisibleBodies, [](EWorldObject& x) { x.m_iType = OBJ_POINT_LIGHT; }, false},
        {"shoot class 2", FilterShootable, [](EWorldObject& x) { x.m_dwCollisionClass = 2; }, false},
        {"shoot class 32", FilterShootable, [](EWorldObject& x) { x.m_dwCollisionClass = 32; }, false},
        {"shoot bit 8", FilterShootable, [](EWorldObject& x) { x.m_dwCollisionClass = 9; }, false},
        {"shoot class 16", FilterShootable, [](EWorldObject& x) { x.m_dwCollisionClass = 16; }, true},
        {"shoot skinned", FilterShootable, [](EWorldObject& x) { x.m_iType = OBJ_SKINNED; }, false},
    };
    for (const Case& c : cases) {
        EWorldObject x = o;
        c.set(x);
        EXPECT_EQ(c.f(&x, &other), c.want) << c.what;
        EXPECT_FALSE(c.f(nullptr, &other)) << c.what;
    }
    // The player's two objects are refused by every filter that names them.
    for (EWorldObject* p : {&m_Game.body, &m_Game.hitBox}) {
        p->m_iType = OBJ_MESH;
        p->m_dwState = 0x4;
        for (SegmentFilter f : {FilterNotPlayer, FilterNotPlayerSolid, FilterNotPlayerNoSkin, FilterVisibleBodies,
                                FilterShootable})
            EXPECT_FALSE(f(p, nullptr));
        EXPECT_TRUE(FilterNotObject(p, nullptr));
    }
    EXPECT_TRUE(FilterNotPlayer(&o, nullptr));
    EXPECT_FALSE(FilterShootable(&o, &o));
    EXPECT_FALSE(FilterVisibleBodies(&o, &o));
    EXPECT_FALSE(FilterNotObject(&o, &o));

    g_ClassFilter = ClassFilterSettings{};
    g_ClassFilter.ignore[1] = &other;
    EXPECT_FALSE(FilterByClass(&other, nullptr));
    const struct { uint32_t cls; int sw; } refused[] = {{4, 0}, {2, 1}, {32, 1}, {16, 2}};
    for (const auto& r : refused) {
        EWorldObject x = o;
        x.m_dwCollisionClass = r.cls;
        EXPECT_TRUE(FilterByClass(&x, nullptr)) << r.cls;
        g_ClassFilter.skipClass4 = r.sw == 0;
        g_ClassFilter.skipClass2And32 = r.sw == 1;
        g_ClassFilter.skipClass16 = r.sw == 2;
        EXPECT_FALSE(FilterByClass(&x, nullptr)) << r.cls;
        x.m_dwCollisionClass = 8;
        EXPECT_TRUE(FilterByClass(&x, nullptr)) << r.cls;
        g_ClassFilter = ClassFilterSettings{};
    }
}

// ---- table rules ---------------------------------------------------------------------------------

TEST_F(Queries, FullTablesRefuseWithTheirLines) {
    World w;
    std::vector<EWorldObject*> all;
    for (int i = 0; i < 4096; ++i) all.push_back(w.Add({BoxSubset({1, 1, 1}, 1)}, {float(i) * 3, 0, 0}, kNoTurn, {1, 1, 1}));
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 4096);
    EXPECT_EQ(CatchTriangles.MaxObjects(), 4096);
    Console::Reset();
    // Bound only for CanSeeThru, yet refused for the full Intersect table.
    EWorldObject* extra = w.Add({BoxSubset({1, 1, 1}, 1)}, {0, 50, 0}, kNoTurn, {1, 1, 1}, 0x84);
    EXPECT_TRUE(ConsoleHas("ERROR: EIntersectSegment::AddObject() ---> m_Max_Intersect>=MAX_INTERSECT_SEGMENT_OBJECTS"));
    EXPECT_TRUE(ConsoleHas("ERROR: ECatchTriangles::AddObject() ---> m_MaxObjects>=MAX_CATCH_TRIANGLES_OBJECTS"));
    // The count is a high-water mark: a free entry below it does not lift the refusal.
    IntersectSegment.RemoveObject(all[10]);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 4096);
    Console::Reset();
    IntersectSegment.AddObject(extra);
    EXPECT_TRUE(ConsoleHas("m_Max_Intersect>=MAX_INTERSECT_SEGMENT_OBJECTS"));
    // Freeing the last Intersect entry (state bit 0x80) shrinks that count;
    // the CanSeeThru table is then the full one.
    all[4095]->m_dwState |= 0x80;
    IntersectSegment.UpdateObject(all[4095]);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 4095);
    Console::Reset();
    IntersectSegment.AddObject(extra);
    EXPECT_FALSE(ConsoleHas("m_Max_Intersect"));
    EXPECT_TRUE(ConsoleHas("ERROR: EIntersectSegment::AddObject() ---> m_Max_CanSeeThru>=MAX_INTERSECT_SEGMENT_OBJECTS"));
    IntersectSegment.RemoveObject(all[4094]);
    IntersectSegment.RemoveObject(all[4093]);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 4093);
}

TEST_F(Queries, FreeEntriesBelowTheCountAreReused) {
    World w;
    EWorldObject* a = w.Add({BoxSubset({1, 1, 1}, 1)}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    EWorldObject* b = w.Add({BoxSubset({1, 1, 1}, 1)}, {10, 0, 0}, kNoTurn, {1, 1, 1});
    EWorldObject* c = w.Add({BoxSubset({1, 1, 1}, 1)}, {20, 0, 0}, kNoTurn, {1, 1, 1});
    EXPECT_EQ(c->m_iIntersectIndex, 2);
    IntersectSegment.RemoveObject(b);
    CatchTriangles.RemoveWorldObject(b);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 3);
    EWorldObject* d = w.Add({BoxSubset({1, 1, 1}, 1)}, {30, 0, 0}, kNoTurn, {1, 1, 1});
    EXPECT_EQ(d->m_iIntersectIndex, 1);
    EXPECT_EQ(d->m_iCanSeeThruIndex, 1);
    EXPECT_EQ(d->m_iCatchIndex, 1);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 3);
    // Removing the end shrinks over every free entry before it.
    IntersectSegment.RemoveObject(d);
    IntersectSegment.RemoveObject(c);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 1);
    EXPECT_EQ(a->m_iIntersectIndex, 0);
}

TEST_F(Queries, UpdateReAddsALostEntry) {
    World w;
    EWorldObject* o = w.Add({BoxSubset({10, 10, 10}, 1)}, {0, 0, 0}, kNoTurn, {1, 1, 1});
    IntersectSegment.RemoveObject(o);
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 0);
    w.Move(o, {300, 0, 0}, kNoTurn, {1, 1, 1});
    EXPECT_EQ(IntersectSegment.MaxIntersect(), 1);
    D3DXVECTOR3 a(250, 0, 0), b(350, 0, 0);
    SegmentQuery q = Between(a, b);
    HitInfo h;
    ASSERT_TRUE(IntersectSegment.Intersect(&q, &h));
    EXPECT_NEAR(h.point.x, 290, 1e-3);
    // Flag 0x10000 takes it out of both tables.
    o->m_dwFlags |= 0x10000;
    IntersectSegment.UpdateObject(o);
    EXPECT_FALSE(IntersectSegment.Intersect(&q, &h));
}

// ---- catch triangles -----------------------------------------------------------------------------

class OneBounds : public CharacterBounds {
public:
    bool GetBounds(EWorldObject*, D3DXVECTOR3* c, float* r, D3DXVECTOR3* mn, D3DXVECTOR3* mx) override {
        *c = D3DXVECTOR3(0, 90, 0);
        *r = 100 * 100;
        *mn = D3DXVECTOR3(-20, 0, -15);
        *mx = D3DXVECTOR3(20, 180, 15);
        return true;
    }
};

TEST_F(Queries, CollectKindsAndTheTwelveRecordRule) {
    World w;
    EWorldObject* crate = w.Add({BoxSubset({10, 10, 10}, 1)}, {0, 0, 0}, Turn(0.3f, 0, 0), {1, 1, 1}, 0x4 | 0x8);
    OneBounds bounds;
    CatchTriangles.SetCharacters(&bounds);
    EWorldObject soldier;
    soldier.m_iType = OBJ_SKINNED;
    soldier.m_dwState = 0x4;
    WorldPayload payload;
    soldier.m_pObject = &payload;
    CatchTriangles.AddWorldObject(&soldier);
    soldier.m_pObject = nullptr;  // not owned
    EXPECT_EQ(CatchTriangles.MaxSkinMeshes(), 1);

    std::vector<strCollisionTriangle> buf(100);
    for (auto& r : buf) r.spare = 0xABCD;
    int n = 0;
    // The box holds the crate and the soldier: kind 0 gives the crate's 12 real ones and his 12.
    ASSERT_TRUE(CatchTriangles.Collect({-30, -30, -30}, {30, 200, 30}, &n, buf.data(), 100, 0));
    ASSERT_EQ(n, 24);
    EXPECT_EQ(buf[0].owner, crate);
    EXPECT_EQ(buf[12].owner, &soldier);
    EXPECT_EQ(buf[0].spare, 0xABCDu);
    for (int i = 12; i < 24; ++i) {
        const D3DXVECTOR3 centre = (buf[size_t(i)].vertices[0] + buf[size_t(i)].vertices[1] + buf[size_t(i)].vertices[2]) / 3;
        const D3DXVECTOR3 out = centre - D3DXVECTOR3(0, 90, 0);
        EXPECT_GT(D3DXVec3Dot(&buf[size_t(i)].normal, &out), 0) << "box normal " << i << " points out";
    }
    // A box below his top face gets the ten triangles that touch it.
    n = 0;
    CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 0);
    EXPECT_EQ(n, 22);
    // Other kinds gather no characters.
    n = 0;
    ASSERT_TRUE(CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 1));
    EXPECT_EQ(n, 12);
    // Kind 0 with bit 0x8 clear: the oriented box's twelve, whose corners are the world corners.
    crate->m_dwState = 0x4;
    CatchTriangles.UpdateWorldObject(crate);
    n = 0;
    CatchTriangles.Collect({-30, -30, -30}, {30, 200, 30}, &n, buf.data(), 100, 0);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(buf[0].vertices[0], w.MeshOf(crate).corners[0]);
    EXPECT_EQ(buf[0].vertices[1], w.MeshOf(crate).corners[3]);
    // Kind 2 with flag 0x100000: nothing from the crate.
    crate->m_dwFlags = 0x100000;
    CatchTriangles.UpdateWorldObject(crate);
    n = 0;
    EXPECT_FALSE(CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 2));
    EXPECT_EQ(n, 0);

    // 12 free records left: a box or a character adds nothing; 13 free: the box adds its twelve.
    n = 88;
    EXPECT_FALSE(CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 0));
    EXPECT_EQ(n, 88);
    n = 87;
    EXPECT_TRUE(CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 0));
    EXPECT_EQ(n, 99);
    // Real triangles still fill a buffer to its capacity.
    crate->m_dwState = 0x4 | 0x8;
    crate->m_dwFlags = 0;
    CatchTriangles.UpdateWorldObject(crate);
    n = 95;
    CatchTriangles.RemoveWorldObject(&soldier);
    EXPECT_TRUE(CatchTriangles.Collect({-30, -30, -30}, {30, 30, 30}, &n, buf.data(), 100, 0));
    EXPECT_EQ(n, 100);
}

TEST_F(Queries, CollectTouchingAFaceAndOnAnEmptyWorld) {
    strCollisionTriangle buf[40];
    int n = 7;
    EXPECT_FALSE(CatchTriangles.Collect({-5, -5, -5}, {5, 5, 5}, &n, buf, 40, 0));
    EXPECT_EQ(n, 7);
    World w;
    w.Add({BoxSubset({10, 10, 10}, 1)}, {0, 0, 0}, kNoTurn, {1, 1, 1}, 0x4 | 0x8);
    n = 0;
    // Only touching the crate's face at x = 10.
    EXPECT_TRUE(CatchTriangles.Collect({10, -1, -1}, {12, 1, 1}, &n, buf, 40, 0));
    EXPECT_GT(n, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(buf[i].boxMax.x, 10);
}

}  // namespace
