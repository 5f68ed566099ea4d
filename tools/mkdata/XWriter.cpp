// Mesh building helpers and the .x writer (text and binary encodings).
//
// Meshes are authored in game space: y up, left-handed, front faces wound
// clockwise as seen from outside (the device culls counter-clockwise faces).
// The mesh cache turns a file position (x, y, z) into the game's (x, -z, y),
// so the writer stores a game point (X, Y, Z) as (X, Z, -Y); that is a pure
// rotation, so windings survive it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

constexpr float kPi = 3.14159265f;

// This undoes the mesh cache's mapping: game (1, 2, 3) is stored as (1, 3, -2), which the cache
// turns back into (1, 2, 3). Normals go through it as well as positions, which is right because a
// pure rotation leaves them perpendicular to their faces.
Vec3 ToFile(Vec3 g) { return {g.x, g.z, -g.y}; }

// Short, locale-free decimal text of a float: four decimals, zeros trimmed.
std::string Num(float f) {
    // Anything that would round to zero at four decimals becomes plain zero here, which also drops
    // its sign.
    if (std::fabs(f) < 0.00005f) f = 0;
    // The longest finite float needs a sign, 39 digits, a point and four decimals, 45 characters
    // in all, so it fits with its terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", double(f));
    // The four decimals put a point in the text, and trimming stops there: 100 prints as
    // "100.0000", shrinks to "100." and loses the point last, so the zeros of the whole part
    // survive. 1.25 ends as "1.25".
    std::string s(buf);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A negative value right at the threshold can pass the first test and still print as
    // "-0.0000".
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

// A vector without length has no direction, so straight up is returned instead of dividing by
// zero.
Vec3 Normalize(Vec3 v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0 ? v * (1.0f / l) : Vec3{0, 1, 0};
}

// The index returned is what the shape builders take as `mat` and store for each triangle. Nothing
// is merged: adding an equal material twice gives two entries. The text form refers to materials
// by name, so names within one mesh should differ.
uint32_t Mesh::AddMaterial(const Material& m) {
    mats.push_back(m);
    return uint32_t(mats.size() - 1);
}

// The caller may pass the corners in either order. The cross product of the edges is compared with
// the sum of the vertex normals, and b and c change places, with their normals and texture
// coordinates, when the two disagree. For an upward face, (0,0,0), (0,0,1), (1,0,0) has cross
// product (0,1,0) and stays; the reverse order gives (0,-1,0) and is swapped. The three vertices
// are new ones, not shared with other triangles.
void Mesh::Tri(Vertex a, Vertex b, Vertex c, uint32_t mat) {
    const Vec3 fn = Cross(b.p - a.p, c.p - a.p);
    const Vec3 want = a.n + b.n + c.n;
    if (Dot(fn, want) < 0) std::swap(b, c);
    const uint32_t base = uint32_t(verts.size());
    verts.push_back(a);
    verts.push_back(b);
    verts.push_back(c);
    faces.push_back({base, base + 1, base + 2});
    faceMat.push_back(mat);
}

// The corners must run around the edge, with `uv` holding one pair for each in the same order. The
// quad is cut along the diagonal a-c, and the triangle a, b, c settles the winding for both
// halves, so the four points should be flat and convex.
void Mesh::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, const float uv[8], uint32_t mat) {
    const uint32_t base = uint32_t(verts.size());
    const Vec3 p[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) verts.push_back({p[i], n, uv[2 * i], uv[2 * i + 1]});
    // The vertices are already stored in corner order, so the winding is chosen through the
    // indices instead of by swapping corners.
    if (Dot(Cross(b - a, c - a), n) >= 0) {
        faces.push_back({base, base + 1, base + 2});
        faces.push_back({base, base + 2, base + 3});
    } else {
        faces.push_back({base, base + 2, base + 1});
        faces.push_back({base, base + 3, base + 2});
    }
    // One material entry goes in for each triangle, because the writers read `faceMat` in step
    // with `faces`.
    faceMat.push_back(mat);
    faceMat.push_back(mat);
}

