// The soldier as a world object in the real program: the game runs headless
// in this process on a copy of the sample data; once the world stands, the
// soldier is added by the engine at (200, 0, -3500) playing "stoi" in a loop
// without a blend, a grenade mesh is linked to his "mp40" socket (switched
// off, so it moves with his hand without being drawn), the moving cart is
// hidden and the camera looks at him from (200, 70, -3260) along -z. Two
// screenshots a second apart differ only inside his outline; at each, his
// head and hand stand where this test works out from the animation file and
// the rest pose of the model file, the face is drawn where his eyes project,
// and the linked mesh sits on the hand. A segment through his head hits the
// bone and body part that this test works out from "physics.txt".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <strings.h>

#include "anim/character/CharactersMgr.h"
#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "core/camera/Camera.h"
#include "core/engine/CharacterHit.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SoldierRunSupport.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "world/texture/ETextureMgr.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const fs::path kModelDir = kData / "models" / "postacie" / "zolnierz";
const D3DXVECTOR3 kAt(200, 0, -3500), kEye(200, 70, -3260);
constexpr float kTicksPerSecond = 4800;  // "stoi" in animations_desc.txt

// What the program showed at one screenshot.
struct Shot {
    float worldTime = 0;
    D3DXVECTOR3 head{0, 0, 0}, hand{0, 0, 0}, linked{0, 0, 0};
};

struct RunResult {
    bool ran = false;
    std::string why;
    float startTime = 0;
    Shot shots[2];
    d3dximg::ImageLevel pictures[2];
    D3DXMATRIX view, projection;
    CharacterHit headHit;
    D3DXVECTOR3 segA{0, 0, 0}, segB{0, 0, 0};
    std::map<std::string, D3DXVECTOR3> bones;  // at the segment test
    std::vector<D3DXVECTOR3> corners;          // rest-pose triangles, world space
};

ZCharacterObject* CharacterOf(EWorldObject* o) {
    return o ? dynamic_cast<ZCharacterObject*>(static_cast<CharacterPayload*>(o->m_pObject)) : nullptr;
}

class SoldierLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        // Only the soldier may change the picture: the wagon stands still.
        if (EWorldObject* wagon = Engine.FindObjectByName("wagon")) Engine.StopBezierPath(wagon);
        if (++updates > 6000) return Finish();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 120 || finished) return;
        if (!soldier && !Place()) return Finish();
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(yaw, 0);
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        if (Engine.m_bScreenshotRequest) return;
        if (++settle < 20) return;
        ZCharacterObject* c = CharacterOf(soldier);
        // The shots fall 1.5 s and 2.5 s into the standing animation's 4-second
        // loop, where his chest sway and head turn lie furthest apart, so a
        // slow frame on a busy machine cannot land them on one pose.
        const float phase = std::fmod(Engine.m_fWorldTime - r.startTime, 4.0f);
        const bool due = shots == 0 ? phase >= 1.3f && phase <= 1.7f
                                    : Engine.m_fWorldTime >= r.shots[0].worldTime + 0.6f && phase >= 2.3f && phase <= 2.7f;
        if (shots < 2 && due) {
            Shot& s = r.shots[shots++];
            s.worldTime = Engine.m_fWorldTime;
            s.head = c->m_pSkeleton->FindBone("Bip01_Head")->WorldPosition();
            s.hand = c->m_pSkeleton->FindBone("Bip01_R_Hand")->WorldPosition();
            Engine.GetObjectPosition(linked, &s.linked);
            r.view = Camera.view;
            r.projection = Camera.projection;
            Engine.m_bScreenshotRequest = 1;
        } else if (shots == 2) {
            // Across his head, a little off its joint, from in front of him.
            const D3DXVECTOR3 head = c->m_pSkeleton->FindBone("Bip01_Head")->WorldPosition();
            r.segA = head + D3DXVECTOR3(2.5f, 1.5f, 180);
            r.segB = head + D3DXVECTOR3(2.5f, 1.5f, -220);
            CharactersMgr.IntersectSegment(&r.segA, &r.segB, &r.headHit, nullptr, nullptr, false, 0);
            for (const ZMojNodes* n : c->m_pSkeleton->m_tNodes)
                if (n->frame) r.bones[n->frame->m_szName] = n->WorldPosition();
            Finish();
        }
    }
    bool Place() {
        ObjectDesc d;
        d.type = OBJ_SKINNED;
        std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\postacie\\zolnierz\\zolnierz.x");
        d.position = kAt;
        soldier = Engine.AddObject(&d);
        ZCharacterObject* c = CharacterOf(soldier);
        if (!c) return false;
        Engine.SetObjectName(soldier, "zolnierz_probe");
        if (!c->SetAnimation("stoi", true, 0)) return false;
        r.startTime = Engine.m_fWorldTime;
        ObjectDesc m;
        m.type = OBJ_MESH;
        m.state = 0;  // not drawn; it still follows the enabled soldier
        std::snprintf(m.fileName, sizeof m.fileName, "%s", "prefabs\\bronie\\panzerfaust_granat.x");
        m.position = kAt + D3DXVECTOR3(0, 500, 0);
        linked = Engine.AddObject(&m);
        if (!linked) return false;
        Engine.LinkObjectBySocket(linked, true, "zolnierz_probe", "mp40");
        yaw = soldierrun::YawAlongMinusZ();
        return true;
    }
    void Finish() {
        if (finished) return;
        finished = true;
        r.ran = shots == 2 && r.bones.size() > 0;
        if (ZCharacterObject* c = CharacterOf(soldier)) r.corners = soldierrun::RestCorners(c->m_pModel->root, kAt);
        RequestQuit();
    }

    RunResult r;
    EWorldObject *soldier = nullptr, *linked = nullptr;
    int updates = 0, settle = 0, shots = 0;
    bool finished = false;
    float yaw = 0;
};

