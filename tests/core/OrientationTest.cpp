// Orientation (quaternion with cached axes of length 100), its 52-byte file
// form, and EVector.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/math/EVector.h"
#include "core/math/Orientation.h"
#include "core/base/Random.h"

namespace {

// For axes of length 100 this is one part in 100000.
constexpr float kEps = 1e-3f;
constexpr float kHalfPi = D3DX_PI / 2.0f;
constexpr float kS = 70.710678f;  // 100 / sqrt(2)

// The null check ends just this helper, not the test that calls it. Callers with more rounding
// behind them pass a wider eps.
void ExpectVec(const D3DXVECTOR3* v, float x, float y, float z, float eps = kEps) {
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x, x, eps);
    EXPECT_NEAR(v->y, y, eps);
    EXPECT_NEAR(v->z, z, eps);
}

bool Finite(const D3DXQUATERNION& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Owns an anonymous temporary file, which disappears when the destructor closes it.
struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile() {
        if (f) std::fclose(f);
    }
    // Returns the whole file and leaves the position at the start, so a test can look at the bytes
    // and then read the same file back. The flush is needed because C does not allow reading
    // straight after writing on one stream.
    std::vector<unsigned char> Bytes() {
        std::fflush(f);
        std::rewind(f);
        std::vector<unsigned char> b;
        // An int, so that the byte 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
        std::rewind(f);
        return b;
    }
};