// This gives the same surface as Quad, cut into cells of at most about `cell` along a-b and a-d.
// Those two edges alone set the counts, and `cell` must be above zero because it divides them.
void Mesh::GridQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, const float uv[8], uint32_t mat, float cell) {
    // The small subtraction keeps rounding from adding a cell: a 100-unit edge with cell 50 may
    // divide to 2.00001, which must give 2 and not 3. An edge of 250 with cell 100 gives 3 cells
    // of 83.3. An edge without length still gets one.
    const int nu = std::max(1, int(std::ceil(Length(b - a) / cell - 1e-3f)));
    const int nv = std::max(1, int(std::ceil(Length(d - a) / cell - 1e-3f)));
    // Grid corner (i, j): i runs a -> b (and d -> c), j runs a -> d; the cells
    // share their corners.
    const uint32_t base = uint32_t(verts.size());
    // Rows are stored one after another with nu + 1 points each, the order that the index function
    // below relies on.
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            const float s = float(i) / float(nu), t = float(j) / float(nv);
            // Each point is found by walking the same share s along a-b and d-c, then the share t
            // between those two points. The texture coordinates follow the same path, so the lower
            // edge runs from d's pair (6, 7) to c's pair (4, 5).
            const Vec3 top = a + (b - a) * s, bottom = d + (c - d) * s;
            const float ut = uv[0] + (uv[2] - uv[0]) * s, ub = uv[6] + (uv[4] - uv[6]) * s;
            const float vt = uv[1] + (uv[3] - uv[1]) * s, vb = uv[7] + (uv[5] - uv[7]) * s;
            verts.push_back({top + (bottom - top) * t, n, ut + (ub - ut) * t, vt + (vb - vt) * t});
        }
    // One test serves the whole grid, since the cells of a flat quad all face the same way.
    const bool front = Dot(Cross(b - a, c - a), n) >= 0;
    // With nu = 3 a row has 4 points, so corner (1, 2) is the tenth point, base + 9.
    auto at = [&](int i, int j) { return base + uint32_t(j * (nu + 1) + i); };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const uint32_t p0 = at(i, j), p1 = at(i + 1, j), p2 = at(i + 1, j + 1), p3 = at(i, j + 1);
            if (front) {
                faces.push_back({p0, p1, p2});
                faces.push_back({p0, p2, p3});
            } else {
                faces.push_back({p0, p2, p1});
                faces.push_back({p0, p3, p2});
            }
            faceMat.push_back(mat);
            faceMat.push_back(mat);
        }
}

