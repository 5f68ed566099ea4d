// Vector, matrix, quaternion, plane and colour operations against values
// worked out by hand from the row-vector, left-handed conventions, plus the
// properties that tie the families together.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"

namespace {

constexpr float kEps = 1e-5f;
constexpr float kHalfPi = D3DX_PI / 2.0f;

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "at " << r << "," << c;
}

// q and -q are the same rotation.
void ExpectSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float eps = kEps) {
    const float sign = D3DXQuaternionDot(&a, &b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, eps);
    EXPECT_NEAR(a.y, sign * b.y, eps);
    EXPECT_NEAR(a.z, sign * b.z, eps);
    EXPECT_NEAR(a.w, sign * b.w, eps);
}

D3DXVECTOR3 Apply(const D3DXMATRIX& m, const D3DXVECTOR3& v) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

D3DXVECTOR3 Rotate(const D3DXQUATERNION& q, const D3DXVECTOR3& v) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return Apply(m, v);
}

// Deterministic, uncorrelated values in [-3, 3) for the property tests.
float Wobble(int i, int k) {
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ static_cast<uint32_t>(k) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h % 6000u) / 1000.0f - 3.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Vectors

TEST(D3DXVector, ArithmeticAndProducts) {
    const D3DXVECTOR3 a(1, 2, 3), b(4, -5, 6);
    D3DXVECTOR3 r;
    ExpectVec(*D3DXVec3Add(&r, &a, &b), 5, -3, 9);
    ExpectVec(*D3DXVec3Subtract(&r, &a, &b), -3, 7, -3);
    ExpectVec(*D3DXVec3Scale(&r, &a, -2), -2, -4, -6);
    ExpectVec(*D3DXVec3Cross(&r, &a, &b), 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 14);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&a), std::sqrt(14.0f));
    ExpectVec(*D3DXVec3Minimize(&r, &a, &b), 1, -5, 3);
    ExpectVec(*D3DXVec3Maximize(&r, &a, &b), 4, 2, 6);
    ExpectVec(*D3DXVec3Lerp(&r, &a, &b, 0.25f), 1.75f, 0.25f, 3.75f);

    // Left-handed basis: x cross y is z.
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    ExpectVec(*D3DXVec3Cross(&r, &x, &y), 0, 0, 1);

    // Outputs may alias inputs.
    r = a;
    D3DXVec3Cross(&r, &r, &b);
    ExpectVec(r, 27, 6, -13);

    // Operators mirror the functions.
    ExpectVec(a + b, 5, -3, 9);
    ExpectVec(2.0f * a - b, -2, 9, 0);
    ExpectVec(-a / 2.0f, -0.5f, -1, -1.5f);
}

TEST(D3DXVector, NormalizeKeepsDirectionAndZeroStaysZero) {
    struct Case { D3DXVECTOR3 in, expect; };
    const Case cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1e-20f, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 r;
        D3DXVec3Normalize(&r, &c.in);
        ExpectVec(r, c.expect.x, c.expect.y, c.expect.z);
    }
    D3DXVECTOR2 v2(0, 0), r2;
    D3DXVec2Normalize(&r2, &v2);
    EXPECT_EQ(r2, D3DXVECTOR2(0, 0));
    D3DXVECTOR4 v4(0, 0, 0, 2), r4;
    D3DXVec4Normalize(&r4, &v4);
    EXPECT_EQ(r4, D3DXVECTOR4(0, 0, 0, 1));
}

TEST(D3DXVector, TransformsOfPointsDirectionsAndFourVectors) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 10, 20, 30);
    const D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR3 r;
    ExpectVec(*D3DXVec3TransformCoord(&r, &v, &m), 11, 22, 33);
    ExpectVec(*D3DXVec3TransformNormal(&r, &v, &m), 1, 2, 3);
    D3DXVECTOR4 r4;
    D3DXVec3Transform(&r4, &v, &m);
    EXPECT_EQ(r4, D3DXVECTOR4(11, 22, 33, 1));
    const D3DXVECTOR4 d4(1, 2, 3, 0);
    D3DXVec4Transform(&r4, &d4, &m);
    EXPECT_EQ(r4, D3DXVECTOR4(1, 2, 3, 0));

    // A matrix that makes w = z: TransformCoord divides, Transform does not.
    D3DXMATRIX p(1, 0, 0, 0,
                 0, 1, 0, 0,
                 0, 0, 1, 1,
                 0, 0, 0, 0);
    const D3DXVECTOR3 q(4, 8, 2);
    ExpectVec(*D3DXVec3TransformCoord(&r, &q, &p), 2, 4, 1);
    D3DXVec3Transform(&r4, &q, &p);
    EXPECT_EQ(r4, D3DXVECTOR4(4, 8, 2, 2));
    // w = 0 leaves the point undivided instead of producing infinities.
    const D3DXVECTOR3 onPlane(4, 8, 0);
    ExpectVec(*D3DXVec3TransformCoord(&r, &onPlane, &p), 4, 8, 0);
}

