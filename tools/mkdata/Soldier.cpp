// The sample soldier: a skinned model with the frame tree and bone names the
// game's skeleton, rag-doll and characters look for, written as
// "models\postacie\zolnierz\zolnierz.x" (text, field uniform) and
// "zolnierz_zima.x" (binary, winter uniform), and his textures.
//
// He is authored in engine space: y up, feet at the origin, 110 tall, facing
// +z with his right hand at +x, faces wound clockwise as seen from outside
// like the static meshes. A skinned model keeps the file's handedness and the
// game mirrors z when it draws it, so positions, normals and bone
// translations are written with z negated (matrices as S M S, S the z
// mirror) and every face with its corners reversed.
#include <array>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// ---- the rig ------------------------------------------------------------------

struct Bone {
    const char* name;
    const char* parent;  // null for the root
    Vec3 at;             // rest position, engine space
    bool turned;         // the spine's frame: its z axis points to his side
};

// Rest positions agree with the rag-doll's write-back at rest: hips' mid at
// y 50, upper arms at 85 (their mid 35 above), so Pelvis, Spine and Spine1
// sit 0.02, 0.25 and 0.53 of the way up; Neck 2.24 above the arms' mid;
// clavicles 0.42 of the way across; Head 0.29 of the way from the neck to
// the head top; Finger0 5.3 past the hand along the forearm; Toe0 7 below
// and 6.1 ahead of the foot, the tips 1.25 and 1.1 times as far from the
// hand and foot. Bones no rule of the write-back names keep their offsets
// from the spine but from the hips' mid, 8.75 lower: the pouches and the
// rifle sit 4.375 above their parents, so that their distance from the
// parent, which is all the write-back keeps of them, does not change.
const Vec3 kLArm{-19, 85, 0}, kRArm{19, 85, 0}, kNeck{0, 87.24f, 0}, kHeadTop{0, 110, 0};
const Vec3 kLElbow{-21, 61, 1}, kRElbow{21, 61, 1}, kLHand{-21, 39, 4}, kRHand{21, 39, 4};
// The knees stand 5 ahead of the hips and feet, so that the rag-doll posed
// on the rest pose has the back of each thigh's hip ring inside its buttock
// ring: with straighter legs the raised sides of the pelvis ring tilt the
// buttock rings until the inner back of each lies below the thigh's ring,
// and the hips' half-space rules would fold them on the first step.
constexpr float kKneeZ = 5;

Vec3 Finger(Vec3 hand, Vec3 elbow) { return hand + Normalize(hand - elbow) * 5.3f; }
Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