// `skip` and `split` are bit masks over the faces in the order -x, +x, -y, +y, -z, +z, so skip = 4
// leaves out the bottom. A positive `texel` is the length that one repeat of the texture covers;
// otherwise the image is stretched once over each face. A face is cut into a grid when its `split`
// bit is set and `cell` is above zero.
void Mesh::Box(Vec3 lo, Vec3 hi, uint32_t mat, float texel, bool inward, unsigned skip, float cell, unsigned split) {
    // Each face: fixed axis, its side, and the corner order around the edge.
    struct Face {
        int axis;
        bool high;
    };
    const Face fs[6] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};
    for (int f = 0; f < 6; ++f) {
        if (skip & (1u << f)) continue;
        const int k = fs[f].axis;
        const int a1 = k == 0 ? 2 : 0;      // horizontal axis along the face
        const int a2 = k == 1 ? 2 : 1;      // vertical axis (z on top and bottom)
        auto get = [](Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
        auto set = [](Vec3& v, int i, float s) { (i == 0 ? v.x : i == 1 ? v.y : v.z) = s; };
        const float fixed = fs[f].high ? get(hi, k) : get(lo, k);
        Vec3 c[4];
        // Together the two arrays walk around the face: low-high, high-high, high-low, low-low.
        // That is the edge order Quad and GridQuad need.
        const float s1[4] = {get(lo, a1), get(hi, a1), get(hi, a1), get(lo, a1)};
        const float s2[4] = {get(hi, a2), get(hi, a2), get(lo, a2), get(lo, a2)};
        float uv[8];
        for (int i = 0; i < 4; ++i) {
            set(c[i], k, fixed);
            set(c[i], a1, s1[i]);
            set(c[i], a2, s2[i]);
            if (texel > 0) {
                // u counts from the low edge and v down from the high one, so the image stands
                // upright on the side faces. A face 180 wide with texel 90 runs from u = 0 to 2.
                uv[2 * i] = (s1[i] - get(lo, a1)) / texel;
                uv[2 * i + 1] = (get(hi, a2) - s2[i]) / texel;
            } else {
                uv[2 * i] = (i == 1 || i == 2) ? 1.0f : 0.0f;
                uv[2 * i + 1] = (i >= 2) ? 1.0f : 0.0f;
            }
        }
        Vec3 n{};
        set(n, k, fs[f].high ? 1.0f : -1.0f);
        // Turning the normal is enough to turn the face inside out, as Quad and GridQuad wind
        // their triangles to match it. For the same reason the corner order need not differ
        // between opposite sides.
        if (inward) n = n * -1.0f;
        if (cell > 0 && (split & (1u << f))) GridQuad(c[0], c[1], c[2], c[3], n, uv, mat, cell);
        else Quad(c[0], c[1], c[2], c[3], n, uv, mat);
    }
}

// `base` is the centre of the bottom circle. The wall's normals point straight out from the axis,
// so neighbouring sides shade as one round surface, while the caps get vertices of their own with
// flat normals. v is 0 at the top and `vRep` at the bottom.
void Mesh::Cylinder(Vec3 base, float r, float h, int sides, uint32_t mat, bool capBottom, bool capTop, float uRep,
                    float vRep) {
    for (int i = 0; i < sides; ++i) {
        const float t0 = 2 * kPi * float(i) / float(sides), t1 = 2 * kPi * float(i + 1) / float(sides);
        const Vec3 n0{std::cos(t0), 0, std::sin(t0)}, n1{std::cos(t1), 0, std::sin(t1)};
        // u runs on to `uRep` at the last side instead of returning to 0, which would squeeze the
        // whole texture backwards into that side. With 8 sides and uRep 2, side 3 covers 0.75 to
        // 1.
        const float u0 = uRep * float(i) / float(sides), u1 = uRep * float(i + 1) / float(sides);
        const Vertex b0{base + n0 * r, n0, u0, vRep}, b1{base + n1 * r, n1, u1, vRep};
        const Vertex t0v{base + n0 * r + Vec3{0, h, 0}, n0, u0, 0}, t1v{base + n1 * r + Vec3{0, h, 0}, n1, u1, 0};
        Tri(b0, t0v, t1v, mat);
        Tri(b0, t1v, b1, mat);
        if (capTop) {
            const Vec3 up{0, 1, 0};
            const Vec3 c = base + Vec3{0, h, 0};
            // Each side adds one slice of the cap, and the rim is mapped to the circle that just
            // fits inside the texture: x from -1 to 1 becomes u from 0 to 1.
            Tri({c, up, 0.5f, 0.5f}, {t0v.p, up, 0.5f + 0.5f * n0.x, 0.5f + 0.5f * n0.z},
                {t1v.p, up, 0.5f + 0.5f * n1.x, 0.5f + 0.5f * n1.z}, mat);
        }
        if (capBottom) {
            const Vec3 dn{0, -1, 0};
            Tri({base, dn, 0.5f, 0.5f}, {b0.p, dn, 0.5f + 0.5f * n0.x, 0.5f + 0.5f * n0.z},
                {b1.p, dn, 0.5f + 0.5f * n1.x, 0.5f + 0.5f * n1.z}, mat);
        }
    }
}