// ---------------------------------------------------------------------------
// Matrices

TEST(D3DXMatrix, BasicRotationsTurnTheAxesAsTheLeftHandedConventionSays) {
    struct Case {
        const char* name;
        D3DXMATRIX m;
        D3DXVECTOR3 in, expect;
    };
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, kHalfPi);
    D3DXMatrixRotationY(&ry, kHalfPi);
    D3DXMatrixRotationZ(&rz, kHalfPi);
    const Case cases[] = {
        {"yaw turns forward to the right", ry, {0, 0, 1}, {1, 0, 0}},
        {"yaw turns right to back", ry, {1, 0, 0}, {0, 0, -1}},
        {"pitch turns forward down", rx, {0, 0, 1}, {0, -1, 0}},
        {"pitch turns up to forward", rx, {0, 1, 0}, {0, 0, 1}},
        {"roll turns right to up", rz, {1, 0, 0}, {0, 1, 0}},
        {"roll keeps forward", rz, {0, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXVECTOR3 r = Apply(c.m, c.in);
        ExpectVec(r, c.expect.x, c.expect.y, c.expect.z);
    }
}

TEST(D3DXMatrix, RotationAboutAxisMatchesTheBasicRotationsForAnyAxisLength) {
    struct Case { D3DXVECTOR3 axis; int basic; float angle; };
    const Case cases[] = {
        {{1, 0, 0}, 0, 0.7f}, {{5, 0, 0}, 0, -2.0f}, {{0, 2, 0}, 1, 1.3f},
        {{0, 0.1f, 0}, 1, 3.0f}, {{0, 0, 7}, 2, -0.4f},
    };
    for (const Case& c : cases) {
        D3DXMATRIX a, b;
        D3DXMatrixRotationAxis(&a, &c.axis, c.angle);
        if (c.basic == 0) D3DXMatrixRotationX(&b, c.angle);
        if (c.basic == 1) D3DXMatrixRotationY(&b, c.angle);
        if (c.basic == 2) D3DXMatrixRotationZ(&b, c.angle);
        ExpectMatrixNear(a, b);
    }
    // A skew axis: the axis itself stays put, a perpendicular keeps its length.
    const D3DXVECTOR3 axis(1, 2, 2);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, 1.1f);
    ExpectVec(Apply(m, axis), 1, 2, 2);
    const D3DXVECTOR3 perp(2, -1, 0);
    const D3DXVECTOR3 turned = Apply(m, perp);
    EXPECT_NEAR(D3DXVec3Length(&turned), std::sqrt(5.0f), kEps);
    EXPECT_NEAR(D3DXVec3Dot(&turned, &axis), 0.0f, kEps);
}

TEST(D3DXMatrix, MultiplyAppliesTheLeftMatrixFirst) {
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 5, 0, 0);
    D3DXMatrixRotationY(&r, kHalfPi);
    D3DXMatrixMultiply(&tr, &t, &r);  // translate, then turn
    D3DXMatrixMultiply(&rt, &r, &t);  // turn, then translate
    const D3DXVECTOR3 o(0, 0, 0), f(0, 0, 1);
    ExpectVec(Apply(tr, o), 0, 0, -5);
    ExpectVec(Apply(rt, o), 5, 0, 0);
    ExpectVec(Apply(rt, f), 6, 0, 0);
    ExpectMatrixNear(t * r, tr);

    // Aliasing: out may be either input.
    D3DXMATRIX a = t;
    D3DXMatrixMultiply(&a, &a, &r);
    ExpectMatrixNear(a, tr);
    a = r;
    D3DXMatrixMultiply(&a, &t, &a);
    ExpectMatrixNear(a, tr);
}

