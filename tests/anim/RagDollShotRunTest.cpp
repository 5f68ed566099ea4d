// The soldier shot in the real program: the game runs headless in this
// process on a copy of the sample data, its clock stepped a sixtieth of a
// second a frame by the test. Two soldiers stand at (200, 0, -3500) walking
// ("idzie") in place, both kept updated: the one that is shot, and a hidden
// one that never falls, shown only for the last picture. The camera looks at
// them from (200, 70, -3260) along -z; the moving cart is hidden and the
// wagon stopped.
//
// The shot is a death's: a segment from the camera through his chest
// (`CharactersMgr::IntersectSegment`), then `StartRagDoll(20, 0.9, 1, 1)` and
// `HitRagDoll` with that hit and D x 3.7, D the horizontal direction from the
// camera to the hit with height 0.6. Half a second into the fall his block is
// saved; 60 frames on a picture is taken, the block loaded back, and 60 frames
// on a second picture; in both windows the generator is seeded alike.
// Once the rest check puts him to sleep he is pictured lying and then hidden;
// then "stoi" with a 1 s blend stands him up, the hidden soldier is given
// "stoi" a frame later, and two seconds on each is pictured alone, a frame
// apart, so both show the same tick of the animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/character/CharactersMgr.h"
#include "anim/ragdoll/RagDoll.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/engine/CharacterHit.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/anim/SoldierRunSupport.h"
#include "tests/support/ImageFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using V = D3DXVECTOR3;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const V kAt(200, 0, -3500), kEye(200, 70, -3260);
constexpr uint32_t kSeed = 4242;
constexpr int kTopRows = 70;  // the console's overlay lines and the frame rate

double g_now = 1000.0;
double SteppedClock() { return g_now += 1.0 / 60.0; }

// The bones his mesh is skinned to.
const char* const kDrawn[] = {"Bip01_Pelvis", "Bip01_Spine", "Bip01_Spine1", "Bip01_Neck", "Bip01_Head",
                              "Bip01_L_UpperArm", "Bip01_L_Forearm", "Bip01_L_Hand", "Bip01_R_UpperArm",
                              "Bip01_R_Forearm", "Bip01_R_Hand", "Bip01_L_Thigh", "Bip01_L_Calf",
                              "Bip01_L_Foot", "Bip01_R_Thigh", "Bip01_R_Calf", "Bip01_R_Foot", "mauser",
                              "Granaty", "Manierka"};

// The pictures, in the order they are taken.
enum Shot { kAfterSave, kAfterLoad, kLying, kLyingHidden, kStoodUp, kNeverFell, kShots };

struct Seen {
    std::string why;
    float ground = 0;
    CharacterHit hit;
    V hitPoint{0, 0, 0}, push{0, 0, 0};
    float startGap = FLT_MAX;  // farthest drawn bone from the animated pose, the frame after the start
    std::string startGapBone;
    V headStart{0, 0, 0}, headLying{0, 0, 0};
    int steps = 0, stepsBelow = 0;
    float lowest = FLT_MAX;
    int boxMisses = 0;  // steps with a particle outside the box the doll gathers in
    float boxTopLying = 0;
    float asleepAt = -1;  // the doll's time when the rest check put it to sleep
    bool savedFalling = false;              // the block was saved while the doll moved
    std::vector<V> afterSave, afterLoad;  // the particles at those pictures
    V lyingMin{0, 0, 0}, lyingMax{0, 0, 0};
    D3DXMATRIX view, projection;
};

ZCharacterObject* CharacterOf(EWorldObject* o) {
    return o ? dynamic_cast<ZCharacterObject*>(static_cast<CharacterPayload*>(o->m_pObject)) : nullptr;
}