std::vector<Bone> Rig() {
    const Vec3 hips{0, 50, 0}, up{0, 35, 0};
    const Vec3 head = Lerp(kNeck, kHeadTop, 0.29f);
    const Vec3 lf = Finger(kLHand, kLElbow), rf = Finger(kRHand, kRElbow);
    const Vec3 lTip = kLHand + Normalize(kLHand - kLElbow) * (5.3f * 1.25f);
    const Vec3 rTip = kRHand + Normalize(kRHand - kRElbow) * (5.3f * 1.25f);
    const Vec3 lift{0, 8.75f / 2, 0};
    std::vector<Bone> b = {
        {"Scene_Root", nullptr, {0, 0, 0}, false},
        {"Bip01", "Scene_Root", hips + up * 0.02f, false},
        {"Bip01_Pelvis", "Bip01", hips + up * 0.02f, false},
        {"Bip01_Spine", "Bip01_Pelvis", hips + up * 0.25f, true},
        {"Bip01_Spine1", "Bip01_Spine", hips + up * 0.53f, true},
        {"Bip01_Neck", "Bip01_Spine1", kNeck, true},
        {"Bip01_Head", "Bip01_Neck", head, true},
        {"Bip01_HeadTop", "Bip01_Head", kHeadTop, true},
        {"Bip01_L_Clavicle", "Bip01_Neck", Lerp(kLArm, kRArm, 0.42f), true},
        {"Bip01_L_UpperArm", "Bip01_L_Clavicle", kLArm, true},
        {"Bip01_L_Forearm", "Bip01_L_UpperArm", kLElbow, true},
        {"Bip01_L_Hand", "Bip01_L_Forearm", kLHand, true},
        {"Bip01_L_Finger0", "Bip01_L_Hand", lf, true},
        {"Bip01_L_Finger0Tip", "Bip01_L_Finger0", lTip, true},
        {"Bip01_R_Clavicle", "Bip01_Neck", Lerp(kRArm, kLArm, 0.42f), true},
        {"Bip01_R_UpperArm", "Bip01_R_Clavicle", kRArm, true},
        {"Bip01_R_Forearm", "Bip01_R_UpperArm", kRElbow, true},
        {"Bip01_R_Hand", "Bip01_R_Forearm", kRHand, true},
        {"Bip01_R_Finger0", "Bip01_R_Hand", rf, true},
        {"Bip01_R_Finger0Tip", "Bip01_R_Finger0", rTip, true},
        {"mauser", "Bip01_R_Hand", kRHand + Vec3{6, 0, 0} + lift, true},
        {"Granaty", "Bip01_Pelvis", hips + up * 0.02f + Vec3{-8, 0, 10} + lift, false},
        {"Manierka", "Bip01_Pelvis", hips + up * 0.02f + Vec3{15, 0, 2} + lift, false},
        {"Bip01_L_Thigh", "Bip01_Pelvis", {-9, 50, 0}, false},
        {"Bip01_L_Calf", "Bip01_L_Thigh", {-9, 28, kKneeZ}, false},
        {"Bip01_L_Foot", "Bip01_L_Calf", {-9, 8, 0}, false},
        {"Bip01_L_Toe0", "Bip01_L_Foot", {-9, 1, 6.1f}, false},
        {"Bip01_L_Toe0Tip", "Bip01_L_Toe0", {-9, 1, 6.1f * 1.1f}, false},
        {"Bip01_R_Thigh", "Bip01_Pelvis", {9, 50, 0}, false},
        {"Bip01_R_Calf", "Bip01_R_Thigh", {9, 28, kKneeZ}, false},
        {"Bip01_R_Foot", "Bip01_R_Calf", {9, 8, 0}, false},
        {"Bip01_R_Toe0", "Bip01_R_Foot", {9, 1, 6.1f}, false},
        {"Bip01_R_Toe0Tip", "Bip01_R_Toe0", {9, 1, 6.1f * 1.1f}, false},
        {"Bip01_Footsteps", "Bip01", {0, 0, 0}, false},
    };
    return b;
}

// Row-vector 4x4 matrices.
using M4 = std::array<float, 16>;

M4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The rest world matrix of a bone: its rotation (the spine's turn: its x axis
// up, y forward, z to his right) and its position.
M4 RestWorld(const Bone& b) {
    M4 m = Identity();
    if (b.turned) m = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    m[12] = b.at.x, m[13] = b.at.y, m[14] = b.at.z;
    return m;
}

// Inverse of a rotation-and-translation matrix.
M4 RigidInverse(const M4& m) {
    M4 r = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 4 + j] = m[j * 4 + i];
    for (int j = 0; j < 3; ++j) r[12 + j] = -(m[12] * r[j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    return r;
}

M4 Mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}

// S M S with S the z mirror: the same transform in the file's handedness.
M4 Mirror(M4 m) {
    for (int i : {2, 6, 8, 9, 14}) m[i] = -m[i];
    return m;
}

Vec3 MirrorZ(Vec3 v) { return {v.x, v.y, -v.z}; }

// ---- the mesh ---------------------------------------------------------------------

struct Weighted {
    Vec3 p, n;
    float u, v;
    std::vector<std::pair<int, float>> weights;  // bone index, weight
};

struct Skin {
    std::vector<Weighted> verts;
    std::vector<std::array<uint32_t, 3>> faces;  // engine winding (clockwise from outside)
    std::vector<uint32_t> faceMat;
    std::vector<Material> mats;
};

// A box from lo to hi on one bone; the corners whose y lies at `blendY` (the
// joint end) are shared half and half with `joint`. `skip` leaves out faces
// (1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z).
void Box(Skin& s, Vec3 lo, Vec3 hi, uint32_t mat, int bone, int joint, bool jointAtTop, unsigned skip = 0) {
    struct F {
        Vec3 n, o, du, dv;
    };
    const Vec3 d = hi - lo;
    const F faces[6] = {
        {{-1, 0, 0}, {lo.x, hi.y, lo.z}, {0, 0, d.z}, {0, -d.y, 0}},
        {{1, 0, 0}, {hi.x, hi.y, hi.z}, {0, 0, -d.z}, {0, -d.y, 0}},
        {{0, -1, 0}, {lo.x, lo.y, hi.z}, {d.x, 0, 0}, {0, 0, -d.z}},
        {{0, 1, 0}, {lo.x, hi.y, lo.z}, {d.x, 0, 0}, {0, 0, d.z}},
        {{0, 0, -1}, {hi.x, hi.y, lo.z}, {-d.x, 0, 0}, {0, -d.y, 0}},
        {{0, 0, 1}, {lo.x, hi.y, hi.z}, {d.x, 0, 0}, {0, -d.y, 0}},
    };
    for (int f = 0; f < 6; ++f) {
        if (skip & (1u << f)) continue;
        const F& q = faces[f];
        const uint32_t base = uint32_t(s.verts.size());
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            Weighted w;
            w.p = q.o + q.du * uv[k][0] + q.dv * uv[k][1];
            w.n = q.n;
            w.u = uv[k][0], w.v = uv[k][1];
            const bool atJoint = joint >= 0 && std::fabs(w.p.y - (jointAtTop ? hi.y : lo.y)) < 0.01f;
            if (atJoint) w.weights = {{bone, 0.5f}, {joint, 0.5f}};
            else w.weights = {{bone, 1.0f}};
            s.verts.push_back(w);
        }
        // o, o+du, o+du+dv, o+dv runs clockwise seen from outside.
        s.faces.push_back({base, base + 1, base + 2});
        s.faces.push_back({base, base + 2, base + 3});
        s.faceMat.push_back(mat);
        s.faceMat.push_back(mat);
    }
}