TEST(D3DXMatrix, ScalingTranslationTransposeIdentity) {
    D3DXMATRIX s, t, i, tt;
    D3DXMatrixScaling(&s, 1, 1, -1);  // the mirror of the shadow pass
    ExpectVec(Apply(s, D3DXVECTOR3(1, 2, 3)), 1, 2, -3);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    EXPECT_EQ(t._41, 1.0f);
    EXPECT_EQ(t._42, 2.0f);
    EXPECT_EQ(t._43, 3.0f);
    D3DXMatrixTranspose(&tt, &t);
    EXPECT_EQ(tt._14, 1.0f);
    EXPECT_EQ(tt._41, 0.0f);
    EXPECT_EQ(tt(2, 3), 3.0f);
    D3DXMatrixIdentity(&i);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&i));
    EXPECT_FALSE(D3DXMatrixIsIdentity(&t));
    EXPECT_EQ(i * t, t);
}

TEST(D3DXMatrix, DeterminantAndInverse) {
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, 2, 3, 4);
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&s), 24.0f);
    D3DXMatrixScaling(&s, 1, 1, -1);
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&s), -1.0f);

    // A hand-checked inverse: translation then scale.
    D3DXMATRIX m(2, 0, 0, 0,
                 0, 4, 0, 0,
                 0, 0, 8, 0,
                 2, 4, 8, 1);
    D3DXMATRIX inv;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_FLOAT_EQ(det, 64.0f);
    ExpectMatrixNear(inv, D3DXMATRIX(0.5f, 0, 0, 0,
                                     0, 0.25f, 0, 0,
                                     0, 0, 0.125f, 0,
                                     -1, -1, -1, 1));

    // Property: M * inverse(M) and inverse(M) * M are the identity for a
    // spread of general matrices.
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    int inverted = 0;
    for (int i = 0; i < 40; ++i) {
        D3DXMATRIX g;
        for (int k = 0; k < 16; ++k) g.m[k / 4][k % 4] = Wobble(i, k);
        D3DXMATRIX gi;
        float gd = 0;
        if (!D3DXMatrixInverse(&gi, &gd, &g)) continue;
        if (std::fabs(gd) < 0.5f) continue;  // badly conditioned: skip
        ExpectMatrixNear(g * gi, id, 1e-3f);
        ExpectMatrixNear(gi * g, id, 1e-3f);
        EXPECT_NEAR(gd, D3DXMatrixDeterminant(&g), 1e-3f * std::fabs(gd));
        ++inverted;
    }
    EXPECT_GE(inverted, 20) << "the spread of matrices must not be mostly singular";

    // Singular: no inverse, output untouched, determinant still reported.
    D3DXMATRIX sing(1, 2, 3, 4,
                    2, 4, 6, 8,
                    0, 1, 0, 1,
                    1, 0, 1, 0);
    D3DXMATRIX out = id;
    det = 99;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &sing), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out, id);
    EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &sing), nullptr);

    // Aliasing: invert in place.
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -1.0f, 2.0f);
    D3DXMATRIX rt;
    D3DXMatrixTranspose(&rt, &r);
    ASSERT_NE(D3DXMatrixInverse(&r, nullptr, &r), nullptr);
    ExpectMatrixNear(r, rt);
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw) {
    const float angles[][3] = {{0.3f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, -0.5f},
                               {1.0f, -0.7f, 2.5f}, {-3.0f, 1.5f, 0.2f}};
    for (const auto& a : angles) {
        D3DXMATRIX ypr, rz, rx, ry;
        D3DXMatrixRotationYawPitchRoll(&ypr, a[0], a[1], a[2]);
        D3DXMatrixRotationZ(&rz, a[2]);
        D3DXMatrixRotationX(&rx, a[1]);
        D3DXMatrixRotationY(&ry, a[0]);
        ExpectMatrixNear(ypr, rz * rx * ry);
    }
    // Yaw 90 and pitch 90: forward first goes down, then the yaw keeps it down.
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, kHalfPi, kHalfPi, 0);
    ExpectVec(Apply(m, D3DXVECTOR3(0, 0, 1)), 0, -1, 0);
    ExpectVec(Apply(m, D3DXVECTOR3(0, 1, 0)), 1, 0, 0);
}