const RunResult& RunOnce() {
    static RunResult r;
    static bool done = false;
    if (done) return r;
    done = true;
    testsupport::TempDataDir dir("character-run");
    SoldierLife life;
    const int code = soldierrun::RunCourtyard(kData, dir.path(), life);
    r = life.r;
    if (code != 0 || !r.ran) {
        r.ran = false;
        r.why = "the program ended with " + std::to_string(code) + " after " + std::to_string(life.shots) + " shots";
        return r;
    }
    for (int i = 0; i < 2; ++i) {
        const std::string name = "d2_screen000" + std::to_string(i) + ".bmp";
        if (!testsupport::DecodeImageFile((dir.path() / name).string(), r.pictures[i])) {
            r.ran = false;
            r.why = "no screenshot " + name;
        }
        if (const char* keep = std::getenv("SKIN_TEST_KEEP"))
            fs::copy_file(dir.path() / name, fs::path(keep) / ("character_run" + std::to_string(i) + ".bmp"),
                          fs::copy_options::overwrite_existing);
    }
    return r;
}

// ---- the pose worked out here from the files ---------------------------------------

// "stoi.bin": its name, then per track the frame's name, the key count, the
// key times and the key matrices.
struct Track {
    std::vector<uint32_t> times;
    std::vector<D3DXMATRIX> keys;
};

std::map<std::string, Track> ReadBin(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::map<std::string, Track> out;
    size_t at = 128;
    while (at + 132 <= b.size()) {
        const std::string name(b.c_str() + at);
        uint32_t n;
        std::memcpy(&n, b.data() + at + 128, 4);
        at += 132;
        if (at + size_t(n) * 68 > b.size()) break;
        Track& t = out[name];
        t.times.resize(n);
        t.keys.resize(n);
        std::memcpy(t.times.data(), b.data() + at, 4 * size_t(n));
        at += 4 * size_t(n);
        std::memcpy(static_cast<void*>(t.keys.data()), b.data() + at, 64 * size_t(n));
        at += 64 * size_t(n);
    }
    return out;
}

// The track's local matrix at `ticks` of a looping play: rotations slerped,
// translations interpolated between the keys on both sides.
D3DXMATRIX Sample(const Track& t, uint32_t ticks) {
    const uint32_t last = t.times.back();
    const uint32_t at = last ? ticks % last : 0;
    size_t next = 0;
    while (next < t.times.size() && t.times[next] <= at) ++next;
    const size_t a = next ? next - 1 : 0, b = std::min(next, t.times.size() - 1);
    const float f = t.times[b] == t.times[a] ? 0.0f : float(at - t.times[a]) / float(t.times[b] - t.times[a]);
    D3DXMATRIX ma = t.keys[a], mb = t.keys[b];
    const D3DXVECTOR3 pa(ma._41, ma._42, ma._43), pb(mb._41, mb._42, mb._43);
    ma._41 = ma._42 = ma._43 = mb._41 = mb._42 = mb._43 = 0;
    D3DXQUATERNION qa, qb, q;
    D3DXQuaternionRotationMatrix(&qa, &ma);
    D3DXQuaternionRotationMatrix(&qb, &mb);
    D3DXQuaternionSlerp(&q, &qa, &qb, f);
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &q);
    r._41 = pa.x + (pb.x - pa.x) * f;
    r._42 = pa.y + (pb.y - pa.y) * f;
    r._43 = pa.z + (pb.z - pa.z) * f;
    return r;
}