std::string SaveBlock(const ZCharacterObject& c) {
    FILE* f = std::tmpfile();
    std::string bytes;
    if (f && c.SaveGame(f)) {
        bytes.resize(size_t(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    if (f) std::fclose(f);
    return bytes;
}

bool LoadBlock(ZCharacterObject& c, const std::string& bytes) {
    FILE* f = std::tmpfile();
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    const bool ok = c.LoadGame(f);
    std::fclose(f);
    return ok;
}

class ShotLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0, shots = 0;

    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (EWorldObject* wagon = Engine.FindObjectByName("wagon")) Engine.StopBezierPath(wagon);
        if (++updates > 9000) return (void)Finish("the run went on too long");
        if (finished || !IsRenderingOn() || Engine.Game().FrameCounter() < 120) return;
        if (!fallen && !Place()) return;
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(yaw, 0);
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        if (Engine.m_bScreenshotRequest) return;
        ++frame;
        if (doll && phase >= kFalling && phase <= kAsleep) Watch();
        switch (phase) {
            case kWalking:
                if (frame >= 30) Shoot();
                break;
            case kFirstFrame:
                FirstFrame();
                break;
            case kFalling:
                Fall();
                break;
            case kAsleep:
                Lying();
                break;
            case kStanding:
                Stand();
                break;
        }
    }

private:
    enum Phase { kWalking, kFirstFrame, kFalling, kAsleep, kStanding };

    bool Place() {
        // The ground under them, before they stand there.
        const V a = kAt + V(0, 500, 0), b = kAt - V(0, 500, 0);
        SegmentQuery q;
        q.start = &a;
        q.end = &b;
        HitInfo ground;
        IntersectSegment.Intersect(&q, &ground);
        if (!ground.hit) return Finish("no ground where he stands");
        seen.ground = ground.point.y;
        fallenObject = Add("zolnierz_pada");
        standingObject = Add("zolnierz_stoi");
        fallen = CharacterOf(fallenObject);
        standing = CharacterOf(standingObject);
        if (!fallen || !standing) return Finish("no soldiers");
        if (!fallen->m_pRagDoll) return Finish("the soldier has no rag-doll");
        standing->SetTextureSwap(fallen->m_iSwapFrom, fallen->m_iSwapTo);  // the same uniform on both
        standingObject->m_dwState &= ~uint32_t(STATE_ENABLED);
        yaw = soldierrun::YawAlongMinusZ();
        return true;
    }
    EWorldObject* Add(const char* name) {
        ObjectDesc d;
        d.type = OBJ_SKINNED;
        std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\postacie\\zolnierz\\zolnierz.x");
        d.position = kAt;
        EWorldObject* o = Engine.AddObject(&d);
        ZCharacterObject* c = CharacterOf(o);
        if (!c || !c->SetAnimation("idzie", true, 0)) return nullptr;
        Engine.SetObjectName(o, name);
        o->m_dwFlags |= 0x200;  // kept updated while hidden
        return o;
    }

    V Bone(ZCharacterObject* c, const char* name) const {
        const ZMojNodes* n = c->m_pSkeleton->FindBone(name);
        return n ? n->WorldPosition() : V(FLT_MAX, FLT_MAX, FLT_MAX);
    }

    void Shoot() {
        const V chest = Bone(fallen, "Bip01_Spine1");
        V along = chest - kEye;
        D3DXVec3Normalize(&along, &along);
        const V end = kEye + along * 600.0f;
        // Only the soldier who falls: the other stands hidden in the same place.
        CharactersMgr.IntersectSegment(&kEye, &end, &seen.hit, [](EWorldObject* o, void* user) { return o == user; },
                                       fallenObject, false, 0);
        if (!seen.hit.hit) return (void)Finish("the shot through his chest missed him");
        seen.hitPoint = V(seen.hit.point.x, seen.hit.point.y, seen.hit.point.z);
        V d = seen.hitPoint - kEye;
        d.y = 0;
        D3DXVec3Normalize(&d, &d);
        d.y = 0.6f;
        seen.push = d * 3.7f;
        for (const char* b : kDrawn) animated.push_back(Bone(fallen, b));
        seen.headStart = Bone(fallen, "Bip01_Head");
        GameSrand(kSeed);  // the twitches of every run alike
        fallen->StartRagDoll(20, 0.9f, true, true);
        fallen->HitRagDoll(seen.hit, seen.push);
        doll = static_cast<ragdoll::ECharacterRagDoll*>(fallen->m_pRagDoll);
        phase = kFirstFrame;
    }

    void FirstFrame() {
        seen.startGap = 0;
        for (size_t i = 0; i < std::size(kDrawn); ++i) {
            const V d = Bone(fallen, kDrawn[i]) - animated[i];
            if (D3DXVec3Length(&d) > seen.startGap) seen.startGap = D3DXVec3Length(&d), seen.startGapBone = kDrawn[i];
        }
        phase = kFalling;
        fallFrame = 1;
        Watch();
    }

    std::vector<V> Particles() const {
        std::vector<V> p;
        for (int i = 0; i < doll->m_iParticleCount; ++i) p.push_back(doll->m_Particles[i].position);
        return p;
    }

    // What every frame of the fall shows: the particles against the ground
    // and against the character's box.
    void Watch() {
        if (!doll->SteppedThisFrame() || !fallen->IsRagDollAwake()) return;
        ++seen.steps;
        float lo = FLT_MAX;
        bool outside = false;
        // The box the doll gathers the world's triangles in: the character's
        // box round his bone spheres, grown by a tenth about its centre. The
        // rings round his knees and ankles, as wide as his hips, may reach 4
        // past it.
        const V centre = (fallen->m_vBoxMin + fallen->m_vBoxMax) * 0.5f;
        const V half = (fallen->m_vBoxMax - fallen->m_vBoxMin) * 0.55f + V(4, 4, 4);
        const V a = centre - half, b = centre + half;
        for (int i = 0; i < doll->m_iParticleCount; ++i) {
            const V& p = doll->m_Particles[i].position;
            lo = std::min(lo, p.y - seen.ground);
            outside = outside || p.x < a.x || p.y < a.y || p.z < a.z || p.x > b.x || p.y > b.y || p.z > b.z;
        }
        seen.lowest = std::min(seen.lowest, lo);
        seen.stepsBelow += lo < 0;
        seen.boxMisses += outside;
    }

    void Picture(int shot) {
        seen.view = Camera.view;
        seen.projection = Camera.projection;
        Engine.m_bScreenshotRequest = 1;
        if (shot != shots) Finish("pictures out of order");
        ++shots;
    }

    void Fall() {
        ++fallFrame;
        if (fallFrame == 30) {
            seen.savedFalling = fallen->IsRagDollAwake();
            block = SaveBlock(*fallen);
            if (block.empty()) return (void)Finish("his block could not be saved");
            mark = frame;
        } else if (fallFrame > 30 && frame == mark + 60 && !loaded) {
            seen.afterSave = Particles();
            Picture(kAfterSave);
        } else if (fallFrame > 30 && frame == mark + 61 && !loaded) {
            if (!LoadBlock(*fallen, block)) return (void)Finish("his block did not load back");
            loaded = true;
            mark = frame;
        } else if (loaded && frame == mark + 60) {
            seen.afterLoad = Particles();
            Picture(kAfterLoad);
        } else if (loaded && frame > mark + 60 && !fallen->IsRagDollAwake()) {
            seen.asleepAt = doll->m_fSimulatedTime;
            seen.headLying = Bone(fallen, "Bip01_Head");
            seen.boxTopLying = fallen->m_vBoxMax.y;
            phase = kAsleep;
            mark = frame;
        }
        // In both windows the generator seeded alike every frame, so that
        // what else in the world draws on it, by its own clock, cannot part
        // the two.
        if (fallFrame >= 30 && frame < mark + 60 && phase == kFalling) GameSrand(kSeed + uint32_t(frame - mark));
    }

    void Lying() {
        if (frame == mark + 1) {
            seen.lyingMin = V(FLT_MAX, FLT_MAX, FLT_MAX);
            seen.lyingMax = -seen.lyingMin;
            for (const V& p : Particles()) {
                D3DXVec3Minimize(&seen.lyingMin, &seen.lyingMin, &p);
                D3DXVec3Maximize(&seen.lyingMax, &seen.lyingMax, &p);
            }
            Picture(kLying);
        } else if (frame == mark + 2) {
            fallenObject->m_dwState &= ~uint32_t(STATE_ENABLED);
            Picture(kLyingHidden);
        } else if (frame == mark + 3) {
            fallenObject->m_dwState |= STATE_ENABLED;
            fallen->SetAnimation("stoi", true, 1.0f);
            phase = kStanding;
            mark = frame;
        }
    }

    void Stand() {
        if (frame == mark + 1) {
            standing->SetAnimation("stoi", true, 1.0f);
        } else if (frame == mark + 120) {
            Picture(kStoodUp);
        } else if (frame == mark + 121) {
            fallenObject->m_dwState &= ~uint32_t(STATE_ENABLED);
            standingObject->m_dwState |= STATE_ENABLED;
            Picture(kNeverFell);
        } else if (frame == mark + 122) {
            Finish("");
        }
    }

    bool Finish(const char* why) {
        if (!finished) {
            finished = true;
            seen.why = why;
            RequestQuit();
        }
        return false;
    }

    EWorldObject *fallenObject = nullptr, *standingObject = nullptr;
    ZCharacterObject *fallen = nullptr, *standing = nullptr;
    ragdoll::ECharacterRagDoll* doll = nullptr;
    std::vector<V> animated;
    std::string block;
    Phase phase = kWalking;
    int frame = 0, fallFrame = 0, mark = 0;
    bool loaded = false, finished = false;
    float yaw = 0;
};

struct Run {
    Seen seen;
    d3dximg::ImageLevel pictures[kShots];
    std::string why;
};

const Run& RunOnce() {
    static Run r;
    static bool done = false;
    if (done) return r;
    done = true;
    testsupport::TempDataDir dir("ragdoll-shot-run");
    ShotLife life;
    const int code = soldierrun::RunCourtyard(kData, dir.path(), life, &SteppedClock);
    r.seen = life.seen;
    r.why = r.seen.why;
    if (r.why.empty() && code != 0) r.why = "the program ended with " + std::to_string(code);
    if (r.why.empty() && life.shots != kShots) r.why = "only " + std::to_string(life.shots) + " pictures";
    for (int i = 0; i < kShots && r.why.empty(); ++i) {
        const std::string name = "d2_screen000" + std::to_string(i) + ".bmp";
        if (!testsupport::DecodeImageFile((dir.path() / name).string(), r.pictures[i])) r.why = "no screenshot " + name;
        if (const char* keep = std::getenv("SKIN_TEST_KEEP"))
            fs::copy_file(dir.path() / name, fs::path(keep) / ("ragdoll_shot" + std::to_string(i) + ".bmp"),
                          fs::copy_options::overwrite_existing);
    }
    return r;
}

// The pixels below the top rows where two pictures differ.
std::vector<std::pair<int, int>> Changed(const d3dximg::ImageLevel& a, const d3dximg::ImageLevel& b, int threshold) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t y = kTopRows; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (soldierrun::Diff(a.Pixel(x, y), b.Pixel(x, y)) > threshold) out.push_back({int(x), int(y)});
    return out;
}

class ShotRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "death" / "particles.txt"))
            GTEST_SKIP() << "no sample data (make_data not run)";
        ASSERT_EQ(RunOnce().why, "");
    }
};

#define RUN_RESULTS                        \
    const Seen& seen = RunOnce().seen;     \
    const d3dximg::ImageLevel* pictures = RunOnce().pictures; \
    (void)seen, (void)pictures

TEST_F(ShotRun, TheShotFellsHimAwayFromTheCameraOntoTheGroundWhereHeFallsAsleep) {
    RUN_RESULTS;
    EXPECT_NEAR(seen.ground, 0.0f, 1.0f) << "the yard's ground";
    EXPECT_STREQ(seen.hit.bodyPart, "gorny_tulow") << "the chest";
    EXPECT_NEAR(seen.push.y, 0.6f * 3.7f, 1e-5f);
    EXPECT_NEAR(std::hypot(seen.push.x, seen.push.z), 3.7f, 1e-4f);
    EXPECT_LT(seen.startGap, 2.0f) << seen.startGapBone << ": the frame after the start shows the animated pose";
    // Away from the camera, and down.
    const float before = std::hypot(seen.headStart.x - kEye.x, seen.headStart.z - kEye.z);
    const float after = std::hypot(seen.headLying.x - kEye.x, seen.headLying.z - kEye.z);
    EXPECT_GT(after - before, 30.0f) << "his head falls away from the camera";
    EXPECT_LT(seen.headLying.y - seen.ground, 25.0f);
    EXPECT_GT(seen.steps, 100);
    EXPECT_EQ(seen.stepsBelow, 0) << "lowest " << seen.lowest;
    EXPECT_GE(seen.lowest, 0.0f);
    EXPECT_EQ(seen.boxMisses, 0) << "his box follows the doll";
    EXPECT_LT(seen.boxTopLying, seen.ground + 40) << "his box came down with him";
    EXPECT_GT(seen.asleepAt, 0.5f);
    EXPECT_LE(seen.asleepAt, 10.0f) << "the rest check puts him to sleep";
}