TEST(D3DXMatrix, LookAtLeftHanded) {
    struct Case {
        D3DXVECTOR3 eye, at, up, point, expect;
    };
    const Case cases[] = {
        // Looking down +Z from z = -10: the origin is 10 ahead.
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 10}},
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {3, 4, 0}, {3, 4, 10}},
        // Looking down -X from x = 10: world +Z is to the right.
        {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {10, 0, 5}, {5, 0, 0}},
        {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 10}},
        // Up is only a hint: a tilted up gives the same view.
        {{0, 0, -10}, {0, 0, 0}, {0, 5, 3}, {0, 2, 0}, {0, 2, 10}},
        // An eye off every axis: each translation term has its own sign and size.
        {{2, 3, -10}, {2, 3, 0}, {0, 1, 0}, {5, 7, 1}, {3, 4, 11}},
        {{10, 4, 2}, {0, 4, 2}, {0, 1, 0}, {4, 1, -1}, {-3, -3, 6}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX v;
        D3DXMatrixLookAtLH(&v, &c.eye, &c.at, &c.up);
        ExpectVec(Apply(v, c.point), c.expect.x, c.expect.y, c.expect.z);
    }
}

TEST(D3DXMatrix, AffineAndGeneralTransformation) {
    D3DXQUATERNION q;
    const D3DXVECTOR3 yAxis(0, 1, 0);
    D3DXQuaternionRotationAxis(&q, &yAxis, kHalfPi);
    const D3DXVECTOR3 t(1, 2, 3);
    D3DXMATRIX m;
    // Scale 2, yaw 90, move by (1, 2, 3): (1, 0, 0) -> (2, 0, 0) -> (0, 0, -2) -> (1, 2, 1).
    D3DXMatrixAffineTransformation(&m, 2.0f, nullptr, &q, &t);
    ExpectVec(Apply(m, D3DXVECTOR3(1, 0, 0)), 1, 2, 1);

    const D3DXVECTOR3 s(1, 3, 1);
    D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &q, &t);
    ExpectVec(Apply(m, D3DXVECTOR3(0, 1, 1)), 2, 5, 3);

    // Rotation about a centre: (2, 0, 0) about (1, 0, 0) by yaw 90 -> (1, 0, -1).
    const D3DXVECTOR3 centre(1, 0, 0);
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &q, nullptr);
    ExpectVec(Apply(m, D3DXVECTOR3(2, 0, 0)), 1, 0, -1);

    // Scaling about a centre along turned axes: scale 2 along the axis that
    // yaw 90 makes of x (that is, along z) about (0, 0, 1): (0, 0, 3) -> (0, 0, 5).
    const D3DXVECTOR3 s2(2, 1, 1), sc(0, 0, 1);
    D3DXMatrixTransformation(&m, &sc, &q, &s2, nullptr, nullptr, nullptr);
    ExpectVec(Apply(m, D3DXVECTOR3(0, 0, 3)), 0, 0, 5);
    ExpectVec(Apply(m, D3DXVECTOR3(4, 0, 1)), 4, 0, 1);

    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
}

// ---------------------------------------------------------------------------
// Quaternions

TEST(D3DXQuaternion, RotationAxisMatchesTheMatrixAndKeepsLengths) {
    struct Case { D3DXVECTOR3 axis; float angle; };
    const Case cases[] = {
        {{1, 0, 0}, 0.5f}, {{0, 3, 0}, -1.2f}, {{0, 0, 1}, 3.0f}, {{1, 1, 1}, 2.0f}, {{-2, 0.5f, 4}, -0.3f},
    };
    for (const Case& c : cases) {
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &c.axis, c.angle);
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, kEps);
        D3DXMATRIX fromQ, fromAxis;
        D3DXMatrixRotationQuaternion(&fromQ, &q);
        D3DXMatrixRotationAxis(&fromAxis, &c.axis, c.angle);
        ExpectMatrixNear(fromQ, fromAxis);
        const D3DXVECTOR3 v(3, -4, 12);
        const D3DXVECTOR3 r = Rotate(q, v);
        EXPECT_NEAR(D3DXVec3Length(&r), 13.0f, 1e-4f);
    }
    // Hand values: half-angle layout (x, y, z, w).
    D3DXQUATERNION q;
    const D3DXVECTOR3 y(0, 2, 0);
    D3DXQuaternionRotationAxis(&q, &y, kHalfPi);
    EXPECT_NEAR(q.x, 0, kEps);
    EXPECT_NEAR(q.y, std::sqrt(0.5f), kEps);
    EXPECT_NEAR(q.z, 0, kEps);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), kEps);
    // A zero axis is no rotation.
    const D3DXVECTOR3 zero(0, 0, 0);
    D3DXQuaternionRotationAxis(&q, &zero, 1.0f);
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&q));
}

