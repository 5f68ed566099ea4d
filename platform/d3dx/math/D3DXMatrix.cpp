// 4x4 matrix operations (row vectors, left-handed; see D3DXMath.h).

#include "platform/d3dx/math/D3DXMath.h"

#include <cmath>

// ---------------------------------------------------------------------------
// D3DXMATRIX members

D3DXMATRIX::D3DXMATRIX(const float* f) {
    // The sixteen floats are read row by row, so f[12] to f[14] land in the fourth row as the
    // translation. For example, i = 13 goes to m[3][1], which is _42.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14,
                       float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34,
                       float f41, float f42, float f43, float f44) {
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // this is both the output and the left factor, which works because D3DXMatrixMultiply finishes
    // the product in a local before it writes. The new transform is appended, so it acts after the
    // one already held.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] += mat.m[r][c];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] -= mat.m[r][c];
    return *this;
}

// All sixteen elements are scaled, _44 included, so this is plain matrix arithmetic. To build a
// scaling transform use D3DXMatrixScaling, which keeps _44 at 1.
D3DXMATRIX& D3DXMATRIX::operator*=(float f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] *= f;
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] /= f;
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const {
    D3DXMATRIX r(*this);
    r *= -1.0f;
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const {
    D3DXMATRIX r(*this);
    r += mat;
    return r;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const {
    D3DXMATRIX r(*this);
    r -= mat;
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(float f) const {
    D3DXMATRIX r(*this);
    r *= f;
    return r;
}

D3DXMATRIX D3DXMATRIX::operator/(float f) const {
    D3DXMATRIX r(*this);
    r /= f;
    return r;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    // The comparison is exact, with no tolerance. A NaN element makes a matrix unequal even to
    // itself, while 0 and -0 count as equal.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != mat.m[r][c]) return false;
    return true;
}

// ---------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX(1, 0, 0, 0,
                      0, 1, 0, 0,
                      0, 0, 1, 0,
                      0, 0, 0, 1);
    return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    // Exact here too: a matrix built from sines and cosines of a full turn can miss by a rounding
    // error and be reported as not the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // The product is collected in a local because out may be m1 or m2; writing straight to out
    // would overwrite elements that later sums still read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Row i of m1 times column j of m2. Order matters: a translation by x = 5 followed by
            // a scaling by 2 gives _41 = 5 * 2 = 10, while the scaling followed by the translation
            // leaves _41 at 5.
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] +
                        m1->m[i][2] * m2->m[2][j] + m1->m[i][3] * m2->m[3][j];
        }
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // A local is needed for transposing in place: storing [0][1] directly would destroy the value
    // that [1][0] has yet to receive.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Cofactor expansion shared by the determinant and the inverse: fills the