void Mesh::Cone(Vec3 base, float r, float h, int sides, uint32_t mat, bool capBottom) {
    const Vec3 apex = base + Vec3{0, h, 0};
    for (int i = 0; i < sides; ++i) {
        const float t0 = 2 * kPi * float(i) / float(sides), t1 = 2 * kPi * float(i + 1) / float(sides);
        // Each side has an apex vertex of its own, with the normal and u of the middle of its
        // slice, since no single normal or u suits the tip from all sides.
        const float tm = 0.5f * (t0 + t1);
        const Vec3 d0{std::cos(t0), 0, std::sin(t0)}, d1{std::cos(t1), 0, std::sin(t1)}, dm{std::cos(tm), 0, std::sin(tm)};
        // The flank rises h while it moves in by r, so its normal goes h outward and r up. With r
        // = 3 and h = 4 that is 0.8 out and 0.6 up.
        auto slope = [&](Vec3 d) { return Normalize(d * h + Vec3{0, r, 0}); };
        Tri({base + d0 * r, slope(d0), float(i) / float(sides), 1}, {base + d1 * r, slope(d1), float(i + 1) / float(sides), 1},
            {apex, slope(dm), (float(i) + 0.5f) / float(sides), 0}, mat);
        if (capBottom) {
            const Vec3 dn{0, -1, 0};
            Tri({base, dn, 0.5f, 0.5f}, {base + d0 * r, dn, 0.5f + 0.5f * d0.x, 0.5f + 0.5f * d0.z},
                {base + d1 * r, dn, 0.5f + 0.5f * d1.x, 0.5f + 0.5f * d1.z}, mat);
        }
    }
}

// `lowestLat` is an angle in radians below the equator: 0 gives a dome and half of pi the whole
// sphere. Any other value leaves the lower edge open. `yScale` stretches the height and must not
// be zero, because the normals divide by it.
void Mesh::Sphere(Vec3 c, float r, int rings, int sides, uint32_t mat, bool inward, float lowestLat, float yScale) {
    const float top = kPi / 2, span = top + lowestLat;
    auto point = [&](int ring, int side, Vertex& out) {
        // Rings are spaced evenly in angle: a whole sphere with 4 rings has them at 90, 45, 0, -45
        // and -90 degrees.
        const float lat = top - span * float(ring) / float(rings);
        const float lon = 2 * kPi * float(side) / float(sides);
        // The poles themselves are exact, so that their fans meet in one point.
        const bool pole = ring == 0 || (ring == rings && std::fabs(lowestLat - kPi / 2) < 1e-6f);
        // The cosine of a rounded half pi is not quite zero and would leave a tiny circle instead
        // of a point.
        const float cl = pole ? 0.0f : std::cos(lat);
        const Vec3 d{cl * std::cos(lon), pole ? (ring == 0 ? 1.0f : -1.0f) : std::sin(lat), cl * std::sin(lon)};
        // Heights are multiplied by `yScale`, so the normal's y is divided by it: a ball squashed
        // to half height gets normals that lean more towards the vertical.
        Vec3 n = Normalize(Vec3{d.x, d.y / yScale, d.z});
        // Tri winds by the normals, so this flip also makes the faces visible from inside.
        if (inward) n = n * -1.0f;
        out = {c + Vec3{d.x * r, d.y * r * yScale, d.z * r}, n, float(side) / float(sides), float(ring) / float(rings)};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int s = 0; s < sides; ++s) {
            Vertex a, b, cc, d;
            point(ring, s, a);
            point(ring, s + 1, b);
            point(ring + 1, s + 1, cc);
            point(ring + 1, s, d);
            // The pole rows are fans: their edge at the pole has no length.
            if (ring == 0) {
                // The pole vertex takes the u of the middle of its slice, so that the texture is
                // not skewed to one side there.
                a.u = (float(s) + 0.5f) / float(sides);
                Tri(a, cc, d, mat);
            } else if (ring == rings - 1 && std::fabs(lowestLat - kPi / 2) < 1e-6f) {
                cc.u = (float(s) + 0.5f) / float(sides);
                Tri(a, b, cc, mat);
            } else {
                Tri(a, b, cc, mat);
                Tri(a, cc, d, mat);
            }
        }
}