TEST(D3DXQuaternion, MultiplyAppliesTheFirstArgumentFirst) {
    D3DXQUATERNION yaw, pitch, both;
    const D3DXVECTOR3 yAxis(0, 1, 0), xAxis(1, 0, 0);
    D3DXQuaternionRotationAxis(&yaw, &yAxis, kHalfPi);
    D3DXQuaternionRotationAxis(&pitch, &xAxis, kHalfPi);
    // Pitch first: up goes to forward, then yaw turns forward to the right.
    D3DXQuaternionMultiply(&both, &pitch, &yaw);
    ExpectVec(Rotate(both, D3DXVECTOR3(0, 1, 0)), 1, 0, 0);
    // Yaw first: up stays up, then pitch turns it to forward.
    D3DXQuaternionMultiply(&both, &yaw, &pitch);
    ExpectVec(Rotate(both, D3DXVECTOR3(0, 1, 0)), 0, 0, 1);
    ExpectSameRotation(yaw * pitch, both);

    // Property: matrix(q1 * q2) = matrix(q1) * matrix(q2).
    for (int i = 0; i < 20; ++i) {
        D3DXQUATERNION q1, q2, q12;
        D3DXQuaternionRotationYawPitchRoll(&q1, Wobble(i, 0), Wobble(i, 1), Wobble(i, 2));
        D3DXQuaternionRotationYawPitchRoll(&q2, Wobble(i, 3), Wobble(i, 4), Wobble(i, 5));
        D3DXQuaternionMultiply(&q12, &q1, &q2);
        D3DXMATRIX m1, m2, m12;
        D3DXMatrixRotationQuaternion(&m1, &q1);
        D3DXMatrixRotationQuaternion(&m2, &q2);
        D3DXMatrixRotationQuaternion(&m12, &q12);
        ExpectMatrixNear(m12, m1 * m2, 1e-4f);
    }
}

TEST(D3DXQuaternion, YawPitchRollMatchesTheMatrix) {
    const float angles[][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 2.0f},
                               {0.5f, 1.0f, -1.5f}, {-2.5f, 3.0f, 0.7f}};
    for (const auto& a : angles) {
        D3DXQUATERNION q;
        D3DXQuaternionRotationYawPitchRoll(&q, a[0], a[1], a[2]);
        D3DXMATRIX fromQ, direct;
        D3DXMatrixRotationQuaternion(&fromQ, &q);
        D3DXMatrixRotationYawPitchRoll(&direct, a[0], a[1], a[2]);
        ExpectMatrixNear(fromQ, direct);
    }
}

TEST(D3DXQuaternion, FromMatrixRoundTripsInEveryBranch) {
    // Angles near pi about each axis force the branches on the largest
    // diagonal term; small ones take the trace branch.
    struct Case { D3DXVECTOR3 axis; float angle; };
    const Case cases[] = {
        {{0, 1, 0}, 0.3f},  {{1, 0, 0}, 3.1f},  {{0, 1, 0}, 3.1f},  {{0, 0, 1}, 3.1f},
        {{1, 1, 0}, D3DX_PI}, {{0, 1, 1}, D3DX_PI}, {{1, 0, 1}, -3.0f}, {{2, -1, 3}, 1.9f},
    };
    for (const Case& c : cases) {
        D3DXQUATERNION q, back;
        D3DXQuaternionRotationAxis(&q, &c.axis, c.angle);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXQuaternionRotationMatrix(&back, &m);
        ExpectSameRotation(back, q);
    }
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &id);
    ExpectSameRotation(q, D3DXQUATERNION(0, 0, 0, 1));
    // Translation is ignored.
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 5, 6, 7);
    D3DXQuaternionRotationMatrix(&q, &t);
    ExpectSameRotation(q, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(D3DXQuaternion, SlerpEndpointsMidpointAndShortestArc) {
    D3DXQUATERNION a, b, r;
    D3DXQuaternionIdentity(&a);
    const D3DXVECTOR3 yAxis(0, 1, 0);
    D3DXQuaternionRotationAxis(&b, &yAxis, kHalfPi);

    ExpectSameRotation(*D3DXQuaternionSlerp(&r, &a, &b, 0.0f), a);
    ExpectSameRotation(*D3DXQuaternionSlerp(&r, &a, &b, 1.0f), b);

    D3DXQUATERNION half;
    D3DXQuaternionRotationAxis(&half, &yAxis, kHalfPi / 2.0f);
    ExpectSameRotation(*D3DXQuaternionSlerp(&r, &a, &b, 0.5f), half);
    EXPECT_NEAR(D3DXQuaternionLength(&r), 1.0f, kEps);
    // A quarter of the way is 22.5 degrees from a (the middle cannot tell a
    // from b), and the blend is along the arc, not a straight mix.
    D3DXQUATERNION quarter;
    D3DXQuaternionRotationAxis(&quarter, &yAxis, kHalfPi / 4.0f);
    ExpectSameRotation(*D3DXQuaternionSlerp(&r, &a, &b, 0.25f), quarter);

    // -b is the same rotation; the blend still goes the short way (45, not 135).
    const D3DXQUATERNION negB = -b;
    D3DXQuaternionSlerp(&r, &a, &negB, 0.5f);
    ExpectSameRotation(r, half);

    // Nearly equal inputs: no division by a vanishing sine.
    D3DXQUATERNION c;
    D3DXQuaternionRotationAxis(&c, &yAxis, 1e-6f);
    D3DXQuaternionSlerp(&r, &a, &c, 0.5f);
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w));
    ExpectSameRotation(r, a);

    // Output may alias the first input.
    r = a;
    D3DXQuaternionSlerp(&r, &r, &b, 1.0f);
    ExpectSameRotation(r, b);
}