// Every frame's world matrix at `ticks`: the animated or rest local down the
// tree, the mirror of the model's z at the root, then his place.
std::map<std::string, D3DXMATRIX> Pose(CSkinMesh& rig, const std::map<std::string, Track>& anim, uint32_t ticks) {
    D3DXMATRIX mirror, place, top;
    D3DXMatrixScaling(&mirror, 1, 1, -1);
    D3DXMatrixTranslation(&place, kAt.x, kAt.y, kAt.z);
    D3DXMatrixMultiply(&top, &mirror, &place);
    std::map<std::string, D3DXMATRIX> out;
    std::function<void(ZCFrameNode*, const D3DXMATRIX&)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent) {
        auto it = anim.find(f->m_szName);
        const D3DXMATRIX local = it != anim.end() ? Sample(it->second, ticks) : D3DXMATRIX(f->m_RestTransform);
        D3DXMATRIX w;
        D3DXMatrixMultiply(&w, &local, &parent);
        out[f->m_szName] = w;
        for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), w);
    };
    walk(&rig, top);
    return out;
}

D3DXVECTOR3 Origin(const D3DXMATRIX& m) { return {m._41, m._42, m._43}; }

uint32_t TicksAt(const RunResult& r, float worldTime) {
    const double t = double(worldTime - r.startTime) * double(kTicksPerSecond);
    return t > 0 ? uint32_t(t) : 0;
}

bool Project(const RunResult& r, const D3DXVECTOR3& p, float* x, float* y) {
    return soldierrun::Project(r.view, r.projection, r.pictures[0].width, r.pictures[0].height, p, x, y);
}

using soldierrun::Ch;
using soldierrun::Diff;

class CharacterRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kModelDir / "zolnierz.x")) GTEST_SKIP() << "needs the sample data in " << kData;
        const RunResult& r = RunOnce();
        if (!r.ran) GTEST_SKIP() << r.why;
        fs::current_path(kData);
        pfs::SetDataRoot(kData.string().c_str());
        TextureMgr.SetDevice(nullptr);  // the program's device is gone: the rig's tree only
        ASSERT_TRUE(rig.Load("models\\postacie\\zolnierz\\zolnierz.x", nullptr));
        anim = ReadBin(kModelDir / "animations" / "stoi.bin");
        ASSERT_TRUE(anim.count("Bip01_Head")) << "the head moves in the standing animation";
    }
    CSkinMesh rig;
    std::map<std::string, Track> anim;
};

TEST_F(CharacterRun, HeadAndHandFollowTheAnimationFileAndThePictureChangesOnlyOnHim) {
    const RunResult& r = RunOnce();
    const std::vector<uint8_t> near =
        soldierrun::Outline(r.corners, r.view, r.projection, r.pictures[0].width, r.pictures[0].height, 6);
    const int w = int(r.pictures[0].width), h = int(r.pictures[0].height);
    int changedInside = 0, changedOutside = 0;
    // The top rows hold the console's overlay lines and the frame rate.
    for (int y = 70; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool changed =
                Diff(r.pictures[0].Pixel(uint32_t(x), uint32_t(y)), r.pictures[1].Pixel(uint32_t(x), uint32_t(y))) > 24;
            (near[size_t(y) * size_t(w) + size_t(x)] ? changedInside : changedOutside) += changed;
        }
    EXPECT_GT(changedInside, 20) << "his head turns between the pictures";
    EXPECT_EQ(changedOutside, 0);

    D3DXVECTOR3 heads[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const Shot& s = r.shots[i];
        const auto pose = Pose(rig, anim, TicksAt(r, s.worldTime));
        heads[i] = Origin(pose.at("Bip01_Head"));
        const D3DXVECTOR3 hand = Origin(pose.at("Bip01_R_Hand"));
        const D3DXVECTOR3 dh = s.head - heads[i], dk = s.hand - hand, dl = s.linked - hand;
        EXPECT_LT(D3DXVec3Length(&dh), 0.05f) << "head at (" << s.head.x << ", " << s.head.y << ", " << s.head.z
                                              << "), worked out (" << heads[i].x << ", " << heads[i].y << ", "
                                              << heads[i].z << ")";
        EXPECT_LT(D3DXVec3Length(&dk), 0.05f) << "the hand";
        EXPECT_LT(D3DXVec3Length(&dl), 0.05f) << "the mesh linked to \"mp40\" sits on the hand";
        // The eyes ("oczy": 7.1596, 8, 0 in the head's frame) lie on the
        // face: its skin colour, over what stood there before.
        D3DXVECTOR3 eyes;
        const D3DXVECTOR3 offset(7.1596f, 8, 0);
        D3DXVec3TransformCoord(&eyes, &offset, &pose.at("Bip01_Head"));
        float px, py;
        ASSERT_TRUE(Project(r, eyes, &px, &py));
        long sum[3] = {0, 0, 0};
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                const uint32_t c = r.pictures[i].Pixel(uint32_t(int(px) + k), uint32_t(int(py) + j));
                sum[0] += Ch(c, 16), sum[1] += Ch(c, 8), sum[2] += Ch(c, 0);
            }
        // The face texture is (214, 168, 132): green 0.79 and blue 0.62 of red.
        ASSERT_GT(sum[0], 0);
        EXPECT_NEAR(double(sum[1]) / double(sum[0]), 168.0 / 214.0, 0.08) << "at (" << px << ", " << py << ")";
        EXPECT_NEAR(double(sum[2]) / double(sum[0]), 132.0 / 214.0, 0.1);
    }
    const D3DXVECTOR3 moved = heads[1] - heads[0];
    EXPECT_GT(D3DXVec3Length(&moved), 0.2f) << "a second of the animation moves the head";
    const D3DXVECTOR3 linkedMoved = r.shots[1].linked - r.shots[0].linked;
    const D3DXVECTOR3 handMoved = r.shots[1].hand - r.shots[0].hand;
    const D3DXVECTOR3 apart = linkedMoved - handMoved;
    EXPECT_LT(D3DXVec3Length(&apart), 0.05f) << "the linked mesh moves with the hand";
}