// Builds the bits from the low byte up, whatever the byte order of the host: 00 00 00 3F gives
// 0x3F000000, which is 0.5. The caller must have four bytes from off.
float FloatAt(const std::vector<unsigned char>& b, size_t off) {
    const uint32_t u = static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
                       static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

TEST(Orientation, DefaultIsIdentityWithTheThreeAxes) {
    Orientation o;
    EXPECT_EQ(o.q, D3DXQUATERNION(0, 0, 0, 1));
    ExpectVec(o.GetForward(), 0, 0, 100);
    ExpectVec(o.GetRight(), 100, 0, 0);
    ExpectVec(o.GetUp(), 0, 100, 0);
    // The getter returns the stored vector.
    EXPECT_EQ(o.GetForward(), &o.forward);
}

TEST(Orientation, FromDirection) {
    struct Case {
        const char* name;
        float x, y, z;
        D3DXVECTOR3 forward, up;
    };
    // Expected axes have length 100 whatever the length of the input: (3, 0, 4) has length 5, so
    // forward is 100 * (0.6, 0, 0.8) = (60, 0, 80).
    const Case cases[] = {
        {"along +x", 1, 0, 0, {100, 0, 0}, {0, 100, 0}},
        {"45 degrees down", 0, -1, 1, {0, -kS, kS}, {0, kS, kS}},
        {"unnormalised", 3, 0, 4, {60, 0, 80}, {0, 100, 0}},
        {"backwards and up", 0, 1, -1, {0, kS, -kS}, {0, kS, kS}},
        // No horizontal part: yaw 0, the pitch alone turns forward onto the direction.
        {"straight up", 0, 5, 0, {0, 100, 0}, {0, 0, -100}},
        {"straight down", 0, -1, 0, {0, -100, 0}, {0, 0, 100}},
        // The zero vector: a valid orientation (the identity), not NaN.
        {"zero", 0, 0, 0, {0, 0, 100}, {0, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Orientation o;
        o.FromDirection(c.x, c.y, c.z);
        EXPECT_TRUE(Finite(o.q));
        EXPECT_NEAR(D3DXQuaternionLength(&o.q), 1.0f, 1e-5f);
        ExpectVec(o.GetForward(), c.forward.x, c.forward.y, c.forward.z);
        ExpectVec(o.GetUp(), c.up.x, c.up.y, c.up.z);
        // No roll: the right axis stays horizontal.
        EXPECT_NEAR(o.GetRight()->y, 0.0f, kEps);
    }
    Orientation e;
    e.FromEVectorDirection(EVector(1, 0, 0));
    ExpectVec(e.GetForward(), 100, 0, 0);
}

TEST(Orientation, SetFromVectors) {
    // Forward +z with up tilted to (1, 1, 0): a roll whose up axis is (70.7, 70.7, 0).
    Orientation o;
    o.SetFromVectors(EVector(0, 0, 1), EVector(1, 1, 0));
    ExpectVec(o.GetForward(), 0, 0, 100);
    ExpectVec(o.GetUp(), kS, kS, 0);
    // Right is up x forward in this left-handed system: (kS, kS, 0) x (0, 0, 1) = (kS, -kS, 0).
    ExpectVec(o.GetRight(), kS, -kS, 0);

    // General case: forward along f, up the part of u perpendicular to f.
    struct Case { EVector f, u; };
    // The inputs are mostly neither unit length nor perpendicular, so both normalising and
    // straightening up are exercised.
    const Case cases[] = {
        {EVector(1, 2, 3), EVector(0, 1, 0)},
        {EVector(-4, 0.5f, -1), EVector(1, 1, 1)},
        {EVector(0, -1, 0.2f), EVector(0, 0, 1)},
        {EVector(-1, 0, 0), EVector(0, 1, 0)},
    };
    for (const Case& c : cases) {
        // The same object is used again for each case, so the call must replace the former
        // rotation and not add to it.
        o.SetFromVectors(c.f, c.u);
        D3DXVECTOR3 f = c.f.ToD3DX(), u = c.u.ToD3DX();
        D3DXVec3Normalize(&f, &f);
        // Takes away the part of u that lies along f; f must already be unit length for this. For
        // the first case the dot product is 2 / sqrt(14), which leaves perp = (-1/7, 5/7, -3/7)
        // before it is normalised.
        D3DXVECTOR3 perp = u - f * D3DXVec3Dot(&u, &f);
        D3DXVec3Normalize(&perp, &perp);
        ExpectVec(o.GetForward(), 100 * f.x, 100 * f.y, 100 * f.z);
        ExpectVec(o.GetUp(), 100 * perp.x, 100 * perp.y, 100 * perp.z);
    }
}

TEST(Orientation, YawPitchRollAndRotateOrder) {
    Orientation o;
    // The arguments are yaw, pitch, roll. These three quarter turns fix the signs: positive yaw
    // takes +z to +x, positive pitch takes +z to -y, and positive roll takes +x to +y.
    o.FromYawPitchRoll(kHalfPi, 0, 0);
    ExpectVec(o.GetForward(), 100, 0, 0);
    o.FromYawPitchRoll(0, kHalfPi, 0);
    ExpectVec(o.GetForward(), 0, -100, 0);
    o.FromYawPitchRoll(0, 0, kHalfPi);
    ExpectVec(o.GetRight(), 0, 100, 0);

    // Rotate applies the current rotation first: pitch 90 takes up to +z,
    // then the yaw about Y turns that to +x.
    o.FromYawPitchRoll(0, kHalfPi, 0);
    // The axis has length 2, so it must not scale the result. In the opposite order up would stay
    // on +y through the yaw and end on +z, so the check on up tells the two orders apart.
    o.Rotate(D3DXVECTOR3(0, 2, 0), kHalfPi);
    ExpectVec(o.GetUp(), 100, 0, 0);
    ExpectVec(o.GetForward(), 0, -100, 0);

    Orientation e;
    e.FromYawPitchRoll(0, kHalfPi, 0);
    e.RotateAboutEVector(EVector(0, 1, 0), kHalfPi);
    ExpectVec(e.GetUp(), 100, 0, 0);
}

TEST(Orientation, SlerpAndQuaternionAccess) {
    Orientation a, b;
    b.FromYawPitchRoll(kHalfPi, 0, 0);
    // The result replaces a: halfway between yaw 0 and yaw 90 is yaw 45, with equal x and z.
    a.Slerp(b, 0.5f);
    ExpectVec(a.GetForward(), kS, 0, kS);
    // A quarter of the way from this orientation towards the other: yaw 22.5.
    Orientation from;
    // The midpoint is the same from both ends, so an uneven weight is needed to see the direction:
    // with the ends swapped the yaw would be 67.5 and x and z would trade places.
    from.Slerp(b, 0.25f);
    ExpectVec(from.GetForward(), 38.268343f, 0, 92.387953f);

    Orientation c;
    c.FromQuaternion(0, 1, 0, 0);  // half a turn about Y
    ExpectVec(c.GetForward(), 0, 0, -100);
    D3DXQUATERNION q;
    c.GetQuaternion(&q);
    EXPECT_EQ(q, D3DXQUATERNION(0, 1, 0, 0));
    c.SetQuaternion(D3DXQUATERNION(0, 0, 0, 1));
    ExpectVec(c.GetForward(), 0, 0, 100);
}

TEST(Orientation, AssignmentCopiesTheQuaternionButNotTheAxes) {
    Orientation src;
    src.FromYawPitchRoll(kHalfPi, 0, 0);
    // Fills the cached axes of src, so that the copy construction below has something other than
    // zeros to take over.
    src.GetForward();
    Orientation dst;
    // Gives dst the identity axes, so the stale forward after the assignment can be recognised as
    // (0, 0, 100).
    dst.GetForward();
    dst = src;
    EXPECT_EQ(dst.q, src.q);
    ExpectVec(&dst.forward, 0, 0, 100);  // stale until a getter runs
    // The getter works the axis out again from the quaternion, which is why code that reads the
    // field directly after an assignment gets the old direction.
    ExpectVec(dst.GetForward(), 100, 0, 0);

    // Copy construction takes everything.
    Orientation copy(src);
    // Reads the field and not the getter, which would hide whether the axis was copied.
    ExpectVec(&copy.forward, 100, 0, 0);
}

TEST(Orientation, EulerAnglesRebuildTheRotation) {
    // Yaw, pitch, roll. The pitches stay within a quarter turn, while some yaws and rolls are
    // negative or above pi and so have to be brought into the range checked below.
    const float angles[][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.4f, 0}, {0, 0, 0.3f}, {2.0f, -0.6f, 1.0f},
                               {-2.5f, 1.2f, -2.0f}, {3.5f, 0.9f, 4.0f}};
    for (const auto& a : angles) {
        Orientation o;
        o.FromYawPitchRoll(a[0], a[1], a[2]);
        // -1 lies outside the allowed range, so an output that is not written fails the first
        // check.
        float pitch = -1, yaw = -1, roll = -1;
        o.GetEulerAngles(&pitch, &yaw, &roll);
        for (float v : {pitch, yaw, roll}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 2.0f * D3DX_PI);
        }
        Orientation back;
        // GetEulerAngles gives pitch first and FromYawPitchRoll takes yaw first, so the order
        // changes here. The rebuilt axes are compared rather than the angles, because -2.5 and 2 *
        // pi - 2.5 are the same turn.
        back.FromYawPitchRoll(yaw, pitch, roll);
        const D3DXVECTOR3 f = *o.GetForward(), u = *o.GetUp();
        ExpectVec(back.GetForward(), f.x, f.y, f.z, 0.05f);
        ExpectVec(back.GetUp(), u.x, u.y, u.z, 0.05f);
    }
    // Hand value: yaw 0.5 alone.
    Orientation o;
    o.FromYawPitchRoll(0.5f, 0, 0);
    float pitch = -1, yaw = -1, roll = -1;
    o.GetEulerAngles(&pitch, &yaw, &roll);
    EXPECT_NEAR(yaw, 0.5f, 1e-4f);
    // Near 0 and not near 2 * pi: a tiny negative angle wrapped into the range would fail here.
    EXPECT_NEAR(pitch, 0.0f, 1e-4f);
    EXPECT_NEAR(roll, 0.0f, 1e-4f);
    // A missing output: nothing is written.
    pitch = yaw = -1;
    o.GetEulerAngles(&pitch, &yaw, nullptr);
    EXPECT_EQ(pitch, -1);
    EXPECT_EQ(yaw, -1);
}

TEST(Orientation, FileFormIsFiftyTwoLittleEndianBytes) {
    Orientation o;
    // Not a unit quaternion, and the axes set below do not belong to it: the file must hold the
    // fields as they are, without normalising or working out the axes again.
    o.FromQuaternion(0.5f, -0.25f, 2.0f, 1.0f);
    o.forward = D3DXVECTOR3(1, 2, 3);
    o.right = D3DXVECTOR3(4, 5, 6);
    o.up = D3DXVECTOR3(7, 8, 9);
    TempFile tf;
    ASSERT_NE(tf.f, nullptr);
    ASSERT_TRUE(WriteOrientation(tf.f, &o));
    const std::vector<unsigned char> b = tf.Bytes();
    ASSERT_EQ(b.size(), 52u);
    const float expect[13] = {0.5f, -0.25f, 2.0f, 1.0f, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 13 floats of 4 bytes: x, y, z, w from 0, forward from 16, right from 28 and up from 40.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(FloatAt(b, 4 * i), expect[i]) << "float " << i;
    // 0.5f is 0x3F000000: its low byte comes first.
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[3], 0x3F);

    Orientation r;
    // Reads from the start, since Bytes has rewound the file.
    ASSERT_TRUE(ReadOrientation(tf.f, &r));
    EXPECT_EQ(r.q, o.q);
    EXPECT_EQ(r.forward, o.forward);
    EXPECT_EQ(r.right, o.right);
    EXPECT_EQ(r.up, o.up);
}

TEST(Orientation, FileFormRefusals) {
    // A fresh orientation writes defined zero axes, not stale memory.
    {
        TempFile tf;
        Orientation fresh;
        ASSERT_TRUE(WriteOrientation(tf.f, &fresh));
        const std::vector<unsigned char> b = tf.Bytes();
        ASSERT_EQ(b.size(), 52u);
        // Offset 12 is w, which is 1 for the identity. No getter has run, so the axes behind it
        // are still zero.
        EXPECT_EQ(FloatAt(b, 12), 1.0f);
        for (size_t off = 16; off < 52; ++off) EXPECT_EQ(b[off], 0) << "byte " << off;
    }
    // A block cut short: false, and the orientation keeps its value.
    {
        TempFile tf;
        // 30 bytes hold the whole quaternion but not the axes, so a reader that filled the fields
        // as it went would already have overwritten q.
        const unsigned char part[30] = {0};
        std::fwrite(part, 1, sizeof part, tf.f);
        std::rewind(tf.f);
        Orientation o;
        o.FromYawPitchRoll(1.0f, 0, 0);
        const D3DXQUATERNION before = o.q;
        EXPECT_FALSE(ReadOrientation(tf.f, &o));
        EXPECT_EQ(o.q, before);
    }
    Orientation o;
    std::FILE* readOnly = std::fopen("/dev/null", "rb");  // takes nothing
    ASSERT_NE(readOnly, nullptr);
    EXPECT_FALSE(WriteOrientation(readOnly, &o));
    std::fclose(readOnly);
    EXPECT_FALSE(WriteOrientation(nullptr, &o));
    EXPECT_FALSE(ReadOrientation(nullptr, &o));
    TempFile tf;
    EXPECT_FALSE(WriteOrientation(tf.f, nullptr));
    EXPECT_FALSE(ReadOrientation(tf.f, nullptr));
}

// ---------------------------------------------------------------------------

TEST(EVector, ConstructionArithmeticAndConversion) {
    const EVector zero;
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    const EVector a(1, 2, 3), b(-4, 0.5f, 2);
    const EVector copy(a);
    EXPECT_EQ(copy.ToD3DX(), D3DXVECTOR3(1, 2, 3));
    // Exact comparison works because these values and their sums have exact binary forms.
    EXPECT_EQ((a + b).ToD3DX(), D3DXVECTOR3(-3, 2.5f, 5));
    EXPECT_EQ((a * -2.0f).ToD3DX(), D3DXVECTOR3(-2, -4, -6));
    EXPECT_EQ(EVector(D3DXVECTOR3(7, 8, 9)).ToD3DX(), D3DXVECTOR3(7, 8, 9));
}

TEST(EVector, SetRandomDrawsTwoValuesPerPositiveExtent) {
    // The generator's sequence for seed 1, by its formula.
    auto draws = [](unsigned seed, int n) {
        std::vector<int> out;
        uint32_t state = seed;
        for (int i = 0; i < n; ++i) {
            // The unsigned product wraps at 32 bits, and 15 bits of the state form the draw. Seed
            // 1 gives 2745024, and 2745024 >> 16 = 41 is the first draw.
            state = state * 214013u + 2531011u;
            out.push_back(static_cast<int>((state >> 16) & 0x7FFF));
        }
        return out;
    };
    const std::vector<int> r = draws(1, 6);
    // A draw is at most 32767, so each quotient is below 0.5 and the difference lies strictly
    // between -0.5 and 0.5.
    auto comp = [](float a, int r1, int r2) { return a * (r1 / 65536.0f - r2 / 65536.0f); };

    GameSrand(1);
    EVector v;
    v.SetRandom(10, 20, 30);
    // The order of the draws is part of the contract: x takes the first two, y the next two and z
    // the last two, and within a pair the second is subtracted.
    EXPECT_FLOAT_EQ(v.x, comp(10, r[0], r[1]));
    EXPECT_FLOAT_EQ(v.y, comp(20, r[2], r[3]));
    EXPECT_FLOAT_EQ(v.z, comp(30, r[4], r[5]));

    // A non-positive extent gives 0 and leaves the draws to the next component.
    GameSrand(1);
    v.SetRandom(0, -5, 8);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, comp(8, r[0], r[1]));

    // Every component stays within half the extent.
    GameSrand(7);
    for (int i = 0; i < 200; ++i) {
        v.SetRandom(4, 4, 4);
        for (float c : {v.x, v.y, v.z}) {
            // Strict bounds hold: with extent 4 the largest value is 4 * 32767 / 65536 = 1.99994.
            EXPECT_GT(c, -2.0f);
            EXPECT_LT(c, 2.0f);
        }
    }
}