Material Mat(const char* name, const char* texture, float power, float spec) {
    Material m;
    m.name = name;
    m.texture = texture;
    m.power = power;
    m.specular[0] = m.specular[1] = m.specular[2] = spec;
    return m;
}

Skin Body(const std::vector<Bone>& rig, const char* uniform) {
    std::map<std::string, int> id;
    for (size_t i = 0; i < rig.size(); ++i) id[rig[i].name] = int(i);
    auto B = [&](const char* n) { return id.at(n); };
    Skin s;
    s.mats = {Mat("Mundur", uniform, 4, 0.05f), Mat("Glowa", "zolnierz_glowa.tga", 8, 0.1f),
              Mat("Helm", "zolnierz_helm.tga", 16, 0.3f), Mat("Karabin", "mauser.tga", 20, 0.4f)};
    const uint32_t cloth = 0, skin = 1, helmet = 2, rifle = 3;
    // Torso: hips, belly, chest; each joint shared with the bone below.
    Box(s, {-14, 44, -8}, {14, 54, 8}, cloth, B("Bip01_Pelvis"), -1, false);
    Box(s, {-13, 54, -7.5f}, {13, 68, 7.5f}, cloth, B("Bip01_Spine"), B("Bip01_Pelvis"), false, 4);
    Box(s, {-15, 68, -8}, {15, 87, 8}, cloth, B("Bip01_Spine1"), B("Bip01_Spine"), false, 4);
    // Neck, head, helmet (a cut-out net over the head).
    Box(s, {-4, 87, -4}, {4, 93, 4}, skin, B("Bip01_Neck"), B("Bip01_Spine1"), false, 4 | 8);
    Box(s, {-7, 93, -8}, {7, 108, 8}, skin, B("Bip01_Head"), -1, false);
    Box(s, {-10, 102, -11}, {10, 111, 11}, helmet, B("Bip01_Head"), -1, false, 4);
    // Arms: upper arm, forearm, hand; the rifle beside the right arm.
    for (int side = 0; side < 2; ++side) {
        const float sx = side ? 1.0f : -1.0f;
        const std::string p = side ? "Bip01_R_" : "Bip01_L_";
        const Vec3 arm = side ? kRArm : kLArm, elbow = side ? kRElbow : kLElbow, hand = side ? kRHand : kLHand;
        auto limb = [&](Vec3 top, Vec3 bottom, float r, uint32_t mat, const std::string& bone,
                        const std::string& joint) {
            const float cx = (top.x + bottom.x) / 2, cz = (top.z + bottom.z) / 2;
            Box(s, {cx - r, bottom.y, cz - r}, {cx + r, top.y, cz + r}, mat, B(bone.c_str()),
                joint.empty() ? -1 : B(joint.c_str()), true);
        };
        limb(arm + Vec3{0, 2, 0}, elbow, 4.5f, cloth, p + "UpperArm", "Bip01_Spine1");
        limb(elbow, hand, 4, cloth, p + "Forearm", p + "UpperArm");
        limb(hand, Finger(hand, elbow) + Vec3{0, -1, 0}, 3, skin, p + "Hand", p + "Forearm");
        (void)sx;
    }
    Box(s, {26, 22, 2}, {30, 96, 7}, rifle, B("mauser"), -1, false);
    // Pouches on the belt.
    Box(s, {-12, 46, 8}, {-4, 53, 12}, cloth, B("Granaty"), -1, false);
    Box(s, {14, 42, -3}, {18, 50, 5}, cloth, B("Manierka"), -1, false);
    // Legs: thigh, calf, boot with the toe.
    for (int side = 0; side < 2; ++side) {
        const float x = side ? 9.0f : -9.0f;
        const std::string p = side ? "Bip01_R_" : "Bip01_L_";
        Box(s, {x - 5.5f, 28, -5.5f}, {x + 5.5f, 48, 5.5f}, cloth, B((p + "Thigh").c_str()), B("Bip01_Pelvis"), true);
        Box(s, {x - 4.5f, 8, -4.5f}, {x + 4.5f, 28, 5}, cloth, B((p + "Calf").c_str()), B((p + "Thigh").c_str()), true);
        Box(s, {x - 4.5f, 0, -5}, {x + 4.5f, 8, 13}, cloth, B((p + "Foot").c_str()), -1, false);
    }
    return s;
}

