// Geometry helpers: hand-computed cases for each family and the boundary
// rules (inclusive or strict) that collision depends on.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math/Geometry.h"

namespace {

constexpr float kEps = 1e-4f;
constexpr float kTwoPi = 2.0f * D3DX_PI;

using V = D3DXVECTOR3;

void ExpectVec(const V& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Calls all five segment-triangle members and returns their results in the
// order Triangle, N, Hit, At, T.
struct TriResults {
    bool plain, n, hit, at, t;
    V hitPoint, atPoint, tPoint;
    float fraction;
};

TriResults AllMembers(const V& a, const V& b, const V& t0, const V& t1, const V& t2, const V& normal) {
    TriResults r{};
    r.plain = IntersectSegmentTriangle(a, b, t0, t1, t2);
    r.n = IntersectSegmentTriangleN(a, b, t0, t1, t2, normal);
    r.hit = IntersectSegmentTriangleHit(a, b, t0, t1, t2, normal, &r.hitPoint);
    r.at = IntersectSegmentTriangleAt(a, b, t0, t1, t2, &r.atPoint);
    r.t = IntersectSegmentTriangleT(a, b, t0, t1, t2, &r.tPoint, &r.fraction);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Points and directions

TEST(Geometry, TransformPointIncludesTranslationAndMayAlias) {
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, D3DX_PI / 2.0f);
    m._41 = 10;
    m._42 = 20;
    m._43 = 30;
    V p(0, 1, 2);
    TransformPoint(&p, p, m);
    ExpectVec(p, 12, 21, 30);
    V out;
    SubtractVectors(V(5, 5, 5), V(1, 2, 3), &out);
    ExpectVec(out, 4, 3, 2);
}

TEST(Geometry, PerpendicularVector) {
    struct Case { V in, expect; };
    const Case cases[] = {
        {{0, 0, 2}, {2, 2, 0}},
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 3, 0}, {3, 0, 3}},
        {{2, 1, 2}, {-4.5f, 3, 3}},  // L = 3: (-3 * 3 / 2, 3, 3)
        {{0, 4, -3}, {5, 3.75f, 5}},  // L = 5: y solved, (5, -5 * -3 / 4, 5)
    };
    for (const Case& c : cases) {
        V out(9, 9, 9);
        PerpendicularVector(&out, c.in);
        ExpectVec(out, c.expect.x, c.expect.y, c.expect.z);
        EXPECT_NEAR(D3DXVec3Dot(&out, &c.in), 0.0f, kEps);
    }
    V untouched(7, 8, 9);
    PerpendicularVector(&untouched, V(0, 0, 0));
    EXPECT_EQ(untouched, V(7, 8, 9));
}