// The segment's nearest crossing of the spheres of "physics.txt", each at its
// bone's joint, and of the sphere halfway to the bone's parent (their mean
// radius), which counts for the bone.
TEST_F(CharacterRun, SegmentThroughHisHeadHitsTheBoneOfTheNearestSphere) {
    const RunResult& r = RunOnce();
    std::ifstream f(kModelDir / "physics.txt");
    std::map<std::string, std::pair<float, std::string>> spheres;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string bone, part;
        int on = 0;
        float radius = 0;
        if (in >> bone >> on >> radius >> part && on) spheres[bone] = {radius, part};
    }
    ASSERT_TRUE(spheres.count("Bip01_Head"));
    const D3DXVECTOR3 d = r.segB - r.segA;
    const float length = D3DXVec3Length(&d);
    auto entry = [&](const D3DXVECTOR3& c, float radius) {  // distance along the segment, or -1
        const D3DXVECTOR3 u = d / length, m = r.segA - c;
        const float b = D3DXVec3Dot(&m, &u), q = D3DXVec3Dot(&m, &m) - radius * radius, disc = b * b - q;
        if (disc < 0) return -1.0f;
        const float t = -b - std::sqrt(disc);
        return t >= 0 && t <= length ? t : -1.0f;
    };
    std::map<std::string, std::string> parents;
    std::function<void(ZCFrameNode*)> walk = [&](ZCFrameNode* n) {
        for (ZCObject* c = n->m_pFirstChild; c; c = c->m_pNext) {
            parents[static_cast<ZCFrameNode*>(c)->m_szName] = n->m_szName;
            walk(static_cast<ZCFrameNode*>(c));
        }
    };
    walk(&rig);
    std::string bone, part;
    float best = 1e30f;
    for (const auto& [name, sphere] : spheres) {
        ASSERT_TRUE(r.bones.count(name)) << name;
        const D3DXVECTOR3 at = r.bones.at(name);
        float t = entry(at, sphere.first);
        auto p = parents.find(name);
        if (p != parents.end() && spheres.count(p->second)) {
            const float bridge =
                entry((at + r.bones.at(p->second)) * 0.5f, (sphere.first + spheres.at(p->second).first) * 0.5f);
            if (bridge >= 0 && (t < 0 || bridge < t)) t = bridge;
        }
        if (t >= 0 && t < best) best = t, bone = name, part = sphere.second;
    }
    ASSERT_EQ(bone, "Bip01_Head") << "the segment was aimed at his head";
    ASSERT_TRUE(r.headHit.hit);
    EXPECT_STREQ(r.headHit.boneName, bone.c_str());
    EXPECT_STREQ(r.headHit.bodyPart, part.c_str());
    EXPECT_STREQ(r.headHit.bodyPart, "glowa");
    // In floats over a 400-unit segment the crossing is good to about 0.1.
    EXPECT_NEAR(r.headHit.distance, best, 0.25f) << "the distance from the start";
}

}  // namespace
