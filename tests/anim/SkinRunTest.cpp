// The soldier in the real program: the game runs headless in this process on
// a copy of the sample data; the test installs the character pass, which
// draws the soldier's tree in its rest pose at (200, 0, -3500) with every
// frame bound to a matrix the test computes, and looks at him from
// (200, 70, -3260) along -z. The moving cart is hidden; one screenshot is
// taken without him and one with him: they differ only inside his projected
// outline, and his chest shows the uniform's hue. The first picture is taken
// before the device has drawn any blended mesh, so the sky and the far wall
// of the frames after his first draw must come out as before it (the sky's
// draw sets its own vertex format rather than using the last one left set).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/anim/SoldierRunSupport.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const D3DXVECTOR3 kAt(200, 0, -3500), kEye(200, 70, -3260);

// The program's render services with the character pass drawing the soldier.
class SoldierPass : public RenderServices {
public:
    RenderServices* base = nullptr;
    CSkinMesh* soldier = nullptr;
    bool show = false;
    int drawn = 0;

    void RenderMeshes() override { base->RenderMeshes(); }
    void DrawSkySubsets(MeshPayload* s) override { base->DrawSkySubsets(s); }
    void DrawAuroraSubsets(MeshPayload* a, int32_t t) override { base->DrawAuroraSubsets(a, t); }
    bool MeshHasGeometry(MeshPayload* m) override { return base->MeshHasGeometry(m); }
    void SetTexture(int stage, int slot) override { base->SetTexture(stage, slot); }
    void DrawPanes() override { base->DrawPanes(); }
    void RenderCharacterShadows() override { base->RenderCharacterShadows(); }
    void RenderTreeShadow() override { base->RenderTreeShadow(); }
    bool DrawShadowVolume(EWorldObject* m, int* t) override { return base->DrawShadowVolume(m, t); }
    void DrawLightRay(EWorldObject* m) override { base->DrawLightRay(m); }
    void RenderPlants() override { base->RenderPlants(); }
    void RenderSprites() override { base->RenderSprites(); }
    void RenderStainSprites() override { base->RenderStainSprites(); }
    void RenderSkyLitSprites() override { base->RenderSkyLitSprites(); }
    void FlushFonts() override { base->FlushFonts(); }
    bool ScopeViewWanted() override { return base->ScopeViewWanted(); }
    void RenderAllCharacters() override {
        base->RenderAllCharacters();
        if (!show || !soldier) return;
        using namespace pgfx;
        GfxDevice* d = Engine.m_pDevice;
        // Like every pass, it leaves the states it changes as it found them.
        const D3DRENDERSTATETYPE rs[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF,
                                         D3DRS_ALPHAFUNC,        D3DRS_SRCBLEND,        D3DRS_DESTBLEND,
                                         D3DRS_BLENDOP,          D3DRS_ZBIAS,           D3DRS_SPECULARENABLE,
                                         D3DRS_VERTEXBLEND};
        const D3DTEXTURESTAGESTATETYPE ts[] = {D3DTSS_COLOROP,  D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                               D3DTSS_ALPHAOP,  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
        DWORD savedRs[std::size(rs)], savedTs[3][std::size(ts)];
        for (size_t i = 0; i < std::size(rs); ++i) d->GetRenderState(rs[i], &savedRs[i]);
        for (DWORD st = 0; st < 3; ++st)
            for (size_t i = 0; i < std::size(ts); ++i) d->GetTextureStageState(st, ts[i], &savedTs[st][i]);
        D3DMATERIAL8 material;
        d->GetMaterial(&material);
        D3DMATRIX worldsSaved[4];
        for (int k = 0; k < 4; ++k) d->GetTransform(D3DTS_WORLDMATRIX(k), &worldsSaved[k]);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        soldier->Render(d);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        for (size_t i = 0; i < std::size(rs); ++i) d->SetRenderState(rs[i], savedRs[i]);
        for (DWORD st = 0; st < 3; ++st)
            for (size_t i = 0; i < std::size(ts); ++i) d->SetTextureStageState(st, ts[i], savedTs[st][i]);
        d->SetMaterial(&material);
        for (int k = 0; k < 4; ++k) d->SetTransform(D3DTS_WORLDMATRIX(k), &worldsSaved[k]);
        ++drawn;
    }
};

// Rest-pose world matrices of the soldier's frames: rest chain, the mirror
// at the root, then his place.
void BindRest(CSkinMesh* root, std::vector<D3DXMATRIX>& worlds, const D3DXVECTOR3& at = kAt) {
    D3DXMATRIX mirror, place, top;
    D3DXMatrixScaling(&mirror, 1, 1, -1);
    D3DXMatrixTranslation(&place, at.x, at.y, at.z);
    D3DXMatrixMultiply(&top, &mirror, &place);
    worlds.clear();
    worlds.reserve(64);
    std::function<void(ZCFrameNode*, const D3DXMATRIX&)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent) {
        worlds.emplace_back();
        D3DXMATRIX& w = worlds.back();  // stays put: room was reserved
        D3DXMatrixMultiply(&w, &f->m_RestTransform, &parent);
        f->m_pWorldMatrix = &w;
        for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), w);
    };
    walk(root, top);
}

class SoldierLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        // Only the soldier may change the picture: the wagon stands still.
        if (EWorldObject* wagon = Engine.FindObjectByName("wagon")) Engine.StopBezierPath(wagon);
        if (++updates > 6000) Finish();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 120 || finished) return;
        if (!pass.soldier) Start();
        if (!pass.soldier) return Finish();
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(yaw, 0);
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        if (Engine.m_bScreenshotRequest) return;
        if (++settle < 20) return;  // the cart gone, the camera still
        if (shots == 0) {
            pass.show = false;
            Engine.m_bScreenshotRequest = 1;
            shots = 1;
        } else if (shots == 1) {
            pass.show = true;
            BindRest(pass.soldier, worlds);
            settle = 0;
            shots = 2;
        } else if (shots == 2) {
            Engine.m_bScreenshotRequest = 1;
            view = Camera.view;
            projection = Camera.projection;
            Camera.GetForward(&forward);
            shots = 3;
        } else {
            Finish();
        }
    }
    void Start() {
        pass.base = &Engine.Render3D();
        auto* s = new CSkinMesh;
        if (!s->Load("models\\postacie\\zolnierz\\zolnierz.x", Engine.m_pDevice)) {
            delete s;
            return;
        }
        pass.soldier = s;
        Engine.SetRenderServices(&pass);
        yaw = soldierrun::YawAlongMinusZ();
    }
    void Finish() {
        if (finished) return;
        finished = true;
        if (pass.base) Engine.SetRenderServices(pass.base);
        // Keep the rest-pose triangles for the outline, then free the tree
        // while the device still exists.
        corners = soldierrun::RestCorners(pass.soldier, kAt);
        delete pass.soldier;
        pass.soldier = nullptr;
        RequestQuit();
    }

    SoldierPass pass;
    std::vector<D3DXMATRIX> worlds;
    std::vector<D3DXVECTOR3> corners;  // three per triangle, world space
    int updates = 0, settle = 0, shots = 0;
    bool finished = false;
    float yaw = 0;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 forward{0, 0, 0};
};

struct RunResult {
    bool ran = false;
    d3dximg::ImageLevel without, with;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 forward;
    std::vector<D3DXVECTOR3> corners;
    int drawn = 0;
    std::string why;
};

const RunResult& RunOnce() {
    static RunResult r;
    static bool done = false;
    if (done) return r;
    done = true;
    testsupport::TempDataDir dir("skin-run");
    SoldierLife life;
    const int code = soldierrun::RunCourtyard(kData, dir.path(), life);
    r.drawn = life.pass.drawn;
    if (code != 0 || life.shots < 3) {
        r.why = "the program ended with " + std::to_string(code) + " after " + std::to_string(life.shots) + " steps";
        return r;
    }
    if (!testsupport::DecodeImageFile((dir.path() / "d2_screen0000.bmp").string(), r.without) ||
        !testsupport::DecodeImageFile((dir.path() / "d2_screen0001.bmp").string(), r.with)) {
        r.why = "no screenshots";
        return r;
    }
    if (const char* keep = std::getenv("SKIN_TEST_KEEP")) {
        fs::copy_file(dir.path() / "d2_screen0000.bmp", fs::path(keep) / "run_without.bmp", fs::copy_options::overwrite_existing);
        fs::copy_file(dir.path() / "d2_screen0001.bmp", fs::path(keep) / "run_with.bmp", fs::copy_options::overwrite_existing);
    }
    r.view = life.view;
    r.projection = life.projection;
    r.forward = life.forward;
    r.corners = life.corners;
    r.ran = true;
    return r;
}

bool Project(const RunResult& r, const D3DXVECTOR3& p, float* x, float* y) {
    return soldierrun::Project(r.view, r.projection, r.with.width, r.with.height, p, x, y);
}

std::vector<uint8_t> Outline(const RunResult& r, int grow) {
    return soldierrun::Outline(r.corners, r.view, r.projection, r.with.width, r.with.height, grow);
}

using soldierrun::Ch;
using soldierrun::Diff;

}  // namespace

TEST(SkinRun, SoldierChangesThePictureOnlyInsideHisOutline) {
    if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "zolnierz.x"))
        GTEST_SKIP() << "needs the sample data in " << kData;
    const RunResult& r = RunOnce();
    ASSERT_TRUE(r.ran) << r.why;
    EXPECT_GT(r.drawn, 0) << "the character pass drew him";
    EXPECT_LT(r.forward.z, -0.99f) << "looking along -z";
    ASSERT_EQ(r.with.width, r.without.width);
    ASSERT_EQ(r.with.height, r.without.height);
    const std::vector<uint8_t> inside = Outline(r, 0), near = Outline(r, 3);
    const int w = int(r.with.width), h = int(r.with.height);
    int changedInside = 0, pixelsInside = 0, changedOutside = 0;
    // The top rows hold the console's overlay lines and the frame rate.
    for (int y = 70; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const bool changed = Diff(r.with.Pixel(uint32_t(x), uint32_t(y)), r.without.Pixel(uint32_t(x), uint32_t(y))) > 24;
            if (inside[i]) {
                ++pixelsInside;
                changedInside += changed;
            } else if (!near[i]) {
                changedOutside += changed;
            }
        }
    EXPECT_GT(pixelsInside, 2000) << "he fills a good part of the view";
    EXPECT_GT(changedInside, pixelsInside / 2) << changedInside << " of " << pixelsInside;
    EXPECT_EQ(changedOutside, 0);
    // The chest, where it projects: the uniform's green hue, not what was
    // there before him.
    float cx, cy;
    ASSERT_TRUE(Project(r, kAt + D3DXVECTOR3(0, 78, 8), &cx, &cy));
    long sum[3] = {0, 0, 0};
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const uint32_t c = r.with.Pixel(uint32_t(int(cx) + i), uint32_t(int(cy) + j));
            sum[0] += Ch(c, 16), sum[1] += Ch(c, 8), sum[2] += Ch(c, 0);
        }
    EXPECT_GT(sum[1], sum[0]) << "green over red";
    EXPECT_GT(sum[1], sum[2]) << "green over blue";
    EXPECT_GT(Diff(r.with.Pixel(uint32_t(cx), uint32_t(cy)), r.without.Pixel(uint32_t(cx), uint32_t(cy))), 24);
}