TEST(Geometry, RotationBetween) {
    struct Case {
        const char* name;
        V from, to;
        float angle;
        bool turnsOnto;  // the matrix carries from onto to
    };
    const Case cases[] = {
        {"quarter turn", {1, 0, 0}, {0, 1, 0}, D3DX_PI / 2, true},
        {"unnormalised inputs", {0, 0, 5}, {3, 0, 3}, D3DX_PI / 4, true},
        {"equal directions", {0, 2, 0}, {0, 7, 0}, 0.0f, true},
        {"opposite directions", {1, 1, 0}, {-2, -2, 0}, D3DX_PI, true},
        {"zero to counts as +z", {0, 0, -1}, {0, 0, 0}, D3DX_PI, true},
        // The axis comes from the vectors as given (here zero), so only the
        // angle follows the substitute +x.
        {"zero from counts as +x", {0, 0, 0}, {0, 0, 1}, D3DX_PI / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        V axis;
        float angle = -1;
        RotationBetween(c.from, c.to, &m, &axis, &angle);
        EXPECT_NEAR(angle, c.angle, 1e-3f);
        EXPECT_GT(D3DXVec3Length(&axis), 0.0f);
        V f = c.from, t = c.to;
        if (D3DXVec3Length(&f) <= 0.001f) f = V(1, 0, 0);
        if (D3DXVec3Length(&t) <= 0.001f) t = V(0, 0, 1);
        D3DXVec3Normalize(&f, &f);
        D3DXVec3Normalize(&t, &t);
        EXPECT_NEAR(D3DXVec3Dot(&axis, &f), 0.0f, kEps);  // perpendicular to from
        if (c.turnsOnto) {
            V turned;
            D3DXVec3TransformNormal(&turned, &f, &m);
            ExpectVec(turned, t.x, t.y, t.z, 1e-3f);
        }
    }
    // The axis is from x to, unnormalised.
    V axis;
    RotationBetween(V(2, 0, 0), V(0, 3, 0), nullptr, &axis, nullptr);
    ExpectVec(axis, 0, 0, 6);
}

TEST(Geometry, MatrixToAnglesRecoversYawPitchRollInRange) {
    float pitch = -1, yaw = -1, roll = -1;
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    MatrixToAngles(id, &pitch, &yaw, &roll);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(roll, 0.0f);

    // Angles (yaw, pitch, roll) and the values expected back, each in [0, 2*pi).
    struct Case { float yaw, pitch, roll, eyaw, epitch, eroll; };
    const Case cases[] = {
        {0.3f, 0, 0, 0.3f, 0, 0},
        {2.0f, 0, 0, 2.0f, 0, 0},          // second quadrant
        {-2.0f, 0, 0, kTwoPi - 2.0f, 0, 0},  // third quadrant
        {-0.4f, 0, 0, kTwoPi - 0.4f, 0, 0},  // fourth quadrant
        {0, 0.5f, 0, 0, 0.5f, 0},
        {0, -0.5f, 0, 0, kTwoPi - 0.5f, 0},
        {0, 0, 1.0f, 0, 0, 1.0f},
        {0, 0, -3.0f, 0, 0, kTwoPi - 3.0f},
        {1.0f, 0.4f, 2.5f, 1.0f, 0.4f, 2.5f},
        {4.0f, -1.0f, 0.2f, 4.0f, kTwoPi - 1.0f, 0.2f},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
        MatrixToAngles(m, &pitch, &yaw, &roll);
        EXPECT_NEAR(yaw, c.eyaw, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
        EXPECT_NEAR(pitch, c.epitch, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
        EXPECT_NEAR(roll, c.eroll, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
    }

    // Tiny negative angles must not come back as 2*pi itself.
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, -1e-7f, -1e-7f, -1e-7f);
    MatrixToAngles(m, &pitch, &yaw, &roll);
    for (float a : {pitch, yaw, roll}) {
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, kTwoPi);
    }
}

TEST(Geometry, DistancePointSegment) {
    struct Case {
        const char* name;
        V p, a, b;
        float dist;
        V offset;
    };
    const Case cases[] = {
        {"beside the middle", {5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 3, {0, 3, 0}},
        {"before A", {-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5, {-3, 4, 0}},
        {"past B", {13, 0, 4}, {0, 0, 0}, {10, 0, 0}, 5, {3, 0, 4}},
        {"zero-length segment", {3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 5, {3, 4, 0}},
        {"shorter than the epsilon counts as A", {3, 4, 0}, {0, 0, 0}, {0.01f, 0, 0}, 5, {3, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V off;
        EXPECT_NEAR(DistancePointSegment(c.p, c.a, c.b, &off), c.dist, kEps);
        ExpectVec(off, c.offset.x, c.offset.y, c.offset.z);
        EXPECT_NEAR(DistancePointSegment(c.p, c.a, c.b), c.dist, kEps);
    }
}

TEST(Geometry, SphereTests) {
    const V centre(0, 0, 0);
    struct Case {
        const char* name;
        V a, b;
        bool near, hit;
        float fraction;
    };
    const Case cases[] = {
        {"straight through", {-10, 0, 0}, {10, 0, 0}, true, true, 0.4f},
        {"from the far side", {10, 0, 0}, {-10, 0, 0}, true, true, 0.4f},
        {"grazing at one point", {-10, 2, 0}, {10, 2, 0}, true, false, 0},
        {"starting inside: the exit", {0, 0, 0}, {10, 0, 0}, true, true, 0.2f},
        {"wholly inside", {-1, 0, 0}, {1, 0, 0}, true, false, 0},
        {"stopping short", {-10, 0, 0}, {-5, 0, 0}, false, false, 0},
        {"passing wide", {-10, 3, 0}, {10, 3, 0}, false, false, 0},
        {"a point on the surface", {2, 0, 0}, {2, 0, 0}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentNearSphere(c.a, c.b, centre, 2.0f), c.near);
        float t = -7;
        EXPECT_EQ(IntersectSegmentSphere(c.a, c.b, centre, 2.0f, &t), c.hit);
        if (c.hit) {
            EXPECT_NEAR(t, c.fraction, kEps);
        } else {
            EXPECT_EQ(t, -7.0f);  // written only on a hit
        }
    }
    // An off-centre sphere.
    float t = 0;
    EXPECT_TRUE(IntersectSegmentSphere(V(0, 0, 0), V(0, 0, 10), V(0, 1, 5), std::sqrt(2.0f), &t));
    EXPECT_NEAR(t, 0.4f, kEps);
}

TEST(Geometry, SegmentTriangleMembers) {
    // Triangle in the plane z = 0 with normal e1 x e2 = (0, 0, 16).
    const V t0(0, 0, 0), t1(4, 0, 0), t2(0, 4, 0), n(0, 0, 1);
    struct Case {
        const char* name;
        V a, b;
        bool hit;
        float fraction;
    };
    const Case cases[] = {
        {"through the inside", {1, 1, -1}, {1, 1, 3}, true, 0.25f},
        {"downwards", {1, 1, 3}, {1, 1, -1}, true, 0.75f},
        {"through an edge", {2, 0, -1}, {2, 0, 1}, true, 0.5f},
        {"through the hypotenuse", {2, 2, -1}, {2, 2, 1}, true, 0.5f},
        {"through a vertex", {4, 0, -1}, {4, 0, 1}, true, 0.5f},
        {"beside the triangle", {3, 3, -1}, {3, 3, 1}, false, 0},
        {"outside the first edge", {1, -0.1f, -1}, {1, -0.1f, 1}, false, 0},
        {"end point on the plane", {1, 1, -1}, {1, 1, 0}, false, 0},
        {"start point on the plane", {1, 1, 0}, {1, 1, 1}, false, 0},
        {"both on one side", {1, 1, 1}, {1, 1, 2}, false, 0},
        {"lying in the plane", {-1, 1, 0}, {5, 1, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TriResults r = AllMembers(c.a, c.b, t0, t1, t2, n);
        EXPECT_EQ(r.plain, c.hit);
        EXPECT_EQ(r.n, c.hit);
        EXPECT_EQ(r.hit, c.hit);
        EXPECT_EQ(r.at, c.hit);
        EXPECT_EQ(r.t, c.hit);
        if (c.hit) {
            const V p = c.a + (c.b - c.a) * c.fraction;
            ExpectVec(r.hitPoint, p.x, p.y, p.z);
            ExpectVec(r.atPoint, p.x, p.y, p.z);
            ExpectVec(r.tPoint, p.x, p.y, p.z);
            EXPECT_NEAR(r.fraction, c.fraction, kEps);
        }
    }
}

TEST(Geometry, SmallTrianglesOnlyHitWithAGivenNormal) {
    // A proper triangle whose e1 x e2 = (0, 0, 0.0098) lies inside the
    // degenerate band: the members that compute the normal refuse it.
    const V t0(0, 0, 0), t1(0.1f, 0, 0), t2(0, 0.098f, 0);
    const TriResults r = AllMembers(V(0.02f, 0.02f, -1), V(0.02f, 0.02f, 1), t0, t1, t2, V(0, 0, 1));
    EXPECT_FALSE(r.plain);
    EXPECT_FALSE(r.at);
    EXPECT_FALSE(r.t);
    EXPECT_TRUE(r.n);
    EXPECT_TRUE(r.hit);
    ExpectVec(r.hitPoint, 0.02f, 0.02f, 0);

    // On the edge of the band: e1 x e2 = (0, 0, 0.1) is not strictly inside it.
    const V tall(0, 1, 0);
    EXPECT_TRUE(IntersectSegmentTriangle(V(0.02f, 0.02f, -1), V(0.02f, 0.02f, 1), t0, t1, tall));
}

TEST(Geometry, OutputsWrittenAsSoonAsKnown) {
    // A segment that crosses the plane outside the triangle: the fraction and
    // the point are written, the result is still false.
    const V t0(0, 0, 0), t1(4, 0, 0), t2(0, 4, 0);
    V p(-1, -1, -1);
    float t = -1;
    EXPECT_FALSE(IntersectSegmentTriangleT(V(3, 3, -1), V(3, 3, 1), t0, t1, t2, &p, &t));
    EXPECT_NEAR(t, 0.5f, kEps);
    ExpectVec(p, 3, 3, 0);
    // Both ends on one side: stopped before anything is written.
    p = V(-1, -1, -1);
    t = -1;
    EXPECT_FALSE(IntersectSegmentTriangleT(V(1, 1, 1), V(1, 1, 2), t0, t1, t2, &p, &t));
    EXPECT_EQ(t, -1.0f);
    ExpectVec(p, -1, -1, -1);
}

TEST(Geometry, SegmentIntersectsBox) {
    const V mn(0, 0, 0), mx(2, 2, 2);
    struct Case {
        const char* name;
        V a, b;
        bool hit;
    };
    const Case cases[] = {
        {"wholly inside", {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, true},
        {"A inside", {1, 1, 1}, {5, 5, 5}, true},
        {"B inside", {-5, 1, 1}, {1, 1, 1}, true},
        {"through along x", {-1, 1, 1}, {3, 1, 1}, true},
        {"through along z", {1, 1, -3}, {1, 1, 3}, true},
        {"diagonal through", {-1, -1, -1}, {3, 3, 3}, true},
        {"grazing an edge (inclusive)", {-1, 2, 2}, {3, 2, 2}, true},
        {"touching a face at its end", {-1, 1, 1}, {0, 1, 1}, true},
        {"corner point", {2, 2, 2}, {2, 2, 2}, true},
        {"zero length outside", {3, 3, 3}, {3, 3, 3}, false},
        {"passing beside", {-1, 3, 1}, {3, 3, 1}, false},
        {"stopping short", {-3, 1, 1}, {-0.5f, 1, 1}, false},
        {"skew miss past a corner", {-1, 1.5f, 0}, {1.5f, 4, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentIntersectsBox(c.a, c.b, mn, mx), c.hit);
    }
}

TEST(Geometry, BoxCornersOrder) {
    V c[8];
    BoxCorners(V(1, 2, 3), V(4, 5, 6), c);
    const V expect[8] = {{1, 2, 3}, {4, 2, 3}, {4, 5, 3}, {1, 5, 3}, {1, 2, 6}, {4, 2, 6}, {4, 5, 6}, {1, 5, 6}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], expect[i]) << "corner " << i;
}

TEST(Geometry, TriangleBoxOverlap) {
    const V mn(0, 0, 0), mx(1, 1, 1);
    struct Case {
        const char* name;
        V t0, t1, t2;
        bool overlap;
    };
    const Case cases[] = {
        {"an edge through the box", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {-1, 5, 0.5f}, true},
        {"a vertex inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"a big triangle cut by the box", {-10, -10, 0.5f}, {10, -10, 0.5f}, {0, 10, 0.5f}, true},
        {"far away", {5, 5, 5}, {6, 5, 5}, {5, 6, 5}, false},
        {"its plane misses the box", {-10, -10, 2}, {10, -10, 2}, {0, 10, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TriangleBoxOverlap(c.t0, c.t1, c.t2, mn, mx), c.overlap);
    }
}

TEST(Geometry, IntersectBoxTriangleCollectsContactPoints) {
    const V mn(0, 0, 0), mx(1, 1, 1);
    V corners[8];
    BoxCorners(mn, mx, corners);

    // One vertex inside; two edges leave through the x and y maximum faces;
    // the box edge c2c6 pierces the triangle. Appended after 2 existing points.
    {
        V points[2 + kBoxTriangleMaxPoints];
        points[0] = points[1] = V(-9, -9, -9);
        int count = 2;
        EXPECT_TRUE(IntersectBoxTriangle(V(0.5f, 0.5f, 0.5f), V(2, 0.5f, 0.5f), V(0.5f, 2, 0.5f), mn, mx,
                                         corners, &count, points));
        ASSERT_EQ(count, 6);
        ExpectVec(points[0], -9, -9, -9);
        ExpectVec(points[2], 1, 1, 0.5f);      // box edge c2c6
        ExpectVec(points[3], 1, 0.5f, 0.5f);   // edge T0 -> T1 on the x maximum face
        ExpectVec(points[4], 0.5f, 1, 0.5f);   // edge T2 -> T0 on the y maximum face
        ExpectVec(points[5], 0.5f, 0.5f, 0.5f);  // vertex T0
    }
    // A big triangle across the middle: the four vertical box edges only.
    {
        V points[kBoxTriangleMaxPoints];
        int count = 0;
        EXPECT_TRUE(IntersectBoxTriangle(V(-10, -10, 0.5f), V(10, -10, 0.5f), V(0, 10, 0.5f), mn, mx, corners,
                                         &count, points));
        ASSERT_EQ(count, 4);
        ExpectVec(points[0], 0, 0, 0.5f);
        ExpectVec(points[1], 1, 0, 0.5f);
        ExpectVec(points[2], 1, 1, 0.5f);
        ExpectVec(points[3], 0, 1, 0.5f);
    }
    // No contact: nothing appended, false.
    {
        V points[kBoxTriangleMaxPoints];
        int count = 3;
        EXPECT_FALSE(IntersectBoxTriangle(V(5, 5, 5), V(6, 5, 5), V(5, 6, 5), mn, mx, corners, &count, points));
        EXPECT_EQ(count, 3);
    }
    // An edge that ends on the maximum z face is not clipped there (t must be
    // below 1), while the same edge ending on the minimum z face is.
    {
        V points[kBoxTriangleMaxPoints];
        int top = 0, bottom = 0;
        IntersectBoxTriangle(V(0.5f, 0.5f, 0.5f), V(0.5f, 0.5f, 1), V(0.5f, 3, 0.5f), mn, mx, corners, &top,
                             points);
        IntersectBoxTriangle(V(0.5f, 0.5f, 0.5f), V(0.5f, 0.5f, 0), V(0.5f, 3, 0.5f), mn, mx, corners, &bottom,
                             points);
        EXPECT_EQ(top, 5);
        EXPECT_EQ(bottom, 6);
    }
}