TEST(D3DXQuaternion, NormalizeConjugateInverseAxisAngle) {
    D3DXQUATERNION q(0, 3, 0, 4), r;
    D3DXQuaternionNormalize(&r, &q);
    EXPECT_EQ(r, D3DXQUATERNION(0, 0.6f, 0, 0.8f));
    const D3DXQUATERNION zero(0, 0, 0, 0);
    D3DXQuaternionNormalize(&r, &zero);
    EXPECT_EQ(r, zero);

    D3DXQuaternionConjugate(&r, &q);
    EXPECT_EQ(r, D3DXQUATERNION(0, -3, 0, 4));

    // q * inverse(q) is the identity, also for a quaternion of length 5.
    D3DXQUATERNION inv, prod;
    ASSERT_NE(D3DXQuaternionInverse(&inv, &q), nullptr);
    D3DXQuaternionMultiply(&prod, &q, &inv);
    ExpectSameRotation(prod, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_EQ(D3DXQuaternionInverse(&inv, &zero), nullptr);

    D3DXVECTOR3 axis;
    float angle = 0;
    const D3DXVECTOR3 a(0, 0, 2);
    D3DXQuaternionRotationAxis(&q, &a, 1.25f);
    D3DXQuaternionToAxisAngle(&q, &axis, &angle);
    ExpectVec(axis, 0, 0, 1);
    EXPECT_NEAR(angle, 1.25f, kEps);
    D3DXQuaternionIdentity(&q);
    D3DXQuaternionToAxisAngle(&q, &axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(std::isfinite(axis.x));
}

// ---------------------------------------------------------------------------
// Planes and colours

TEST(D3DXPlane, FromPointsAndDots) {
    // The normal is (p2 - p1) x (p3 - p1), here +y.
    const D3DXVECTOR3 p1(0, 2, 0), p2(0, 2, 1), p3(1, 2, 0);
    D3DXPLANE pl;
    D3DXPlaneFromPoints(&pl, &p1, &p2, &p3);
    EXPECT_NEAR(pl.a, 0, kEps);
    EXPECT_NEAR(pl.b, 1, kEps);
    EXPECT_NEAR(pl.c, 0, kEps);
    EXPECT_NEAR(pl.d, -2, kEps);
    const D3DXVECTOR3 above(5, 7, -3), dir(0, 3, 4);
    EXPECT_NEAR(D3DXPlaneDotCoord(&pl, &above), 5, kEps);
    EXPECT_NEAR(D3DXPlaneDotNormal(&pl, &dir), 3, kEps);
    const D3DXVECTOR4 v4(1, 1, 1, 2);
    EXPECT_NEAR(D3DXPlaneDot(&pl, &v4), 1 - 4, kEps);

    const D3DXVECTOR3 n(0, 0, 2), pt(0, 0, 3);
    D3DXPlaneFromPointNormal(&pl, &pt, &n);
    EXPECT_EQ(pl, D3DXPLANE(0, 0, 2, -6));
    D3DXPlaneNormalize(&pl, &pl);
    EXPECT_EQ(pl, D3DXPLANE(0, 0, 1, -3));
}

TEST(D3DXColor, PackedWordRoundTripAndClamping) {
    const D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_EQ(static_cast<uint32_t>(c), 0x80FF4000u);
    EXPECT_EQ(static_cast<uint32_t>(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);
    EXPECT_EQ(static_cast<uint32_t>(D3DXCOLOR(NAN, 0, 0, 0)), 0x00000000u);
}