// ---- writing ------------------------------------------------------------------------

std::string Num(float f) {
    if (std::fabs(f) < 0.00005f) f = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.5f", double(f));
    return buf;
}

struct Out {
    bool binary;
    std::string text;
    Bytes bin;
    int depth = 0;

    std::string Pad() const { return std::string(size_t(depth), ' '); }
    void Open(const char* tmpl, const std::string& name) {
        if (binary) {
            Name(tmpl);
            if (!name.empty()) Name(name);
            Put16(bin, 10);
        } else {
            text += Pad() + tmpl + (name.empty() ? "" : " " + name) + " {\n";
        }
        ++depth;
    }
    void Close() {
        --depth;
        if (binary) Put16(bin, 11);
        else text += Pad() + "}\n";
    }
    void Name(const std::string& s) {
        Put16(bin, 1);
        Put32(bin, uint32_t(s.size()));
        PutText(bin, s.c_str());
    }
    void Ints(const std::vector<uint32_t>& v) {
        Put16(bin, 6);
        Put32(bin, uint32_t(v.size()));
        for (uint32_t x : v) Put32(bin, x);
    }
    void Floats(const std::vector<float>& v) {
        Put16(bin, 7);
        Put32(bin, uint32_t(v.size()));
        for (float x : v) PutF32(bin, x);
    }
    void Line(const std::string& s) { text += Pad() + s + "\n"; }
};

std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
    return s;
}

void WriteMatrix(Out& o, const char* tmpl, const M4& m) {
    if (o.binary) {
        o.Open(tmpl, "");
        o.Floats(std::vector<float>(m.begin(), m.end()));
        o.Close();
        return;
    }
    std::vector<std::string> f;
    for (float x : m) f.push_back(Num(x));
    o.Line(std::string(tmpl) + " { " + Join(f, ",") + ";; }");
}

void WriteVectors(Out& o, const std::vector<Vec3>& v) {
    if (o.binary) {
        std::vector<float> f;
        for (const Vec3& p : v) f.insert(f.end(), {p.x, p.y, p.z});
        o.Floats(f);
        return;
    }
    std::vector<std::string> s;
    for (const Vec3& p : v) s.push_back(Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";");
    o.Line(Join(s, (",\n" + o.Pad()).c_str()) + ";");
}

void WriteFaces(Out& o, const std::vector<std::array<uint32_t, 3>>& faces) {
    if (o.binary) {
        std::vector<uint32_t> i{uint32_t(faces.size())};
        for (const auto& f : faces) i.insert(i.end(), {3u, f[0], f[1], f[2]});
        o.Ints(i);
        return;
    }
    o.Line(std::to_string(faces.size()) + ";");
    std::vector<std::string> s;
    for (const auto& f : faces)
        s.push_back("3;" + std::to_string(f[0]) + "," + std::to_string(f[1]) + "," + std::to_string(f[2]) + ";");
    o.Line(Join(s, (",\n" + o.Pad()).c_str()) + ";");
}

void WriteCount(Out& o, size_t n) {
    if (o.binary) o.Ints({uint32_t(n)});
    else o.Line(std::to_string(n) + ";");
}