TEST_F(ShotRun, LyingHeChangesThePictureOnlyBelowHeightThirtyAroundHim) {
    RUN_RESULTS;
    // The box round his particles from the ground to 30 above it, grown
    // about him by the length of his rifle, and its outline on the screen.
    const V lo(seen.lyingMin.x - 40, seen.ground, seen.lyingMin.z - 40);
    const V hi(seen.lyingMax.x + 40, seen.ground + 30, seen.lyingMax.z + 40);
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    const uint32_t w = pictures[kLying].width, h = pictures[kLying].height;
    for (int k = 0; k < 8; ++k) {
        const V c(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        float x, y;
        ASSERT_TRUE(soldierrun::Project(seen.view, seen.projection, w, h, c, &x, &y));
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const auto changed = Changed(pictures[kLying], pictures[kLyingHidden], 24);
    EXPECT_GT(changed.size(), 200u) << "he is seen lying";
    int outside = 0;
    for (const auto& [x, y] : changed) outside += x < x0 || x > x1 || y < y0 || y > y1;
    EXPECT_EQ(outside, 0) << "of " << changed.size() << " changed pixels, outside (" << x0 << ", " << y0 << ") - ("
                          << x1 << ", " << y1 << ")";
}

TEST_F(ShotRun, StoodUpHeLooksLikeASoldierWhoNeverFell) {
    RUN_RESULTS;
    const auto apart = Changed(pictures[kStoodUp], pictures[kNeverFell], 24);
    EXPECT_LE(apart.size(), 12u) << "within a few pixels";
    EXPECT_GT(Changed(pictures[kLying], pictures[kStoodUp], 24).size(), 1000u) << "he stands again";
}

TEST_F(ShotRun, TheSameFramesFromHisLoadedBlockGiveTheSamePicture) {
    RUN_RESULTS;
    ASSERT_EQ(seen.afterSave.size(), 122u);
    ASSERT_EQ(seen.afterLoad.size(), seen.afterSave.size());
    EXPECT_EQ(std::memcmp(seen.afterSave.data(), seen.afterLoad.data(), seen.afterSave.size() * sizeof(V)), 0)
        << "the same positions bit for bit";
    EXPECT_EQ(Changed(pictures[kAfterSave], pictures[kAfterLoad], 0).size(), 0u);
    EXPECT_TRUE(seen.savedFalling) << "saved mid-fall";
}

}  // namespace
