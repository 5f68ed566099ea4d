// 2,000 sprites in 20 textures on the real (offscreen) device: the sprite
// manager's update and its three passes, against a naive drawing of the same
// sprites, each with its own texture bind, blend set-up and draw call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/GfxBenchDevice.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "tests/support/TempDir.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

using namespace pgfx;
using namespace spriteflags;

// Builds one scene of small textured sprites and times a frame of it drawn in two ways. The Scene
// constructor writes the pictures to a temporary folder, points the global engine, camera and
// managers at its device, and adds the sprites; its ok flag is set last, and both benchmarks skip
// without it. They share that one scene through TheScene, so the naive loop reads positions, sizes
// and colours from the very sprites the manager holds. A timed frame ends with a read-back, so
// that it includes the drawing and not just the queuing of calls.
constexpr int kTextures = 20, kSprites = 2000;

// A 4 x 4 uncompressed 32-bit picture of one colour.
std::string SmallTga(uint32_t argb) {
    // An 18-byte TGA header, zero but for the type (2, uncompressed true colour), the low bytes of
    // width and height, 32 bits a pixel and 8 alpha bits.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 4;
    t[14] = 4;
    t[16] = 32;
    t[17] = 8;
    // Sixteen pixels, lowest byte first as TGA wants blue, green, red, alpha: 0x80402010 is
    // written 10 20 40 80, and the file comes to 82 bytes.
    for (int i = 0; i < 16; ++i)
        for (int s : {0, 8, 16, 24}) t += char((argb >> s) & 0xFF);
    return t;
}

// Sprites of texture i: the first 8 textures big (sky-lit, 130 each), the
// other 12 small (80 each) over the three blend kinds, two of them stains.
uint32_t FlagsOf(int texture) {
    // The remainder by 3 picks the blend kind: texture 9 is normal, 10 additive, 8 would be
    // multiply but has already returned or falls to the next line by the limit of 8, so 11 is the
    // next multiply one. The stains are 18 (normal) and 19 (additive).
    if (texture < 8) return kBig;
    const uint32_t kind = texture % 3 == 0 ? 0u : texture % 3 == 1 ? kAdditive : kMultiply;
    return kind | (texture >= 18 ? kStain : 0u);
}
// 8 * 130 + 12 * 80 = 2000, which must equal kSprites or the scene's ok stays false.
int CountOf(int texture) { return texture < 8 ? 130 : 80; }

struct Scene {
    // Declared first so that it is destroyed last, after the destructor body has detached the
    // managers from it.
    gfxbench::BenchDevice device{"SpriteBench", "sprite bench", 128};
    std::unique_ptr<testsupport::TempDataDir> dir;
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<int> slots;
    bool ok = false;