void WriteMesh(Out& o, const Skin& s, const std::vector<Bone>& rig) {
    std::vector<Vec3> pos, nrm;
    for (const Weighted& w : s.verts) {
        pos.push_back(MirrorZ(w.p));
        nrm.push_back(MirrorZ(w.n));
    }
    std::vector<std::array<uint32_t, 3>> faces;
    for (const auto& f : s.faces) faces.push_back({f[0], f[2], f[1]});  // mirrored winding

    o.Open("Mesh", "Zolnierz");
    WriteCount(o, pos.size());
    WriteVectors(o, pos);
    WriteFaces(o, faces);
    o.Open("MeshNormals", "");
    WriteCount(o, nrm.size());
    WriteVectors(o, nrm);
    WriteFaces(o, faces);
    o.Close();
    o.Open("MeshTextureCoords", "");
    WriteCount(o, s.verts.size());
    if (o.binary) {
        std::vector<float> f;
        for (const Weighted& w : s.verts) f.insert(f.end(), {w.u, w.v});
        o.Floats(f);
    } else {
        std::vector<std::string> t;
        for (const Weighted& w : s.verts) t.push_back(Num(w.u) + ";" + Num(w.v) + ";");
        o.Line(Join(t, (",\n" + o.Pad()).c_str()) + ";");
    }
    o.Close();
    o.Open("MeshMaterialList", "");
    if (o.binary) {
        std::vector<uint32_t> ml{uint32_t(s.mats.size()), uint32_t(s.faceMat.size())};
        ml.insert(ml.end(), s.faceMat.begin(), s.faceMat.end());
        o.Ints(ml);
    } else {
        WriteCount(o, s.mats.size());
        WriteCount(o, s.faceMat.size());
        std::vector<std::string> t;
        for (uint32_t m : s.faceMat) t.push_back(std::to_string(m));
        o.Line(Join(t, ",") + ";");
    }
    for (const Material& m : s.mats) {
        o.Open("Material", m.name);
        if (o.binary) {
            o.Floats({m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power, m.specular[0], m.specular[1],
                      m.specular[2], m.emissive[0], m.emissive[1], m.emissive[2]});
            o.Open("TextureFilename", "");
            Put16(o.bin, 2);
            Put32(o.bin, uint32_t(m.texture.size()));
            PutText(o.bin, m.texture.c_str());
            Put16(o.bin, 20);
            o.Close();
        } else {
            o.Line(Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" + Num(m.diffuse[3]) + ";;");
            o.Line(Num(m.power) + ";");
            o.Line(Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;");
            o.Line(Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;");
            o.Line("TextureFilename { \"" + m.texture + "\"; }");
        }
        o.Close();
    }
    o.Close();

    // Skin: one SkinWeights per bone that weighs any vertex, in rig order.
    std::vector<std::vector<std::pair<uint32_t, float>>> perBone(rig.size());
    std::vector<int> perVertex(s.verts.size(), 0);
    for (size_t v = 0; v < s.verts.size(); ++v)
        for (const auto& [b, w] : s.verts[v].weights) {
            perBone[size_t(b)].push_back({uint32_t(v), w});
            ++perVertex[v];
        }
    size_t used = 0;
    for (const auto& l : perBone) used += l.empty() ? 0 : 1;
    o.Open("XSkinMeshHeader", "");
    if (o.binary) o.Ints({2, 4, uint32_t(used)});
    else o.Line("2; 4; " + std::to_string(used) + ";");
    o.Close();
    for (size_t b = 0; b < rig.size(); ++b) {
        if (perBone[b].empty()) continue;
        const M4 offset = Mirror(RigidInverse(RestWorld(rig[b])));
        o.Open("SkinWeights", "");
        std::vector<uint32_t> idx;
        std::vector<float> wts;
        for (const auto& [v, w] : perBone[b]) idx.push_back(v), wts.push_back(w);
        if (o.binary) {
            Put16(o.bin, 2);
            Put32(o.bin, uint32_t(std::string(rig[b].name).size()));
            PutText(o.bin, rig[b].name);
            Put16(o.bin, 20);
            idx.insert(idx.begin(), uint32_t(idx.size()));
            o.Ints(idx);
            wts.insert(wts.end(), offset.begin(), offset.end());
            o.Floats(wts);
        } else {
            o.Line(std::string("\"") + rig[b].name + "\";");
            WriteCount(o, idx.size());
            std::vector<std::string> t, u, m;
            for (uint32_t i : idx) t.push_back(std::to_string(i));
            for (float w : wts) u.push_back(Num(w));
            for (float x : offset) m.push_back(Num(x));
            o.Line(Join(t, ",") + ";");
            o.Line(Join(u, ",") + ";");
            o.Line(Join(m, ",") + ";;");
        }
        o.Close();
    }
    o.Close();
}

void WriteFrame(Out& o, const std::vector<Bone>& rig, size_t b) {
    o.Open("Frame", rig[b].name);
    M4 local = RestWorld(rig[b]);
    if (rig[b].parent)
        for (const Bone& p : rig)
            if (std::string(p.name) == rig[b].parent) local = Mul(local, RigidInverse(RestWorld(p)));
    WriteMatrix(o, "FrameTransformMatrix", Mirror(local));
    for (size_t c = 0; c < rig.size(); ++c)
        if (rig[c].parent && std::string(rig[c].parent) == rig[b].name) WriteFrame(o, rig, c);
    o.Close();
}

Bytes Encode(const char* uniform, bool binary) {
    const std::vector<Bone> rig = Rig();
    const Skin body = Body(rig, uniform);
    Out o{binary, "", {}, 0};
    if (binary) PutText(o.bin, "xof 0302bin 0032");
    else o.text = "xof 0302txt 0032\n// Generated sample soldier (skinned).\n\n";
    // The mesh's frame beside the bones, not under them: the rag-doll's
    // pose aims a bone at its child's target only when it has one child, so
    // "Scene_Root" keeps "Bip01" alone and turns the body with it.
    o.Open("Frame", "Scene_Root");
    WriteMatrix(o, "FrameTransformMatrix", Identity());
    for (size_t c = 1; c < rig.size(); ++c)
        if (std::string(rig[c].parent) == "Scene_Root") WriteFrame(o, rig, c);
    o.Close();
    o.Open("Frame", "Zolnierz_Mesh");
    WriteMatrix(o, "FrameTransformMatrix", Identity());
    WriteMesh(o, body, rig);
    o.Close();
    return binary ? o.bin : Bytes(o.text.begin(), o.text.end());
}

// ---- animations ---------------------------------------------------------------------

// Rotations about one axis, row-vector convention (a point times the matrix).
M4 RotX(float a) { return {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1}; }
M4 RotZ(float a) { return {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

constexpr float kDeg = 3.14159265f / 180.0f;
constexpr uint32_t kTicks = 4800;  // a second

// An animation: per moving frame, its local matrix (engine space) at each
// key time.
struct Clip {
    std::string name;
    std::vector<uint32_t> times;
    std::map<std::string, std::vector<M4>> tracks;
};

M4 RestLocal(const std::vector<Bone>& rig, const std::string& name) {
    for (const Bone& b : rig)
        if (name == b.name) {
            M4 local = RestWorld(b);
            if (b.parent)
                for (const Bone& p : rig)
                    if (std::string(p.name) == b.parent) local = Mul(local, RigidInverse(RestWorld(p)));
            return local;
        }
    return Identity();
}

// Keys every `step` ticks over `length`, each from `pose(seconds)`, which
// gives the extra local rotation (applied in the frame's own axes) of each
// moving frame; a frame may also get its whole local matrix.
Clip MakeClip(const std::vector<Bone>& rig, const char* name, uint32_t length, uint32_t step,
              const std::function<std::map<std::string, M4>(float)>& pose) {
    Clip c;
    c.name = name;
    for (uint32_t t = 0; t <= length; t += step) {
        c.times.push_back(t);
        for (const auto& [frame, turn] : pose(float(t) / float(kTicks)))
            c.tracks[frame].push_back(frame == "Bip01" ? turn : Mul(turn, RestLocal(rig, frame)));
    }
    return c;
}

Bytes EncodeClip(const Clip& c) {
    Bytes b(128, 0);
    std::copy(c.name.begin(), c.name.end(), b.begin());
    for (const auto& [frame, keys] : c.tracks) {
        Bytes n(128, 0);
        std::copy(frame.begin(), frame.end(), n.begin());
        b.insert(b.end(), n.begin(), n.end());
        Put32(b, uint32_t(keys.size()));
        for (uint32_t t : c.times) Put32(b, t);
        for (const M4& m : keys)
            for (float x : Mirror(m)) PutF32(b, x);
    }
    return b;
}

std::vector<Clip> Clips(const std::vector<Bone>& rig) {
    const float pi = 3.14159265f;
    std::vector<Clip> out;
    // Standing: breathing in the chest, the head turning 15 degrees and back.
    out.push_back(MakeClip(rig, "stoi", 4 * kTicks, kTicks / 4, [&](float s) {
        return std::map<std::string, M4>{{"Bip01_Spine1", RotZ(1.5f * kDeg * std::sin(s * pi))},
                                         {"Bip01_Head", RotX(15 * kDeg * std::sin(s * pi / 2))}};
    }));
    // Walking and running in place: legs and arms swing about his side axis,
    // the knee bends while the leg is behind him.
    auto gait = [&](const char* name, float cycle, float legSwing, float armSwing, float knee) {
        return MakeClip(rig, name, uint32_t(cycle * float(kTicks)), uint32_t(cycle * float(kTicks) / 8),
                        [=](float s) {
                            std::map<std::string, M4> p;
                            for (int side = 0; side < 2; ++side) {
                                const std::string x = side ? "Bip01_R_" : "Bip01_L_";
                                const float phase = std::sin(2 * pi * s / cycle + (side ? pi : 0.0f));
                                p[x + "Thigh"] = RotX(-legSwing * kDeg * phase);
                                p[x + "Calf"] = RotX(knee * kDeg * std::max(0.0f, phase));
                                p[x + "UpperArm"] = RotZ(armSwing * kDeg * phase);
                            }
                            return p;
                        });
    };
    out.push_back(gait("idzie", 1.2f, 25, 20, 20));
    out.push_back(gait("biegnie", 0.7f, 40, 35, 45));
    // Falling on his back over a second and a half, then lying: the body
    // turns about the hips, which come down so that neither the feet nor the
    // back go through the ground.
    const uint32_t fall = kTicks * 3 / 2;
    out.push_back(MakeClip(rig, "pada", 2 * kTicks, kTicks / 8, [&](float s) {
        const float k = std::min(1.0f, s * float(kTicks) / float(fall));
        const float a = 90 * kDeg * (1 - std::cos(k * pi)) / 2;
        const float h = 8.5f + 42.2f * std::cos(a);
        M4 root = RotX(-a);
        root[13] = h;
        return std::map<std::string, M4>{{"Bip01", root}};
    }));
    return out;
}

// ---- physics and sockets -----------------------------------------------------------

// A sphere at each bone's joint whose radius covers the part from there, with
// the body part a hit reports. The head's and the head top's spheres take in
// the helmet, where the rag-doll's head particles lie, so that the box round
// the spheres, in which the doll gathers the world's triangles, holds the
// whole head; the head's sphere is the larger, so that a shot through the
// face still meets it before the one midway to the head top. The shoulders'
// spheres reach the doll's rings round them.
std::string Physics() {
    const std::pair<const char*, std::pair<float, const char*>> spheres[] = {
        {"Bip01_Head", {12, "glowa"}},          {"Bip01_HeadTop", {9.5f, "glowa"}},
        {"Bip01_Neck", {5, "gorny_tulow"}},
        {"Bip01_Spine1", {14, "gorny_tulow"}},  {"Bip01_Spine", {13, "srodkowy_tulow"}},
        {"Bip01_Pelvis", {14, "dolny_tulow"}},  {"Bip01_L_UpperArm", {6.5f, "lewa_reka"}},
        {"Bip01_L_Forearm", {4.5f, "lewa_reka"}}, {"Bip01_L_Hand", {3.5f, "lewa_reka"}},
        {"Bip01_R_UpperArm", {6.5f, "prawa_reka"}}, {"Bip01_R_Forearm", {4.5f, "prawa_reka"}},
        {"Bip01_R_Hand", {3.5f, "prawa_reka"}},  {"Bip01_L_Thigh", {7, "lewa_noga"}},
        {"Bip01_L_Calf", {5.5f, "lewa_noga"}},   {"Bip01_L_Foot", {5, "lewa_noga"}},
        {"Bip01_R_Thigh", {7, "prawa_noga"}},    {"Bip01_R_Calf", {5.5f, "prawa_noga"}},
        {"Bip01_R_Foot", {5, "prawa_noga"}},     {"Granaty", {4, "granaty"}},
        {"Manierka", {4, "manierka"}},
    };
    std::string out;
    for (const auto& [bone, sphere] : spheres) out += std::string(bone) + " 1 " + Num(sphere.first) + " " + sphere.second + "\r\n";
    return out;
}

// Named points on bones: offsets in the bone's own axes, in the file's
// handedness (z negated), angles in degrees.
std::string Sockets(const std::vector<Bone>& rig) {
    struct Socket {
        const char* name;
        const char* bone;
        Vec3 at;  // engine space, at rest
    };
    const Socket sockets[] = {
        {"mp40", "Bip01_R_Hand", kRHand},          {"blik_mp40", "mauser", {28, 96, 4.5f}},
        {"glowa", "Bip01_Head", kHeadTop},         {"oczy", "Bip01_Head", {0, 101, 8}},
        {"papieros", "Bip01_Head", {0, 96.5f, 8}}, {"granat", "Bip01_L_Hand", kLHand},
        {"stopa_l", "Bip01_L_Foot", {-9, 0, 4}},   {"stopa_r", "Bip01_R_Foot", {9, 0, 4}},
    };
    std::string out;
    for (const Socket& s : sockets)
        for (const Bone& b : rig) {
            if (std::string(b.name) != s.bone) continue;
            // The rest world of the bone is a rotation and its place: the
            // offset in its axes is the difference through the inverse.
            const M4 inv = RigidInverse(RestWorld(b));
            const Vec3 p = s.at;
            const Vec3 local{p.x * inv[0] + p.y * inv[4] + p.z * inv[8] + inv[12],
                             p.x * inv[1] + p.y * inv[5] + p.z * inv[9] + inv[13],
                             p.x * inv[2] + p.y * inv[6] + p.z * inv[10] + inv[14]};
            const Vec3 f = MirrorZ(local);
            out += std::string(s.name) + " " + s.bone + " " + Num(f.x) + " " + Num(f.y) + " " + Num(f.z) + " 0 0 0\r\n";
        }
    return out;
}

// ---- textures -----------------------------------------------------------------------

Image Uniform(Rgba base, uint32_t seed) {
    Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = Fractal(float(x) / 8, float(y) / 8, 8, 3, seed) * 0.3f + 0.85f;
            const bool seam = x % 32 == 0 || y % 32 == 0;
            const float k = seam ? n * 0.8f : n;
            img.at(x, y) = {uint8_t(std::min(255.0f, base.r * k)), uint8_t(std::min(255.0f, base.g * k)),
                            uint8_t(std::min(255.0f, base.b * k)), 255};
        }
    return img;
}

Image Face() {
    Image img(64, 64, {214, 168, 132, 255});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = Fractal(float(x) / 8, float(y) / 8, 8, 2, 77u) * 0.12f + 0.94f;
            Rgba& c = img.at(x, y);
            c = {uint8_t(c.r * n), uint8_t(c.g * n), uint8_t(c.b * n), 255};
        }
    return img;
}

// A net: thick strands on a square grid, the holes fully transparent.
Image HelmetNet() {
    Image img(64, 64, {0, 0, 0, 0});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (x % 16 < 5 || y % 16 < 5) img.at(x, y) = {34, 36, 30, 255};
    return img;
}

Image Rifle() {
    Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float grain = Fractal(float(x) / 16, float(y) / 2, 4, 2, 91u) * 0.3f + 0.8f;
            const bool metal = y < 20;
            img.at(x, y) = metal ? Rgba{uint8_t(40 * grain), uint8_t(42 * grain), uint8_t(46 * grain), 255}
                                 : Rgba{uint8_t(128 * grain), uint8_t(72 * grain), uint8_t(30 * grain), 255};
        }
    return img;
}

Image Shine() {
    Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = uint8_t(60 + 120 * (1.0f - std::fabs(float(x) - 32) / 32));
            img.at(x, y) = {v, v, v, uint8_t(v / 2)};
        }
    return img;
}

}  // namespace