// adjugate (transposed cofactor matrix) and returns the determinant. The
// 2x2 minors of the lower two rows and of the upper two rows are reused.
static float Adjugate(const D3DXMATRIX& a, D3DXMATRIX* adj) {
    float m[16];
    // Flat row-major copy, so m[4 * row + column] is the element at that row and column.
    for (int i = 0; i < 16; ++i) m[i] = a.m[i / 4][i % 4];
    // s0 to s5 are the minors of the upper two rows for the column pairs 01, 02, 03, 12, 13 and
    // 23.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];

    // The same column pairs on the lower two rows: equal numbers in s and c mean equal columns.
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];

    // Each upper minor meets the lower minor of the two remaining columns, hence s0 with c5 and s1
    // with c4. For the diagonal (2, 3, 4, 1), s0 = 6 and c5 = 4, while the other products vanish,
    // giving 24.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (adj) {
        float o[16];
        // The results are already transposed, so the inverse needs only a division. The first two
        // entries of each row use the lower minors c, the last two the upper minors s. With the
        // diagonal (2, 3, 4, 1), o[0] = 3 * 4 = 12, and 12 / 24 = 0.5 is the inverse of 2.
        o[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
        o[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
        o[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
        o[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;

        o[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
        o[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
        o[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
        o[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;

        o[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
        o[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
        o[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
        o[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;

        o[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
        o[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
        o[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
        o[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
        for (int i = 0; i < 16; ++i) adj->m[i / 4][i % 4] = o[i];
    }
    return det;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m) { return Adjugate(*m, nullptr); }

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    // The adjugate goes to a local so that out stays untouched on failure and may be the same
    // matrix as m.
    D3DXMATRIX adj;
    const float det = Adjugate(*m, &adj);
    if (determinant) *determinant = det;
    // A zero or non-finite determinant has no usable inverse.
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    // The check above has no epsilon, because a small determinant can be legitimate: a uniform
    // scale of 0.01 gives about 0.000001 and still inverts.
    const float inv = 1.0f / det;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = adj.m[r][c] * inv;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    *out = D3DXMATRIX(1, 0, 0, 0,
                      0, 1, 0, 0,
                      0, 0, 1, 0,
                      x, y, z, 1);
    return out;
}

// A zero factor makes the matrix singular, and D3DXMatrixInverse then returns nullptr for it.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0,
                      0, sy, 0, 0,
                      0, 0, sz, 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    // The angle is in radians. A positive angle turns +y towards +z: at a quarter turn the second
    // row becomes (0, 0, 1).
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0,
                      0, c, s, 0,
                      0, -s, c, 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    // A positive angle turns +z towards +x, so the minus sign sits in the first row, unlike in the
    // X and Z rotations.
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0,
                      0, 1, 0, 0,
                      s, 0, c, 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    // A positive angle turns +x towards +y.
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0,
                      -s, c, 0, 0,
                      0, 0, 1, 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    // Normalising into a local leaves the caller's axis unchanged. The axis needs a non-zero
    // length to define a rotation. For (0, 0, 1) the terms below reduce to D3DXMatrixRotationZ.
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *out = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,
                      t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,
                      t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    // Every term is a product of two components, so q and -q give the same matrix. The formula
    // assumes unit length and does not normalise. For (0, 0, 0.7071, 0.7071), zz and wz are 0.5
    // and the first row becomes (0, 1, 0), a quarter turn from x to y.
    const float xx = q->x * q->x, yy = q->y * q->y, zz = q->z * q->z;
    const float xy = q->x * q->y, xz = q->x * q->z, yz = q->y * q->z;
    const float wx = q->w * q->x, wy = q->w * q->y, wz = q->w * q->z;
    *out = D3DXMATRIX(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0,
                      2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx), 0,
                      2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0,
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    // The factors are multiplied in the order they act, the reverse of the parameter list. out
    // holds the intermediate product and is then passed as an input as well, relying on
    // D3DXMatrixMultiply to allow aliasing.
    D3DXMatrixMultiply(out, &rz, &rx);
    return D3DXMatrixMultiply(out, out, &ry);
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // eye and at must differ, otherwise there is no viewing direction.
    D3DXVECTOR3 zaxis = *at - *eye;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    // up need be neither unit length nor perpendicular to the view, but must not be parallel to
    // it, or the cross product vanishes. Its length depends on the angle between them, hence the
    // normalisation that follows.
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    // No normalisation is needed: zaxis and xaxis are perpendicular unit vectors. The axes form
    // the columns below, which inverts the camera's rotation, and the fourth row moves the eye to
    // the origin. With the eye at (0, 0, -5) looking at the origin, _43 is 5, so the origin ends
    // up at depth 5.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,
                      xaxis.y, yaxis.y, zaxis.y, 0,
                      xaxis.z, yaxis.z, zaxis.z, 0,
                      -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
    // r accumulates the product from left to right and t is scratch for each factor. With every
    // optional pointer null the result is the identity.
    D3DXMATRIX r, t;
    D3DXMatrixIdentity(&r);
    // The scaling centre and scaling rotation have no effect without a scaling, since they would
    // cancel out.
    if (scaling) {
        // Moving the centre to the origin first keeps it fixed. With centre x = 1 and factor 2, a
        // point at x = 3 goes to 2, then 4, and back to 5.
        if (scalingCenter) {
            D3DXMatrixTranslation(&t, -scalingCenter->x, -scalingCenter->y, -scalingCenter->z);
            r *= t;
        }
        // sr has its own matrix because it is needed again after t has been reused for the
        // scaling.
        D3DXMATRIX sr;
        if (scalingRotation) {
            // The inverse of a unit quaternion's rotation is its transpose.
            D3DXMatrixRotationQuaternion(&sr, scalingRotation);
            D3DXMatrixTranspose(&t, &sr);
            r *= t;
        }
        D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
        r *= t;
        // Turns the scaled axes back, so only the stretch along them remains.
        if (scalingRotation) r *= sr;
        if (scalingCenter) {
            D3DXMatrixTranslation(&t, scalingCenter->x, scalingCenter->y, scalingCenter->z);
            r *= t;
        }
    }
    if (rotation) {
        // As with scaling, the centre counts only when there is a rotation. A quarter turn about Z
        // around (1, 0, 0) takes the origin to (-1, 0, 0), then (0, -1, 0), and finally (1, -1,
        // 0).
        if (rotationCenter) {
            D3DXMatrixTranslation(&t, -rotationCenter->x, -rotationCenter->y, -rotationCenter->z);
            r *= t;
        }
        D3DXMatrixRotationQuaternion(&t, rotation);
        r *= t;
        if (rotationCenter) {
            D3DXMatrixTranslation(&t, rotationCenter->x, rotationCenter->y, rotationCenter->z);
            r *= t;
        }
    }
    // Applied last, so the offset is neither scaled nor rotated.
    if (translation) {
        D3DXMatrixTranslation(&t, translation->x, translation->y, translation->z);
        r *= t;
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, float scaling, const D3DXVECTOR3* rotationCenter,
                                           const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation) {
    // The scaling is about the origin and comes before the rotation, so rotationCenter is a
    // position in the already scaled space.
    const D3DXVECTOR3 s(scaling, scaling, scaling);
    return D3DXMatrixTransformation(out, nullptr, nullptr, &s, rotationCenter, rotation, translation);
}