// --- .x encoding -------------------------------------------------------------

namespace {

// The values have no labels in the file and are known by position: diffuse with alpha, power,
// specular, emissive. A material without a texture gets no TextureFilename block.
std::string MaterialText(const Material& m, const std::string& indent) {
    std::string s = indent + "Material " + m.name + " {\n";
    s += indent + " " + Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" +
         Num(m.diffuse[3]) + ";;\n";
    s += indent + " " + Num(m.power) + ";\n";
    s += indent + " " + Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;\n";
    s += indent + " " + Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;\n";
    if (!m.texture.empty()) s += indent + " TextureFilename { \"" + m.texture + "\"; }\n";
    s += indent + "}\n";
    return s;
}

Bytes EncodeText(const Mesh& m) {
    std::string s = "xof 0302txt 0032\n// Generated sample mesh.\n\n";
    // The materials come before the mesh because its material list refers to them by name.
    for (const Material& mat : m.mats) s += MaterialText(mat, "") + "\n";
    const size_t n = m.verts.size(), f = m.faces.size();
    s += "Mesh " + m.name + " {\n " + std::to_string(n) + ";\n";
    for (size_t i = 0; i < n; ++i) {
        const Vec3 p = ToFile(m.verts[i].p);
        s += " " + Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";" + (i + 1 < n ? ",\n" : ";\n");
    }
    // Entries are parted by a comma and the last one ends with a semicolon, so a triangle reads
    // "3;0,1,2;," or, at the end, "3;0,1,2;;". The list is written twice, for positions and for
    // normals.
    auto faceList = [&](std::string& out) {
        out += " " + std::to_string(f) + ";\n";
        for (size_t i = 0; i < f; ++i)
            out += " 3;" + std::to_string(m.faces[i][0]) + "," + std::to_string(m.faces[i][1]) + "," +
                   std::to_string(m.faces[i][2]) + ";" + (i + 1 < f ? ",\n" : ";\n");
    };
    faceList(s);
    s += "\n MeshNormals {\n " + std::to_string(n) + ";\n";
    for (size_t i = 0; i < n; ++i) {
        const Vec3 q = ToFile(m.verts[i].n);
        s += " " + Num(q.x) + ";" + Num(q.y) + ";" + Num(q.z) + ";" + (i + 1 < n ? ",\n" : ";\n");
    }
    // There is one normal for each vertex, in the same order, so the position indices serve for
    // the normals too.
    faceList(s);
    s += " }\n\n MeshTextureCoords {\n " + std::to_string(n) + ";\n";
    for (size_t i = 0; i < n; ++i)
        s += " " + Num(m.verts[i].u) + ";" + Num(m.verts[i].v) + ";" + (i + 1 < n ? ",\n" : ";\n");
    s += " }\n\n MeshMaterialList {\n " + std::to_string(m.mats.size()) + ";\n " + std::to_string(f) + ";\n ";
    // One material index is written for each face, with a line break after each 24 to keep the
    // lines short.
    for (size_t i = 0; i < f; ++i) s += std::to_string(m.faceMat[i]) + (i + 1 < f ? (i % 24 == 23 ? ",\n " : ",") : ";;\n");
    for (const Material& mat : m.mats) s += " { " + mat.name + " }\n";
    s += " }\n}\n";
    return Bytes(s.begin(), s.end());
}

// Binary tokens (16-bit codes, little-endian).
enum : uint16_t { kName = 1, kString = 2, kIntList = 6, kFloatList = 7, kOBrace = 10, kCBrace = 11, kSemicolon = 20 };

// A name is its code, a 32-bit length and the characters: "Mesh" gives 1, 4 and the four letters.
void TokName(Bytes& b, const std::string& s) {
    Put16(b, kName);
    Put32(b, uint32_t(s.size()));
    PutText(b, s.c_str());
}
// Unlike a name, a string is closed by a semicolon token.
void TokString(Bytes& b, const std::string& s) {
    Put16(b, kString);
    Put32(b, uint32_t(s.size()));
    PutText(b, s.c_str());
    Put16(b, kSemicolon);
}
// A whole run of numbers shares one code and one count, so the binary form needs no separators
// between them.
void TokInts(Bytes& b, const std::vector<uint32_t>& v) {
    Put16(b, kIntList);
    Put32(b, uint32_t(v.size()));
    for (uint32_t x : v) Put32(b, x);
}
void TokFloats(Bytes& b, const std::vector<float>& v) {
    Put16(b, kFloatList);
    Put32(b, uint32_t(v.size()));
    for (float x : v) PutF32(b, x);
}

Bytes EncodeBinary(const Mesh& m) {
    Bytes b;
    PutText(b, "xof 0302bin 0032");
    const uint32_t n = uint32_t(m.verts.size()), f = uint32_t(m.faces.size());
    // The face count and the faces are neighbouring integers and go into one list. Two triangles
    // of a quad give 2, 3, 0, 1, 2, 3, 0, 2, 3, where each 3 is a corner count.
    std::vector<uint32_t> faceInts{f};
    for (const auto& t : m.faces) faceInts.insert(faceInts.end(), {3u, t[0], t[1], t[2]});

    TokName(b, "Mesh");
    TokName(b, m.name);
    Put16(b, kOBrace);
    TokInts(b, {n});
    std::vector<float> fl;
    for (const Vertex& v : m.verts) {
        const Vec3 p = ToFile(v.p);
        fl.insert(fl.end(), {p.x, p.y, p.z});
    }
    TokFloats(b, fl);
    TokInts(b, faceInts);

    TokName(b, "MeshNormals");
    Put16(b, kOBrace);
    TokInts(b, {n});
    fl.clear();
    for (const Vertex& v : m.verts) {
        const Vec3 q = ToFile(v.n);
        fl.insert(fl.end(), {q.x, q.y, q.z});
    }
    TokFloats(b, fl);
    TokInts(b, faceInts);
    Put16(b, kCBrace);

    TokName(b, "MeshTextureCoords");
    Put16(b, kOBrace);
    TokInts(b, {n});
    fl.clear();
    for (const Vertex& v : m.verts) fl.insert(fl.end(), {v.u, v.v});
    TokFloats(b, fl);
    Put16(b, kCBrace);

    // Materials are written inside the list here (the text form refers to
    // top-level ones), so both shapes of the format are in the sample data.
    TokName(b, "MeshMaterialList");
    Put16(b, kOBrace);
    // The number of materials, the number of faces and the index of each face form one integer
    // list, in the same order as in the text form.
    std::vector<uint32_t> ml{uint32_t(m.mats.size()), f};
    ml.insert(ml.end(), m.faceMat.begin(), m.faceMat.end());
    TokInts(b, ml);
    for (const Material& mat : m.mats) {
        TokName(b, "Material");
        TokName(b, mat.name);
        Put16(b, kOBrace);
        // These eleven floats are read by position and must keep the order used in MaterialText.
        TokFloats(b, {mat.diffuse[0], mat.diffuse[1], mat.diffuse[2], mat.diffuse[3], mat.power, mat.specular[0],
                      mat.specular[1], mat.specular[2], mat.emissive[0], mat.emissive[1], mat.emissive[2]});
        if (!mat.texture.empty()) {
            TokName(b, "TextureFilename");
            Put16(b, kOBrace);
            TokString(b, mat.texture);
            Put16(b, kCBrace);
        }
        Put16(b, kCBrace);
    }
    // The first brace closes the material list, the second the mesh that has stayed open around
    // all the lists.
    Put16(b, kCBrace);
    Put16(b, kCBrace);
    return b;
}

}  // namespace

// Both forms carry the same mesh, but the text form rounds its numbers to four decimals.
Bytes EncodeX(const Mesh& mesh, bool binary) { return binary ? EncodeBinary(mesh) : EncodeText(mesh); }

}  // namespace mkdata