void MakeSoldier() {
    const std::string dir = "models\\postacie\\zolnierz\\";
    WriteOut(dir + "zolnierz.x", Encode("zolnierz_mundur.tga", false));
    WriteOut(dir + "zolnierz_zima.x", Encode("zolnierz_mundur_zima.tga", true));
    std::string desc;
    for (const Clip& c : Clips(Rig())) {
        WriteOut(dir + "animations\\" + c.name + ".bin", EncodeClip(c));
        desc += c.name + " 0 0 0 4800\r\n";
    }
    WriteOut(dir + "animations\\animations_desc.txt", desc);
    WriteOut(dir + "physics.txt", Physics());
    WriteOut(dir + "sockets.txt", Sockets(Rig()));
    const std::string t = "textures\\postacie\\";
    WriteOut(t + "zolnierz_mundur.tga", EncodeTga(Uniform({92, 104, 70, 255}, 31u), 24, false));
    WriteOut(t + "zolnierz_mundur_b.tga", EncodeTga(Uniform({84, 96, 84, 255}, 32u), 24, false));
    WriteOut(t + "zolnierz_mundur_c.tga", EncodeTga(Uniform({100, 98, 66, 255}, 33u), 24, true));
    WriteOut(t + "zolnierz_mundur_zima.tga", EncodeTga(Uniform({226, 228, 232, 255}, 34u), 24, false));
    WriteOut(t + "zolnierz_glowa.tga", EncodeTga(Face(), 24, true));
    WriteOut(t + "zolnierz_helm.tga", EncodeTga(HelmetNet(), 32, false));
    WriteOut("textures\\weapons\\mauser.tga", EncodeTga(Rifle(), 24, false));
    WriteOut("textures\\weapons\\mauser_shine.tga", EncodeTga(Shine(), 32, false));
}

}  // namespace mkdata