    Scene() {
        if (!device.dev) return;
        dir = std::make_unique<testsupport::TempDataDir>("sprite-bench");
        // Adding t changes just the blue byte, from 0x10 to 0x23, so the 20 pictures differ.
        for (int t = 0; t < kTextures; ++t) dir->write("s" + std::to_string(t) + ".tga", SmallTga(0x80402010u + uint32_t(t)));
        Engine.m_pDevice = device.dev;
        TextureMgr.SetDevice(device.dev);
        TextureMgr.Init();
        SpriteMgr.SetDevice(device.dev);
        SpriteMgr.Init();
        // These axes agree with the identity view matrix below and with the fixed up and right
        // vectors of the naive loop; turn one and the others must follow.
        Camera.position = D3DXVECTOR3(0, 0, 0);
        Camera.forwardAxis = D3DXVECTOR3(0, 0, 1);
        Camera.upAxis = D3DXVECTOR3(0, 1, 0);
        Camera.rightAxis = D3DXVECTOR3(1, 0, 0);
        Camera.farZ = 5000;
        Engine.m_fFrameTime = 0.02f;
        D3DXMATRIX view, proj;
        D3DXMatrixIdentity(&view);
        // Left-handed perspective, 90 degrees, depth 0 at 1 unit, 1 at 5000.
        std::memset(&proj, 0, sizeof proj);
        proj.m[0][0] = proj.m[1][1] = 1.0f;
        // With w equal to z, a point at z = 1 gets depth 0, and one at z = 5000 gets (5000 * 5000
        // - 5000) / 4999 / 5000 = 1.
        proj.m[2][2] = 5000.0f / 4999.0f;
        proj.m[2][3] = 1.0f;
        proj.m[3][2] = -5000.0f / 4999.0f;
        device.dev->SetTransform(D3DTS_VIEW, &view);
        device.dev->SetTransform(D3DTS_PROJECTION, &proj);
        int n = 0;
        for (int t = 0; t < kTextures; ++t) {
            const std::string name = "s" + std::to_string(t) + ".tga";
            slots.push_back(TextureMgr.GetTexture(name.c_str()));
            for (int i = 0; i < CountOf(t); ++i, ++n) {
                objects.push_back(std::make_unique<EWorldObject>());
                objects.back()->m_bActive = 1;
                ObjectDesc desc;
                std::snprintf(desc.fileName, sizeof desc.fileName, "%s", name.c_str());
                // Spread over the view, 200 to 1200 units ahead.
                const float a = float(n) * 2.39996f, r = 0.3f * std::sqrt(float(n) / kSprites);
                const float z = 200.0f + float(n % 50) * 20.0f;
                // The offset is a fraction r of the depth, below 0.3, while the view's edge is at
                // 1. Sprite 500 has r = 0.15 and z = 200, so it sits 30 units off the axis.
                desc.position = D3DXVECTOR3(std::cos(a) * r * z, std::sin(a) * r * z, z);
                desc.scale = D3DXVECTOR3(12, 12, 1);
                desc.flags = int32_t(FlagsOf(t));
                desc.state = int32_t(kEnabled | kRecheck);
                int32_t h = 0;
                objects.back()->m_pObject = SpriteMgr.AddSprite(objects.back().get(), desc, &h);
                // A handle still 0 means the sprite was not added; leaving here keeps ok false.
                if (!h) return;
            }
        }
        ok = n == kSprites;
    }
    ~Scene() {
        // Sprites go before the textures, since their groups refer to texture slots.
        SpriteMgr.DeleteAll();
        SpriteMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.m_pDevice = nullptr;
    }
    // Waits for the frame's drawing: one pixel read back.
    void Finish() {
        // Sized for the 128 by 128 pixels that w and h ask for; change them together.
        uint32_t px[128 * 128];
        UINT w = 128, h = 128;
        device.dev->ReadPixels(GFX_PIXELS_BACKBUFFER, px, 128, &w, &h);
        benchmark::DoNotOptimize(px[0]);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_SpriteMgrFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device or the sprites could not be made");
        return;
    }
    GfxDevice* d = s.device.dev;
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        d->BeginScene();
        // The update is part of the timed frame here, while the naive loop has no such step.
        SpriteMgr.Update();
        SpriteMgr.RenderStainSprites();
        SpriteMgr.RenderSkyLitSprites();
        SpriteMgr.Render();
        d->EndScene();
        s.Finish();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

// The same sprites, same quads and blend set-ups, one draw call each.
void BM_NaivePerSpriteDraws(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device or the sprites could not be made");
        return;
    }
    GfxDevice* d = s.device.dev;
    const D3DXVECTOR3 up(0, 1, 0), right(1, 0, 0);
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        d->BeginScene();
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        // The corners are computed in world space, so the world matrix must be identity.
        d->SetTransform(D3DTS_WORLD, &id);
        d->SetRenderState(D3DRS_LIGHTING, 0);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d->SetVertexShader(SpriteMgr::kFvf);
        for (auto& obj : s.objects) {
            const auto* sp = static_cast<const strSingleSprite*>(obj->m_pObject);
            const D3DXVECTOR3 dv = sp->position - Camera.position;
            const float dist = D3DXVec3Length(&dv);
            // Skips none in this scene: the farthest sprite is about 1230 units away, so the item
            // count below holds.
            if (dist > Camera.farZ) continue;
            const D3DXVECTOR3 U = up * (0.5f * sp->size.y), R = right * (0.5f * sp->size.x);
            const D3DXVECTOR3& P = sp->position;
            // Two triangles, top left, top right, bottom right and then bottom right, bottom left,
            // top left; kU and kV follow the same order.
            const D3DXVECTOR3 c[6] = {P + U - R, P + U + R, P + R - U, P + R - U, P - R - U, P + U - R};
            static constexpr float kU[6] = {0, 1, 1, 1, 0, 0}, kV[6] = {0, 0, 1, 1, 1, 0};
            SpriteVertex v[6];
            for (int j = 0; j < 6; ++j) v[j] = {c[j].x, c[j].y, c[j].z, sp->color, kU[j], kV[j]};
            const SpriteKind kind = SpriteKindOf(sp->flags);
            // Normal mixes by source alpha, multiply scales what is already drawn by the sprite's
            // colour, and additive adds the sprite's colour times itself.
            d->SetRenderState(D3DRS_SRCBLEND, kind == kSpriteNormal     ? D3DBLEND_SRCALPHA
                                              : kind == kSpriteMultiply ? D3DBLEND_ZERO
                                                                        : D3DBLEND_SRCCOLOR);
            d->SetRenderState(D3DRS_DESTBLEND, kind == kSpriteNormal     ? D3DBLEND_INVSRCALPHA
                                               : kind == kSpriteMultiply ? D3DBLEND_SRCCOLOR
                                                                         : D3DBLEND_ONE);
            TextureMgr.SetTexture(0, sp->group->textureSlot);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpriteVertex));
        }
        d->EndScene();
        s.Finish();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

BENCHMARK(BM_SpriteMgrFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaivePerSpriteDraws)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before any benchmark builds the scene and its device; the 0 keeps a driver already
    // chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return benchratio::Main(argc, argv,
                            {{"grouped sprites against one draw per sprite", "BM_NaivePerSpriteDraws",
                              "BM_SpriteMgrFrame", 1.0}});
}
