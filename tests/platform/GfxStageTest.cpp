// Texture stages, texture formats, render targets, stencil shadows and vertex
// blending on the real device. Expected colours come from the device's own
// formulas (the stage operations, the DXT palettes, the depth-fail count),
// computed here, never from a picture the device made earlier.
#include <cmath>
#include <functional>
#include <string>

#include "tests/platform/GfxTestSupport.h"

using namespace gfxtest;

namespace {

// Draws small scenes with GfxDevice, reads pixels back and compares them with values worked out on
// the CPU. The stage tests draw into a Target texture and compare one pixel with Cascade, a
// software model of the texture stages; the format test compares every texel with a hand-built
// list. The other scenes are Row records: a builder works out the probes and stores a closure, and
// SceneTable later hands both to DrawAndProbe for the back buffer. A Target remembers the surfaces
// bound when it is constructed, so the order is construct, Bind, draw, Unbind, destroy.
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u,
                   kBlue = 0xFF0000FFu;

// All four channels within `tol` (render-target reads keep alpha).
::testing::AssertionResult NearArgb(uint32_t got, uint32_t want, int tol) {
    // The shifts pick alpha, red, green and blue in that order. The limit is inclusive: with tol
    // 2, a blue of 0x02 against 0x00 passes and 0x03 fails. The first channel out of range ends
    // the check, and the message prints both whole words.
    for (int s : {24, 16, 8, 0})
        if (std::abs(Channel(got, s) - Channel(want, s)) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
    return ::testing::AssertionSuccess();
}

// The managed pool lets the caller fill the levels through LockRect. A failed creation is recorded
// without ending the test, and the pointer is returned as it stands, so callers that go on to use
// it check for null. The caller owns the reference and must Release it.
GfxTexture* MakeTexture(GfxDevice* d, UINT w, UINT h, UINT levels, D3DFORMAT format) {
    GfxTexture* t = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
    return t;
}

// Fills level `level` with ARGB words (rows top first).
void FillArgb(GfxTexture* t, UINT level, const std::vector<uint32_t>& texels, UINT w) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
    // Pitch may be larger than w * 4, so the byte offset is built from row i / w and column i % w.
    // With w = 2, texel 3 goes to Pitch + 4. `w` must be the width of this level, not of level 0,
    // and the texel count must not exceed the level's size.
    for (size_t i = 0; i < texels.size(); ++i)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + (i / w) * size_t(lr.Pitch) + (i % w) * 4, &texels[i], 4);
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
}

// A texel-exact pre-transformed quad: pixel (x0 + i, y0 + j) samples texel
// centre (i + 0.5) / w of a w-wide mapping of [u0, u1].
void TexQuad(GfxDevice* d, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
             uint32_t color = kWhite) {
    // Direct3D 8 puts pixel centres on whole coordinates, so the quad moves back by half a pixel
    // to line texel centres up with them. For an 8-wide quad from 0 to 8 the edges lie at -0.5 and
    // 7.5, and pixel 0 gets u = 0.5 / 8. Without the shift, samples would fall on texel borders.
    x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
    // Strip order is top left, top right, bottom left, bottom right, which is clockwise on screen
    // and so survives the default culling. An rhw of 1 at all corners makes the interpolation
    // linear, without perspective.
    RhwTexVertex v[4] = {{x0, y0, 0.5f, 1, color, u0, v0}, {x1, y0, 0.5f, 1, color, u1, v0},
                         {x0, y1, 0.5f, 1, color, u0, v1}, {x1, y1, 0.5f, 1, color, u1, v1}};
    d->SetVertexShader(kRhwTexFvf);
    // A failed ASSERT leaves this helper and not its caller, which goes on to its own read-back.
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
}

// Alpha is taken from the texture as well as colour, because NearArgb also compares alpha.
// Coordinates, filters and addressing stay as they are, so callers set those themselves. The
// texture shows unchanged as long as the next stage is disabled, which is the default for stage 1.
void SelectTexture(GfxDevice* d, DWORD stage = 0) {
    d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// An A8R8G8B8 render-target texture that a draw goes into; its texels are
// read back through a copy into an image surface (the read-back path of
// screenshots and thumbnails).
class Target {
public:
    // A render-target texture has to live in the default pool. The surfaces bound at this moment
    // are fetched with a reference of their own and become what Unbind restores, so a Target must
    // be made while the wanted surfaces are still bound.
    Target(GfxDevice* d, UINT w, UINT h) : d_(d), w_(w), h_(h) {
        EXPECT_EQ(d->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex_), D3D_OK);
        if (tex_) tex_->GetSurfaceLevel(0, &level_);
        d->GetRenderTarget(&oldColor_);
        d->GetDepthStencilSurface(&oldDepth_);
    }
    // Drops the references and nothing else: the device's binding is not restored here, so Unbind
    // must come first. As a local of a test or closure, the object dies before the fixture's
    // TearDown runs.
    ~Target() {
        if (level_) level_->Release();
        if (tex_) tex_->Release();
        if (oldColor_) oldColor_->Release();
        if (oldDepth_) oldDepth_->Release();
    }
    // With a null depth surface there is no depth buffer to test or clear. That is why draws into
    // such a target clear with D3DCLEAR_TARGET alone; asking for a depth clear as well would fail.
    void Bind(GfxSurface* depth = nullptr) { ASSERT_EQ(d_->SetRenderTarget(level_, depth), D3D_OK); }
    void Unbind() { ASSERT_EQ(d_->SetRenderTarget(oldColor_, oldDepth_), D3D_OK); }
    // The texture's surface is copied to an image surface, which can be locked, and then into a
    // tightly packed vector where pixel (x, y) is at y * w_ + x with the top row first. If the
    // image surface cannot be made, the result is all zeros, so callers can still index it.
    std::vector<uint32_t> Texels() {
        std::vector<uint32_t> out(size_t(w_) * h_, 0);
        GfxSurface* img = nullptr;
        EXPECT_EQ(d_->CreateImageSurface(w_, h_, D3DFMT_A8R8G8B8, &img), D3D_OK);
        if (!img) return out;
        EXPECT_EQ(d_->CopyRects(level_, nullptr, 0, img, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(img->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Rows are copied one at a time because the locked surface may have padding after each
        // row, while `out` has none.
        for (UINT y = 0; y < h_; ++y)
            std::memcpy(out.data() + size_t(y) * w_, static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch),
                        size_t(w_) * 4);
        img->UnlockRect();
        img->Release();
        return out;
    }
    GfxTexture* Texture() { return tex_; }

private:
    // Borrowed: no reference is taken, so the device must outlive this object.
    GfxDevice* d_;
    UINT w_, h_;
    GfxTexture* tex_ = nullptr;
    // Each non-null pointer holds one reference that the destructor gives back. `level_` is the
    // surface of tex_ that draws go into. `oldDepth_` stays null when no depth surface was handed
    // out, and Unbind then passes that null on.
    GfxSurface *level_ = nullptr, *oldColor_ = nullptr, *oldDepth_ = nullptr;
};

// ---- the stage cascade, as the device's formulas give it ------------------------------------
struct Rgba {
    // Doubles keep the model free of 8-bit rounding between stages and let a result lie outside 0
    // to 1 until Clamp01 cuts it.
    double c[4];  // r, g, b, a
};

// The array order differs from the word: bits 16 to 23 become c[0] and the top byte becomes c[3].
// A channel of 0x60 becomes 96 / 255 = 0.376.
Rgba FromArgb(uint32_t v) {
    return {{Channel(v, 16) / 255.0, Channel(v, 8) / 255.0, Channel(v, 0) / 255.0, Channel(v, 24) / 255.0}};
}

uint32_t ToArgb(const Rgba& v) {
    // Clamps first, then rounds to the nearest step with halves going up: 0.5 * 255 = 127.5
    // becomes 0x80. Without the clamp, a value above 1 would spill into the next channel of the
    // packed word.
    auto q = [](double x) { return uint32_t(std::lround(std::fmin(std::fmax(x, 0.0), 1.0) * 255.0)); };
    return (q(v.c[3]) << 24) | (q(v.c[0]) << 16) | (q(v.c[1]) << 8) | q(v.c[2]);
}

// The table rows fill this by position: colour operation and its two arguments, alpha operation
// and its two arguments, then the texture flag. The six DWORDs share one type, so swapping two
// fields here would still compile and silently change the meaning of the rows.
struct StageSetup {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool texture;  // the stage has the test texture bound (else none: it reads white)
};

// Sets stage `s` to `st`, with `tex` bound when the setup asks for it.
void ApplyStage(GfxDevice* d, DWORD s, const StageSetup& st, GfxTexture* tex) {
    // All seven settings are written whether or not they differ from the last setup, so nothing of
    // an earlier row stays in the stage. The coordinate index is left to the caller.
    d->SetTextureStageState(s, D3DTSS_COLOROP, st.colorOp);
    d->SetTextureStageState(s, D3DTSS_COLORARG1, st.colorArg1);
    d->SetTextureStageState(s, D3DTSS_COLORARG2, st.colorArg2);
    d->SetTextureStageState(s, D3DTSS_ALPHAOP, st.alphaOp);
    d->SetTextureStageState(s, D3DTSS_ALPHAARG1, st.alphaArg1);
    d->SetTextureStageState(s, D3DTSS_ALPHAARG2, st.alphaArg2);
    // A null here is part of the case: it takes away a texture left by an earlier row, so that the
    // stage really is unbound.
    d->SetTexture(s, st.texture ? tex : nullptr);
}

// The same three ARGB words go to the device, as texel, vertex colour and texture factor, and to
// Cascade, so both sides start from identical inputs.
struct Inputs {
    uint32_t texture, diffuse, factor;
};

// The low bits of `arg` choose the source and the higher bits modify it. `cur` is the result of
// the stage before, or the diffuse colour at stage 0. For a texture argument with the complement
// bit and a texture alpha of 0x60, alpha becomes 1 - 0.376 = 0.624.
Rgba ArgValue(DWORD arg, const Rgba& cur, const Rgba& tex, const Inputs& in) {
    Rgba v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = FromArgb(in.diffuse); break;
        case D3DTA_CURRENT: v = cur; break;
        case D3DTA_TEXTURE: v = tex; break;
        case D3DTA_TFACTOR: v = FromArgb(in.factor); break;
        default: v = cur; break;
    }
    // The list on the right is built from the old alpha before v is overwritten. When both
    // modifier bits are set, the four channels all end up as 1 - alpha.
    if (arg & D3DTA_ALPHAREPLICATE) v = {{v.c[3], v.c[3], v.c[3], v.c[3]}};
    if (arg & D3DTA_COMPLEMENT)
        for (double& x : v.c) x = 1.0 - x;
    return v;
}

// Works on a single channel and does not clamp; Cascade clamps the result. An operation not listed
// gives 0. DOTPRODUCT3 is not listed because it mixes channels, so Cascade handles it before
// coming here.
double OpChannel(DWORD op, double a1, double a2, const Rgba& cur, const Rgba& tex, const Inputs& in) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 * a2;
        case D3DTOP_MODULATE2X: return 2 * a1 * a2;
        case D3DTOP_ADD: return a1 + a2;
        case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5;
        case D3DTOP_BLENDDIFFUSEALPHA: { double f = FromArgb(in.diffuse).c[3]; return a1 * f + a2 * (1 - f); }
        case D3DTOP_BLENDTEXTUREALPHA: { double f = tex.c[3]; return a1 * f + a2 * (1 - f); }
        // The weight f belongs to argument 1 and 1 - f to argument 2. With the tests' factor alpha
        // 0x40, f is 64 / 255; red 0xE0 from the texture and 0xC0 from the diffuse colour give
        // 56.2 + 143.8 = 200, or 0xC8.
        case D3DTOP_BLENDFACTORALPHA: { double f = FromArgb(in.factor).c[3]; return a1 * f + a2 * (1 - f); }
        case D3DTOP_BLENDCURRENTALPHA: { double f = cur.c[3]; return a1 * f + a2 * (1 - f); }
        default: return 0;
    }
}

double Clamp01(double x) { return std::fmin(std::fmax(x, 0.0), 1.0); }

// Stage 0 starts from the diffuse colour; a disabled colour operation ends
// the cascade; a disabled alpha operation passes the current alpha on;
// DOTPRODUCT3 writes its result to all four channels.
uint32_t Cascade(const std::vector<StageSetup>& stages, const Inputs& in) {
    // Starting from the diffuse colour also settles the case where stage 0 is disabled: the loop
    // breaks at once and this value is returned.
    Rgba cur = FromArgb(in.diffuse);
    for (const StageSetup& s : stages) {
        // Later stages are skipped even if they are set up, and the alpha operation of this stage
        // is not applied either.
        if (s.colorOp == D3DTOP_DISABLE) break;
        // White includes an alpha of 1, so a blend by texture alpha on an unbound stage would give
        // argument 1 in full.
        const Rgba tex = s.texture ? FromArgb(in.texture) : Rgba{{1, 1, 1, 1}};
        // Colour and alpha arguments are all taken from the same `cur`, before this stage changes
        // anything, because the two operations of a stage run side by side.
        const Rgba c1 = ArgValue(s.colorArg1, cur, tex, in), c2 = ArgValue(s.colorArg2, cur, tex, in);
        const Rgba a1 = ArgValue(s.alphaArg1, cur, tex, in), a2 = ArgValue(s.alphaArg2, cur, tex, in);
        // The copy does two jobs: alpha carries over when the alpha operation is disabled, and
        // `cur` keeps its old alpha for operations that blend by it.
        Rgba next = cur;
        if (s.colorOp == D3DTOP_DOTPRODUCT3) {
            double dot = 0;
            for (int i = 0; i < 3; ++i) dot += (c1.c[i] - 0.5) * (c2.c[i] - 0.5);
            // Each channel is read as a signed value around 0.5, and the factor 4 scales two such
            // halves back to full range. For the tests' texture 0x60E09050 and diffuse 0xA0C07090
            // the sum is 0.0957 - 0.0039 - 0.0121 = 0.0797, so v = 0.319, or 0x51. The alpha
            // operation is ignored in this branch.
            const double v = Clamp01(4 * dot);
            next = {{v, v, v, v}};
        } else {
            // The clamp comes after every stage, so an excess does not carry over. Red in the
            // modulate 2x rows is 2 * 0.878 * 0.753 = 1.32 and enters the next stage as 1.
            for (int i = 0; i < 3; ++i) next.c[i] = Clamp01(OpChannel(s.colorOp, c1.c[i], c2.c[i], cur, tex, in));
            if (s.alphaOp != D3DTOP_DISABLE)
                next.c[3] = Clamp01(OpChannel(s.alphaOp, a1.c[3], a2.c[3], cur, tex, in));
        }
        cur = next;
    }
    return ToArgb(cur);
}

// The position in `stages` is the stage number. The test sets stages 0 to 2, so a row can hold at
// most three setups.
struct OpCase {
    std::string name;
    std::vector<StageSetup> stages;
};

// One-letter sources keep the table rows readable. NOT and REP are modifier bits, OR-ed onto a
// source as in T | NOT, and are not sources by themselves.
constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR, NOT = D3DTA_COMPLEMENT,
                REP = D3DTA_ALPHAREPLICATE;

std::vector<OpCase> OpCases() {
    // A disabled colour operation is what ends the cascade. In the last row this setup stands in
    // front of a stage that selects the texture factor, so the factor's colour in the result would
    // mean that the cascade ran on.
    const StageSetup off{D3DTOP_DISABLE, T, C, D3DTOP_DISABLE, T, C, false};
    return {
        {"stage 0 disabled: the diffuse colour", {off}},
        {"select arg 1: texture", {{D3DTOP_SELECTARG1, T, D, D3DTOP_SELECTARG1, T, D, true}}},
        {"select arg 2: diffuse", {{D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG2, T, D, true}}},
        {"modulate", {{D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D, true}}},
        {"modulate 2x", {{D3DTOP_MODULATE2X, T, D, D3DTOP_MODULATE2X, T, D, true}}},
        {"add", {{D3DTOP_ADD, T, D, D3DTOP_ADD, T, D, true}}},
        {"add signed, complement of the texture alpha", {{D3DTOP_ADDSIGNED, T, D, D3DTOP_ADDSIGNED, T | NOT, D, true}}},
        {"blend by diffuse alpha", {{D3DTOP_BLENDDIFFUSEALPHA, T, F, D3DTOP_BLENDDIFFUSEALPHA, T, F, true}}},
        {"blend by texture alpha", {{D3DTOP_BLENDTEXTUREALPHA, T, D, D3DTOP_BLENDTEXTUREALPHA, F, D, true}}},
        {"blend by factor alpha", {{D3DTOP_BLENDFACTORALPHA, T, D, D3DTOP_BLENDFACTORALPHA, T, D, true}}},
        // The current alpha (texture x diffuse) is neither input's own alpha.
        {"blend by current alpha",
         {{D3DTOP_SELECTARG1, D, T, D3DTOP_MODULATE, D, T, true},
          {D3DTOP_BLENDCURRENTALPHA, T, F, D3DTOP_SELECTARG1, F, C, true}}},
        {"dot product 3 goes to all four channels", {{D3DTOP_DOTPRODUCT3, T, D, D3DTOP_SELECTARG1, D, D, true}}},
        {"texture factor as an argument", {{D3DTOP_MODULATE, T, F, D3DTOP_SELECTARG1, F, D, true}}},
        {"complement and alpha replicate", {{D3DTOP_ADD, T | NOT, D | REP, D3DTOP_SELECTARG1, T | NOT, D, true}}},
        {"alpha disabled keeps the diffuse alpha", {{D3DTOP_MODULATE, T, D, D3DTOP_DISABLE, T, D, true}}},
        {"an unbound stage reads white", {{D3DTOP_MODULATE, T, D, D3DTOP_SELECTARG1, T, D, false}}},
        {"emboss: 2x colour, then signed add of the inverted alpha",
         {{D3DTOP_MODULATE2X, T, D, D3DTOP_SELECTARG1, T, D, true},
          {D3DTOP_SELECTARG1, C, D, D3DTOP_ADDSIGNED, T | NOT, C, true}}},
        {"cloud shadow: 2x current alpha by the texture's",
         {{D3DTOP_MODULATE, T, D, D3DTOP_SELECTARG1, D, T, true},
          {D3DTOP_SELECTARG1, C, D, D3DTOP_DISABLE, T, C, false},
          {D3DTOP_SELECTARG1, C, T, D3DTOP_MODULATE2X, T, C, true}}},
        {"a disabled stage ends the cascade",
         {{D3DTOP_MODULATE, T, D, D3DTOP_SELECTARG1, T, D, true},
          off,
          {D3DTOP_SELECTARG1, F, D, D3DTOP_SELECTARG1, F, D, true}}},
    };
}

class GfxStages : public DeviceFixture {};

// One device for the whole table, no reset between rows: every row sets
// stages 0 to 2 completely, so a state change that failed to reach the
// generated program would show as the previous row's colour.
TEST_F(GfxStages, EachOperationMatchesItsFormula) {
    CreateDevice(Params(true));
    // With lighting off, the diffuse input of stage 0 is the colour stored in the vertex.
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    // Channels chosen so that no two operations give the same colour.
    const Inputs in{0x60E09050u, 0xA0C07090u, 0x4050A020u};
    // With a single texel, coordinates and filtering cannot affect the sample, so a mismatch
    // points at the stage operations.
    GfxTexture* tex = MakeTexture(dev, 1, 1, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(tex, nullptr);
    FillArgb(tex, 0, {in.texture}, 1);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, in.factor);
    // The target has an alpha channel, so the alpha operation can be checked in the same read as
    // the colour.
    Target target(dev, 8, 8);
    target.Bind();
    for (const OpCase& row : OpCases()) {
        SCOPED_TRACE(row.name);
        // A row with one setup gets the disabled setup in stages 1 and 2. This also unbinds
        // textures that a three-stage row left there.
        for (DWORD s = 0; s < 3; ++s) {
            const StageSetup st = s < row.stages.size() ? row.stages[s]
                                                        : StageSetup{D3DTOP_DISABLE, T, C, D3DTOP_DISABLE, T, C, false};
            // By default stage n reads coordinate set n. The quad carries one set, so stages 1 and
            // 2 must be pointed at set 0 too.
            dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
            ApplyStage(dev, s, st, tex);
        }
        DWORD passes = 0;
        // Asks the device whether it accepts the combination of states just set. The pass count is
        // a required output and is not compared.
        EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
        // The clear value is zero in all channels, alpha included, so a draw that wrote nothing
        // would read back as 0.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        TexQuad(dev, 0, 0, 8, 8, 0, 0, 1, 1, in.diffuse);
        // For the "modulate" row: alpha 96 * 160 / 255 = 60, red 224 * 192 / 255 = 169, green 144
        // * 112 / 255 = 63, blue 80 * 144 / 255 = 45, so the expected word is 0x3CA93F2D.
        const uint32_t want = Cascade(row.stages, in);
        // Pixel (4, 4) lies well inside the quad, clear of its edges. The tolerance of 2 leaves
        // room for the device rounding where the model keeps doubles.
        EXPECT_TRUE(NearArgb(target.Texels()[4 * 8 + 4], want, 2));
    }
    // Takes the device's references to the texture away before the test gives up its own below.
    for (DWORD s = 0; s < 3; ++s) dev->SetTexture(s, nullptr);
    target.Unbind();
    tex->Release();
}

// Each stage state of the program key changed alone, between two draws of
// the same setup, changes the next draw (and changing it back restores it).
TEST_F(GfxStages, AStageStateChangedAloneReachesTheNextDraw) {
    CreateDevice(Params(true));
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    const Inputs in{0x60E09050u, 0xA0C07090u, 0x4050A020u};
    GfxTexture* tex = MakeTexture(dev, 1, 1, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(tex, nullptr);
    FillArgb(tex, 0, {in.texture}, 1);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, in.factor);
    Target target(dev, 8, 8);
    target.Bind();
    // Both operations multiply texture and diffuse, so a change to either argument, either
    // operation or the texture shows in the result.
    const StageSetup base{D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D, true};
    auto apply = [&](const StageSetup& s) { ApplyStage(dev, 0, s, tex); };
    // Reads the current state of the device and sets none, so `apply` decides what it shows.
    // Stages 1 and 2 keep their disabled defaults from the new device.
    auto draw = [&]() {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        TexQuad(dev, 0, 0, 8, 8, 0, 0, 1, 1, in.diffuse);
        return target.Texels()[4 * 8 + 4];
    };
    std::vector<std::pair<const char*, StageSetup>> changes;
    // Copies `base` and lets `edit` alter the copy, so each entry differs from the base in one
    // field and `base` itself stays as it is.
    auto change = [&](const char* name, auto edit) {
        StageSetup s = base;
        edit(s);
        changes.push_back({name, s});
    };
    change("colour op", [](StageSetup& s) { s.colorOp = D3DTOP_ADD; });
    change("colour arg 1", [](StageSetup& s) { s.colorArg1 = F; });
    change("colour arg 2", [](StageSetup& s) { s.colorArg2 = F; });
    change("alpha op", [](StageSetup& s) { s.alphaOp = D3DTOP_ADD; });
    change("alpha arg 1", [](StageSetup& s) { s.alphaArg1 = F; });
    change("alpha arg 2", [](StageSetup& s) { s.alphaArg2 = F; });
    change("texture unset", [](StageSetup& s) { s.texture = false; });
    apply(base);
    const uint32_t baseColor = draw();
    // The base colour is checked against the model first, because the later comparisons use the
    // colour the device gave and not the computed one.
    EXPECT_TRUE(NearArgb(baseColor, Cascade({base}, in), 2));
    for (const auto& [name, setup] : changes) {
        SCOPED_TRACE(name);
        apply(setup);
        const uint32_t want = Cascade({setup}, in);
        // Guards the test itself: if the expected colour lay within the tolerance of the base, a
        // device that ignored the change would pass. For the alpha operation, adding gives 96 +
        // 160 = 256, clamped to 0xFF, against 0x3C for the product.
        ASSERT_FALSE(NearArgb(want, baseColor, 2)) << "the change must show";
        EXPECT_TRUE(NearArgb(draw(), want, 2));
        // Going back to the base after each entry keeps the changes from piling up, so the next
        // entry again differs in one state.
        apply(base);
        EXPECT_TRUE(NearArgb(draw(), baseColor, 2));
    }
    dev->SetTexture(0, nullptr);
    target.Unbind();
    tex->Release();
}

// ---- texture formats ------------------------------------------------------------------------
struct FormatCase {
    const char* name;
    D3DFORMAT format;
    UINT width, height;
    std::vector<uint8_t> bytes;      // level 0, rows (or rows of blocks) packed
    std::vector<uint32_t> expected;  // ARGB texels, top row first
    // Allowed difference in 8-bit steps: 0 for formats that already store eight bits per channel,
    // 1 where fewer bits are widened or a palette colour is interpolated.
    int tol;
};

// Low byte first, as the texture memory expects: 0xF800 is stored as 00 F8.
std::vector<uint8_t> Words16(std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> b;
    for (uint16_t v : w) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    return b;
}
// Low byte first, so an ARGB word lies in memory as blue, green, red, alpha: 0x80123456 is stored
// as 56 34 12 80.
std::vector<uint8_t> Words32(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> b;
    for (uint32_t v : w) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return b;
}

// A DXT colour block: c0, c1 and 2-bit indices, texel i at bits 2i.
std::vector<uint8_t> ColorBlock(uint16_t c0, uint16_t c1, const int idx[16]) {
    uint32_t bits = 0;
    // Indices 0, 1, 2, 3 in the first row give 0 + 4 + 32 + 192 = 0xE4 in the lowest byte. An
    // index must stay within 0 to 3, or it would run into its neighbour's bits.
    for (int i = 0; i < 16; ++i) bits |= uint32_t(idx[i]) << (2 * i);
    // The two colours keep the order given and are not sorted, because in DXT1 their order selects
    // the four-colour or the three-colour palette.
    std::vector<uint8_t> b = Words16({c0, c1});
    std::vector<uint8_t> w = Words32({bits});
    b.insert(b.end(), w.begin(), w.end());
    return b;
}

// Two 4x4 blocks side by side make an 8x4 image; block texel i is (i % 4, i / 4).
std::vector<uint32_t> TwoBlocks(const uint32_t left[16], const uint32_t right[16]) {
    std::vector<uint32_t> out(32);
    // Block texel 5 is row 1, column 1: it goes to index 9 for the left block and 13 for the right
    // one.
    for (int i = 0; i < 16; ++i) {
        out[size_t((i / 4) * 8 + i % 4)] = left[i];
        out[size_t((i / 4) * 8 + 4 + i % 4)] = right[i];
    }
    return out;
}

std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;
    cases.push_back({"A8R8G8B8", D3DFMT_A8R8G8B8, 4, 1, Words32({0x80123456u, 0xFFFF0000u, 0x00FFFFFFu, 0x40C08020u}),
                     {0x80123456u, 0xFFFF0000u, 0x00FFFFFFu, 0x40C08020u}, 0});
    // The unused top byte is given the values 0x00, 0x7F and 0xFF, and alpha must read 0xFF each
    // time.
    cases.push_back({"X8R8G8B8 reads opaque", D3DFMT_X8R8G8B8, 4, 1,
                     Words32({0x00123456u, 0x7FFF0000u, 0x0000FF00u, 0xFF0000FFu}),
                     {0xFF123456u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, 0});
    // The last texel tests the widening: 0x7BEF holds red 15, green 31 and blue 15. Red and blue
    // give 15 * 255 / 31 = 123 = 0x7B, while green has six bits and gives 31 * 255 / 63 = 125 =
    // 0x7D.
    cases.push_back({"R5G6B5", D3DFMT_R5G6B5, 4, 1, Words16({0xF800, 0x07E0, 0x001F, 0x7BEF}),
                     {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF7B7D7Bu}, 1});
    cases.push_back({"X1R5G5B5 reads opaque", D3DFMT_X1R5G5B5, 4, 1, Words16({0x7C00, 0x03E0, 0x001F, 0x3DEF}),
                     {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF7B7B7Bu}, 1});
    // The top bit is the whole alpha: 0xFC00 reads opaque red, while 0x03E0 reads green with alpha
    // 0 and keeps its colour.
    cases.push_back({"A1R5G5B5", D3DFMT_A1R5G5B5, 4, 1, Words16({0xFC00, 0x03E0, 0x801F, 0x3DEF}),
                     {0xFFFF0000u, 0x0000FF00u, 0xFF0000FFu, 0x007B7B7Bu}, 1});
    // Four bits widen by a factor of 17, so 0x8421 becomes alpha 0x88, red 0x44, green 0x22 and
    // blue 0x11.
    cases.push_back({"A4R4G4B4", D3DFMT_A4R4G4B4, 4, 1, Words16({0xF800, 0x70F0, 0x0F0F, 0x8421}),
                     {0xFF880000u, 0x7700FF00u, 0x00FF00FFu, 0x88442211u}, 1});

    // DXT1: a four-colour block (c0 > c1) and a three-colour block with
    // transparent black (c0 <= c1).
    {
        const int idx[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        std::vector<uint8_t> bytes = ColorBlock(0xF800, 0x001F, idx);
        std::vector<uint8_t> second = ColorBlock(0x001F, 0xF800, idx);
        bytes.insert(bytes.end(), second.begin(), second.end());
        // Red is the larger number, so this block has four colours. Entry 2 is two thirds red and
        // one third blue, 170 and 85 or 0xAA and 0x55; entry 3 is the reverse.
        const uint32_t four[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
        // With the colours swapped, entry 2 is the midpoint, 127.5 rounded to 0x80 in red and
        // blue, and entry 3 has zero alpha as well as zero colour.
        const uint32_t three[4] = {0xFF0000FFu, 0xFFFF0000u, 0xFF800080u, 0x00000000u};
        uint32_t l[16], r[16];
        for (int i = 0; i < 16; ++i) l[i] = four[idx[i]], r[i] = three[idx[i]];
        cases.push_back({"DXT1", D3DFMT_DXT1, 8, 4, bytes, TwoBlocks(l, r), 1});
    }
    // DXT3: explicit 4-bit alpha, texel i has alpha i.
    {
        const int idx[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
        std::vector<uint8_t> bytes;
        // Each byte holds two texels, the even one in the low four bits. For i = 1 these are
        // texels 2 and 3, giving 0x32.
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t((2 * i) | ((2 * i + 1) << 4)));
        std::vector<uint8_t> color = ColorBlock(0x07E0, 0x001F, idx);
        bytes.insert(bytes.end(), color.begin(), color.end());
        // The block is copied first because a vector must not insert a range of itself: growing
        // could move the storage under the source iterators.
        std::vector<uint8_t> block = bytes;
        bytes.insert(bytes.end(), block.begin(), block.end());
        const uint32_t pal[4] = {0x00FF00u, 0x0000FFu, 0x00AA55u, 0x0055AAu};
        uint32_t l[16];
        // The alpha comes from the explicit half of the block, so the palette entries leave the
        // top byte empty. Multiplying by 17 takes 4-bit alpha 15 to 255.
        for (int i = 0; i < 16; ++i) l[i] = (uint32_t(i * 17) << 24) | pal[idx[i]];
        cases.push_back({"DXT3", D3DFMT_DXT3, 8, 4, bytes, TwoBlocks(l, l), 1});
    }
    // DXT5: an eight-alpha block (a0 > a1) and a six-alpha block with the
    // fixed 0 and 255 (a0 <= a1).
    {
        auto alphaBlock = [](uint8_t a0, uint8_t a1, const int idx[16]) {
            // The sixteen 3-bit indices need 48 bits, and the last one is shifted by 45, so a
            // 32-bit word would lose it. The low six bytes follow the two end values, which makes
            // a block of eight bytes.
            uint64_t bits = 0;
            for (int i = 0; i < 16; ++i) bits |= uint64_t(idx[i]) << (3 * i);
            std::vector<uint8_t> b = {a0, a1};
            for (int i = 0; i < 6; ++i) b.push_back(uint8_t(bits >> (8 * i)));
            return b;
        };
        const int aidx[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
        // All indices zero select the first colour, so every texel is pure red and any difference
        // comes from alpha.
        const int cidx[16] = {};
        std::vector<uint8_t> bytes = alphaBlock(255, 0, aidx);
        std::vector<uint8_t> color = ColorBlock(0xF800, 0x001F, cidx);
        bytes.insert(bytes.end(), color.begin(), color.end());
        std::vector<uint8_t> six = alphaBlock(0x20, 0xA0, aidx);
        bytes.insert(bytes.end(), six.begin(), six.end());
        bytes.insert(bytes.end(), color.begin(), color.end());
        uint32_t pal8[8] = {255, 0}, pal6[8] = {0x20, 0xA0};
        // Fills entries 2 to 7 between 255 and 0. The share of the second end value is left out
        // because it is 0 here. Entry 2 is 6 * 255 / 7 = 218.6, rounded to 219.
        for (int i = 1; i < 7; ++i) pal8[i + 1] = uint32_t(std::lround(((7 - i) * 255.0) / 7));
        // Fills entries 2 to 5 in fifths; entry 2 is (4 * 32 + 160) / 5 = 57.6, rounded to 58.
        // Entries 6 and 7 are the fixed values set below.
        for (int i = 1; i < 5; ++i) pal6[i + 1] = uint32_t(std::lround(((5 - i) * 0x20 + i * 0xA0) / 5.0));
        pal6[6] = 0;
        pal6[7] = 255;
        uint32_t l[16], r[16];
        for (int i = 0; i < 16; ++i) l[i] = (pal8[aidx[i]] << 24) | 0xFF0000u, r[i] = (pal6[aidx[i]] << 24) | 0xFF0000u;
        cases.push_back({"DXT5", D3DFMT_DXT5, 8, 4, bytes, TwoBlocks(l, r), 1});
    }
    return cases;
}

// Each format's texels drawn texel-exact into an A8R8G8B8 target and read back.
TEST_F(GfxStages, EachTextureFormatDecodesToItsColours) {
    CreateDevice(Params(true));
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    Target target(dev, 8, 4);
    target.Bind();
    SelectTexture(dev);
    for (const FormatCase& fc : FormatCases()) {
        SCOPED_TRACE(fc.name);
        GfxTexture* t = MakeTexture(dev, fc.width, fc.height, 1, fc.format);
        ASSERT_NE(t, nullptr);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // The DXT codes are four-character codes and so far larger than the plain formats in this
        // table, which makes one comparison enough. Compressed data is stored by rows of blocks: a
        // height of 4 is one row, with 16 bytes for the DXT1 image and 32 for DXT3 and DXT5.
        const UINT rows = (fc.format >= D3DFMT_DXT1) ? (fc.height + 3) / 4 : fc.height;
        const size_t rowBytes = fc.bytes.size() / rows;
        // Checked before the copy, because a pitch smaller than the packed row would make rows
        // overwrite each other.
        ASSERT_GE(size_t(lr.Pitch), rowBytes);
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + r * size_t(lr.Pitch), fc.bytes.data() + r * rowBytes,
                        rowBytes);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        dev->SetTexture(0, t);
        // The clear colour is none of the expected texels, so a texel the quad missed cannot pass
        // as a right one.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0), D3D_OK);
        // The quad is as large as the image, one pixel per texel, so each pixel samples a texel
        // centre. The 4x1 images cover only part of the 8x4 target.
        TexQuad(dev, 0, 0, float(fc.width), float(fc.height), 0, 0, 1, 1);
        dev->SetTexture(0, nullptr);
        t->Release();
        const std::vector<uint32_t> got = target.Texels();
        // The two arrays have different strides: the target is always 8 wide, while the expected
        // texels are packed at the image's own width.
        for (UINT y = 0; y < fc.height; ++y)
            for (UINT x = 0; x < fc.width; ++x)
                EXPECT_TRUE(NearArgb(got[y * 8 + x], fc.expected[y * fc.width + x], fc.tol))
                    << "texel (" << x << ", " << y << ")";
    }
    target.Unbind();
}

// ---- scenes on the back buffer ----------------------------------------------------------------
struct Row {
    std::string name;
    uint32_t clear;
    // Runs long after the builder has returned, so the closures below capture by value. Textures
    // are made and released inside it, since a builder has no device.
    std::function<void(GfxDevice*)> draw;
    std::vector<Probe> probes;
};

// 2x2 texture: red, green / blue, white.
GfxTexture* Quadrants(GfxDevice* d) {
    // The null check keeps a failed creation from being filled. The caller owns the texture that
    // comes back.
    GfxTexture* t = MakeTexture(d, 2, 2, 1, D3DFMT_A8R8G8B8);
    if (t) FillArgb(t, 0, {kRed, kGreen, kBlue, kWhite}, 2);
    return t;
}

// A 16x16 quad at (8, 8) mapping u and v over [0, 2] on the quadrant texture:
// 4-pixel cells, the third cell is where wrap and clamp differ.
Row AddressRow(DWORD u, DWORD v) {
    // Maps a cell along one axis to a texel. Over [0, 2] wrapping gives 0, 1, 0, 1 and clamping
    // gives 0, 1, 1, 1, so the modes part at cell 2 alone.
    auto texel = [](DWORD mode, int cell) { return cell == 2 ? (mode == D3DTADDRESS_WRAP ? 0 : 1) : cell & 1; };
    const uint32_t colors[4] = {kRed, kGreen, kBlue, kWhite};
    std::vector<Probe> probes;
    // Each probe sits two pixels into its cell. For cell (2, 0), pixel (18, 10), wrap in u expects
    // texel 0, red, and clamp expects texel 1, green.
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx)
            probes.push_back({8 + 4 * cx + 2, 8 + 4 * cy + 2, colors[texel(v, cy) * 2 + texel(u, cx)], 0});
    return {std::string("address u ") + (u == D3DTADDRESS_WRAP ? "wrap" : "clamp") + ", v " +
                (v == D3DTADDRESS_WRAP ? "wrap" : "clamp"),
            kBlack,
            [u, v](GfxDevice* d) {
                GfxTexture* t = Quadrants(d);
                d->SetTexture(0, t);
                SelectTexture(d);
                d->SetTextureStageState(0, D3DTSS_ADDRESSU, u);
                d->SetTextureStageState(0, D3DTSS_ADDRESSV, v);
                // Two repeats over 16 pixels make 8 pixels per repeat and 4 per texel.
                TexQuad(d, 8, 8, 24, 24, 0, 0, 2, 2);
                d->SetTexture(0, nullptr);
                t->Release();
            },
            probes};
}

// A red | green texture magnified 8 times (square footprint); with linear
// filtering pixel i mixes in green by clamp((i + 0.5) / 16 * 2 - 0.5, 0, 1).
// Anisotropic filtering of an isotropic footprint is linear filtering.
Row FilterRow(const char* name, DWORD filter) {
    std::vector<Probe> probes;
    // Pixels 7 and 8 tell the filters apart: linear filtering gives green shares of 0.4375 and
    // 0.5625, point sampling 0 and 1. Pixels 2 and 13 lie beyond the texel centres, where the
    // clamped formula gives 0 and 1 for both.
    for (int i : {2, 7, 8, 13}) {
        const double g = filter == D3DTEXF_POINT ? (i >= 8 ? 1.0 : 0.0)
                                                 : std::fmin(std::fmax((i + 0.5) / 16.0 * 2 - 0.5, 0.0), 1.0);
        probes.push_back({8 + i, 16, Rgb(1 - g, g, 0), 2});
    }
    return {name, kBlack,
            [filter](GfxDevice* d) {
                GfxTexture* t = MakeTexture(d, 2, 2, 1, D3DFMT_A8R8G8B8);
                // Both rows are the same, so the filtering in v has nothing to mix and the result
                // depends on u alone.
                FillArgb(t, 0, {kRed, kGreen, kRed, kGreen}, 2);
                d->SetTexture(0, t);
                SelectTexture(d);
                // With wrapping, linear filtering would bring in the texel from the opposite edge:
                // pixel 2 would be almost a fifth green instead of pure red.
                d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
                d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
                d->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
                d->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
                d->SetTextureStageState(0, D3DTSS_MAXANISOTROPY, 4);
                TexQuad(d, 8, 8, 24, 24, 0, 0, 1, 1);
                d->SetTexture(0, nullptr);
                t->Release();
            },
            probes};
}

// An 8x8 texture with four levels coloured red, green, blue, white, drawn
// at 8x8 pixels (level of detail 0) or 4x4 (level of detail 1).
Row MipRow(const char* name, DWORD mipFilter, float bias, DWORD maxLevel, bool minified, uint32_t want, int tol = 0) {
    // `want` follows from the level of detail: the base two logarithm of texels per pixel, plus
    // the bias, limited by `maxLevel`. Each level has one colour, so the colour at the probe names
    // the level that was sampled.
    return {name, kBlack,
            [=](GfxDevice* d) {
                GfxTexture* t = MakeTexture(d, 8, 8, 4, D3DFMT_A8R8G8B8);
                ASSERT_EQ(t->GetLevelCount(), 4u);
                const uint32_t colors[4] = {kRed, kGreen, kBlue, kWhite};
                // Level l is 8 >> l texels wide, so the sizes are 8, 4, 2 and 1, and that width is
                // also the row length FillArgb needs.
                for (UINT l = 0; l < 4; ++l) {
                    const UINT n = 8u >> l;
                    FillArgb(t, l, std::vector<uint32_t>(size_t(n) * n, colors[l]), n);
                }
                d->SetTexture(0, t);
                SelectTexture(d);
                // Linear filtering inside a level cannot show, since a level is one colour
                // throughout; just the choice or mix of levels is visible.
                d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
                d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
                d->SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
                // The state takes a DWORD, so the bias goes in as the bit pattern of the float. A
                // plain conversion would turn -0.5 into 0.
                d->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, GfxFloatBits(bias));
                // Names the most detailed level that may be used: 2 shuts out levels 0 and 1, so
                // even a one-to-one draw shows blue.
                d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, maxLevel);
                // Eight texels over 8 pixels give level 0, and over 4 pixels, two texels per
                // pixel, level 1. With a bias of -0.5 the second case lands at 0.5, an equal mix
                // of red and green. The probe at (10, 10) is inside both sizes.
                TexQuad(d, 8, 8, minified ? 12.0f : 16.0f, minified ? 12.0f : 16.0f, 0, 0, 1, 1);
                d->SetTexture(0, nullptr);
                t->Release();
            },
            {{10, 10, want, tol}}};
}

struct CameraVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    uint32_t color;
};

// World and view are identity, so vertex positions are camera-space positions with z pointing into
// the picture. Across the 64-pixel width a point lands at 32 + 32 * x / z.
void Camera(GfxDevice* d) {
    D3DMATRIX id = Identity(), proj = Perspective(1.0f, 1000.0f);
    d->SetTransform(D3DTS_WORLD, &id);
    d->SetTransform(D3DTS_VIEW, &id);
    d->SetTransform(D3DTS_PROJECTION, &proj);
}

// Texture coordinates from the camera-space position; the quadrant texture,
// clamped, decides the colour at each probe.
Row TexgenRow(const char* name, const D3DMATRIX& tm, DWORD flags, std::vector<CameraVertex> strip,
              std::vector<Probe> probes) {
    return {name, kBlack,
            [=](GfxDevice* d) {
                GfxTexture* t = Quadrants(d);
                Camera(d);
                d->SetTransform(D3DTS_TEXTURE0, &tm);
                // The vertices carry no coordinates of their own: the stage takes the camera-space
                // position (x, y, z, 1) and multiplies it by `tm`. `flags` says how many results
                // are used and whether they are divided.
                d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
                d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
                // The planes reach far beyond the texture, so the coordinates leave 0 to 1.
                // Clamping stretches the four texels outwards into four plain regions that meet at
                // u = v = 0.5.
                d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
                d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
                d->SetTexture(0, t);
                SelectTexture(d);
                d->SetVertexShader(kColorFvf);
                // A strip of n vertices makes n - 2 triangles, so `strip` must hold at least
                // three; with fewer the unsigned count would wrap round.
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data(),
                                             sizeof(CameraVertex)),
                          D3D_OK);
                d->SetTexture(0, nullptr);
                t->Release();
            },
            probes};
}

Row CameraSpaceCount2Row() {
    // u = (x - 10) / 100 + 0.5, v = -y / 100 + 0.5: the u edge lies at x = 10,
    // which the camera sees at x / z = 0.2 on the plane z = 50 (pixel 38.4).
    D3DMATRIX tm{};
    // Row vectors are used, so row 3 is the offset; 0.4 is 0.5 - 10 / 100. The probes sit on both
    // sides of the edge: pixel 36 is x = 6.25 with u = 0.4625, and pixel 41 is x = 14.1 with u =
    // 0.54.
    tm.m[0][0] = 0.01f;
    tm.m[1][1] = -0.01f;
    tm.m[3][0] = 0.4f;
    tm.m[3][1] = 0.5f;
    // At z = 50 this reaches x / z = 2 on both sides, well past the edge of the view at 1, so the
    // plane fills the width.
    const float h = 100.0f, z = 50.0f;
    return TexgenRow("camera-space position, count 2", tm, D3DTTFF_COUNT2,
                     {{-h, h, z, kWhite}, {h, h, z, kWhite}, {-h, -h, z, kWhite}, {h, -h, z, kWhite}},
                     {{36, 20, kRed, 0}, {41, 20, kGreen, 0}, {36, 28, kBlue, 0}, {41, 28, kWhite, 0}});
}

Row ProjectedTiltedPlaneRow() {
    // (x, y, z, 1) -> (x/2 + z/2, -y/2 + z/2, z), divided per pixel by z: the
    // screen position, whatever the depth. The plane runs from z = 20 on the
    // left to z = 200 on the right, so a per-vertex divide would move the
    // edges away from the screen's centre lines.
    D3DMATRIX tm{};
    tm.m[0][0] = 0.5f;
    tm.m[2][0] = 0.5f;
    tm.m[1][1] = -0.5f;
    tm.m[2][1] = 0.5f;
    // Puts z into the third result, which is the divisor for the projected lookup.
    tm.m[2][2] = 1.0f;
    // At pixel 28, x / z is -0.125 and u = 0.4375; at pixel 36 it is 0.125 and u = 0.5625. The
    // edge therefore stays at pixel 32 although z changes tenfold along the plane.
    return TexgenRow("projected texture on a tilted plane", tm, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
                     {{-40, 40, 20, kWhite}, {400, 400, 200, kWhite}, {-40, -40, 20, kWhite},
                      {400, -400, 200, kWhite}},
                     {{28, 20, kRed, 0}, {36, 20, kGreen, 0}, {28, 28, kBlue, 0}, {36, 28, kWhite, 0}});
}

struct Tex2Vertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2
    float x, y, z, rhw;
    uint32_t color;
    float u0, v0, u1, v1;
};

Row CoordinateSetRow() {
    return {"stage reads coordinate set 1", kBlack,
            [](GfxDevice* d) {
                GfxTexture* t = Quadrants(d);
                d->SetTexture(0, t);
                SelectTexture(d);
                // Reading set 0 by mistake would show red. The four corners share the same
                // coordinates, so interpolation plays no part in the outcome.
                d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
                // Set 0 points at the red texel, set 1 at the white one.
                Tex2Vertex v[4] = {{8, 8, 0.5f, 1, kWhite, 0.25f, 0.25f, 0.75f, 0.75f},
                                   {24, 8, 0.5f, 1, kWhite, 0.25f, 0.25f, 0.75f, 0.75f},
                                   {8, 24, 0.5f, 1, kWhite, 0.25f, 0.25f, 0.75f, 0.75f},
                                   {24, 24, 0.5f, 1, kWhite, 0.25f, 0.25f, 0.75f, 0.75f}};
                d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Tex2Vertex)), D3D_OK);
                d->SetTexture(0, nullptr);
                t->Release();
            },
            {{16, 16, kWhite, 0}}};
}

// Draw into a texture with its own depth surface, then draw the texture: the
// target's top-left is the picture's top-left on both drawing paths, and its
// depth surface tests.
Row RenderTargetRoundTripRow() {
    const uint32_t kYellow = 0xFFFFFF00u;
    return {"render-target round trip", kBlack,
            [=](GfxDevice* d) {
                // Made inside the closure, so the surfaces it saves are those bound when the row
                // runs.
                Target target(d, 16, 16);
                GfxSurface* depth = nullptr;
                ASSERT_EQ(d->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
                target.Bind(depth);
                // Comes after Bind, so it clears the texture and its own depth surface. Blue
                // should not survive: the three quads together cover the whole target, so blue in
                // a probe means that a draw went missing.
                ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0), D3D_OK);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                // Pre-transformed: red over the top-left quarter, depth 0.5.
                RhwVertex r[4] = {{0, 0, 0.5f, 1, kRed}, {8, 0, 0.5f, 1, kRed}, {0, 8, 0.5f, 1, kRed},
                                  {8, 8, 0.5f, 1, kRed}};
                d->SetVertexShader(kRhwFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, r, sizeof(RhwVertex)), D3D_OK);
                // Transformed (y up): green over the bottom-right quarter, depth 0.7.
                D3DMATRIX id = Identity();
                // With identity transforms the positions are already clip-space values: x from 0
                // to 1 and y from 0 to -1 cover pixels 8 to 15 of the 16x16 target in both
                // directions.
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &id);
                CameraVertex g[4] = {{0, 0, 0.7f, kGreen}, {1, 0, 0.7f, kGreen}, {0, -1, 0.7f, kGreen},
                                     {1, -1, 0.7f, kGreen}};
                d->SetVertexShader(kColorFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g, sizeof(CameraVertex)), D3D_OK);
                // Yellow at depth 0.9 everywhere: only where the clear left 1.0.
                CameraVertex y[4] = {{-1, 1, 0.9f, kYellow}, {1, 1, 0.9f, kYellow}, {-1, -1, 0.9f, kYellow},
                                     {1, -1, 0.9f, kYellow}};
                // Its depth of 0.9 lies behind red at 0.5 and green at 0.7 but in front of the
                // cleared 1.0. A target without a working depth test would come out yellow all
                // over.
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, y, sizeof(CameraVertex)), D3D_OK);
                // Read back directly: row 0 is the top.
                const std::vector<uint32_t> texels = target.Texels();
                EXPECT_TRUE(NearArgb(texels[2 * 16 + 2], kRed, 0));
                EXPECT_TRUE(NearArgb(texels[2 * 16 + 13], kYellow, 0));
                EXPECT_TRUE(NearArgb(texels[13 * 16 + 13], kGreen, 0));
                // The texture must stop being the render target before it is sampled, and the
                // depth surface leaves the device before its last reference goes.
                target.Unbind();
                depth->Release();
                // Draw the texture at (8, 8) on the back buffer, texel for pixel.
                d->SetTexture(0, target.Texture());
                SelectTexture(d);
                TexQuad(d, 8, 8, 24, 24, 0, 0, 1, 1);
                d->SetTexture(0, nullptr);
                // The screenshot path: a read-only lock of the render target.
                GfxSurface* bb = nullptr;
                // The call hands out a new reference, which is given back after the lock. Pixel
                // (10, 10) shows texel (2, 2) of the texture, so it has to be red.
                ASSERT_EQ(d->GetRenderTarget(&bb), D3D_OK);
                D3DLOCKED_RECT lr;
                ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
                uint32_t px;
                std::memcpy(&px, static_cast<uint8_t*>(lr.pBits) + 10 * size_t(lr.Pitch) + 10 * 4, 4);
                EXPECT_TRUE(Near(px, kRed, 0));
                bb->UnlockRect();
                bb->Release();
            },
            {{10, 10, kRed, 0}, {21, 10, kYellow, 0}, {10, 21, kYellow, 0}, {21, 21, kGreen, 0}, {4, 4, kBlack, 0}}};
}

// ---- stencil shadows: the depth-fail count of closed volumes ----------------------------------
struct Box {
    float x0, y0, z0, x1, y1, z1;
};

// Twelve triangles, each wound clockwise as seen from outside (front faces).
std::vector<D3DVECTOR> BoxTriangles(const Box& b) {
    const D3DVECTOR c{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, (b.z0 + b.z1) / 2};
    // The bits of a corner number pick the sides: bit 0 for x, bit 1 for y and bit 2 for z. Corner
    // 5 is (x1, y0, z1).
    auto P = [&](int i) { return D3DVECTOR{i & 1 ? b.x1 : b.x0, i & 2 ? b.y1 : b.y0, i & 4 ? b.z1 : b.z0}; };
    // Each face lists its corners around the edge, so the two halves of the fan, corners 0, 1, 2
    // and 0, 2, 3 of the list, cover it without overlap. The listed direction does not matter,
    // since the winding is corrected below.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}};
    std::vector<D3DVECTOR> tris;
    for (const auto& f : faces)
        for (int half = 0; half < 2; ++half) {
            D3DVECTOR a = P(f[0]), bb = P(f[1 + half]), cc = P(f[2 + half]);
            const float ux = bb.x - a.x, uy = bb.y - a.y, uz = bb.z - a.z;
            const float vx = cc.x - a.x, vy = cc.y - a.y, vz = cc.z - a.z;
            // The cross product is compared with the direction from the box centre to the face. A
            // negative result means it points inwards, and swapping two corners turns it round. A
            // box without thickness would give 0 and leave the winding undecided.
            const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            // This device's front faces have (b - a) x (c - a) pointing outwards.
            if (nx * (a.x - c.x) + ny * (a.y - c.y) + nz * (a.z - c.z) < 0) std::swap(bb, cc);
            tris.insert(tris.end(), {a, bb, cc});
        }
    return tris;
}

// A grey wall at z = 50, then the shadow passes as the engine runs them:
// volumes counted on depth failure (front faces increment, back faces
// decrement, wrapping), then the darkening quad where 1 <= stencil.
Row ShadowRow(const char* name, std::vector<Box> boxes, std::vector<std::pair<int, int>> shadowed,
              std::vector<std::pair<int, int>> lit) {
    const uint32_t wall = 0xFFC0C0C0u, shadow = 0x6F000000u;
    const double a = 0x6F / 255.0;
    // Ordinary alpha blending of black over the wall: 192 * (1 - 111 / 255) = 108.4. Shadowed
    // probes allow one step for rounding, while lit ones must keep the wall's exact colour.
    const uint32_t dark = Rgb(0xC0 / 255.0 * (1 - a), 0xC0 / 255.0 * (1 - a), 0xC0 / 255.0 * (1 - a));
    std::vector<Probe> probes;
    for (auto [x, y] : shadowed) probes.push_back({x, y, dark, 1});
    for (auto [x, y] : lit) probes.push_back({x, y, wall, 0});
    return {name, kBlack,
            [=](GfxDevice* d) {
                Camera(d);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                const float h = 200.0f;
                CameraVertex w[4] = {{-h, h, 50, wall}, {h, h, 50, wall}, {-h, -h, 50, wall}, {h, -h, 50, wall}};
                d->SetVertexShader(kColorFvf);
                // Drawn before depth writes are switched off, because the volumes are tested
                // against the depth this wall leaves.
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, w, sizeof(CameraVertex)), D3D_OK);

                // The volumes must not write depth, or one face could change the test of the next
                // and the count would depend on drawing order.
                d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
                d->SetRenderState(D3DRS_STENCILENABLE, 1);
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                // Zero times the source plus one times the target leaves the picture as it is, so
                // the volumes change nothing but the stencil.
                d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
                d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
                // The stencil test lets every pixel through, so the depth test alone decides
                // whether a face is counted.
                d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                d->SetRenderState(D3DRS_STENCILREF, 255);
                d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
                d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
                d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
                d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
                d->SetVertexShader(D3DFVF_XYZ);
                for (const Box& b : boxes) {
                    const std::vector<D3DVECTOR> tris = BoxTriangles(b);
                    // Culling leaves the front faces, and those behind the wall add one. The
                    // second pass draws the same triangles with the opposite culling and takes one
                    // off for hidden back faces.
                    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
                    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
                    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, tris.data(), sizeof(D3DVECTOR)), D3D_OK);
                    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
                    // For a box cut by the wall just the back face is hidden, so the count goes
                    // from 0 to 255 by wrapping; a saturating decrement would stay at 0 and lose
                    // the shadow. A box in front adds nothing, and one behind gives +1 - 1 = 0.
                    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
                    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, tris.data(), sizeof(D3DVECTOR)), D3D_OK);
                }
                d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
                d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

                // The darkening quad: no texture on stage 0, so texture x diffuse
                // is the quad's own colour.
                d->SetRenderState(D3DRS_ZENABLE, 0);
                d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                // The test reads reference <= stencil, so 1 <= 255 darkens the pixel and 1 <= 0
                // leaves it lit. Any count other than zero is in shadow.
                d->SetRenderState(D3DRS_STENCILREF, 1);
                d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
                d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
                d->SetTexture(0, nullptr);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                const float W = float(DeviceFixture::kWidth), H = float(DeviceFixture::kHeight);
                // The order is bottom left, top left, bottom right, top right. This is clockwise
                // on screen, as the restored culling mode requires.
                RhwVertex q[4] = {{0, H, 0, 1, shadow}, {0, 0, 0, 1, shadow}, {W, H, 0, 1, shadow},
                                  {W, 0, 0, 1, shadow}};
                d->SetVertexShader(kRhwFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(RhwVertex)), D3D_OK);
            },
            probes};
}

// Two weights in the vertex, so three world matrices; one weight, two.
struct Blend1Vertex {  // D3DFVF_XYZB1 | D3DFVF_DIFFUSE
    // `w0` is the share of world matrix 0; the device gives matrix 1 the remainder, 1 - w0.
    float x, y, z, w0;
    uint32_t color;
};

Row TwoMatrixBlendRow() {
    return {"vertex blend, one weight, two matrices", kBlack,
            [](GfxDevice* d) {
                D3DCAPS8 caps;
                ASSERT_EQ(d->GetDeviceCaps(&caps), D3D_OK);
                EXPECT_GE(caps.MaxVertexBlendMatrices, 4u) << "the grass sway asks for four";
                D3DMATRIX id = Identity(), w0 = id, w1 = id;
                // Row 3 holds the translation, so matrix 0 moves along x and matrix 1 along y.
                // Each matrix leaves its own mark on the position, and a swapped pair of weights
                // would show.
                w0.m[3][0] = 0.4f;
                w1.m[3][1] = 0.4f;
                d->SetTransform(D3DTS_WORLDMATRIX(0), &w0);
                d->SetTransform(D3DTS_WORLDMATRIX(1), &w1);
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &id);
                d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                // The quad is about 6 by 5 pixels, smaller than the distance between the blended
                // place and the wrong ones. The black probe at (32, 24) is where an unmoved quad
                // would lie.
                const float h = 0.1f;
                // 0.25 of world 0 and 0.75 of world 1: moved by (0.1, 0.3).
                Blend1Vertex v[4] = {{-h, h, 0.5f, 0.25f, kWhite}, {h, h, 0.5f, 0.25f, kWhite},
                                     {-h, -h, 0.5f, 0.25f, kWhite}, {h, -h, 0.5f, 0.25f, kWhite}};
                d->SetVertexShader(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Blend1Vertex)), D3D_OK);
            },
            // Centre at NDC (0.1, 0.3): pixel (35.2, 16.8); world 0 alone would put it at (44.8, 24).
            {{35, 17, kWhite, 0}, {45, 24, kBlack, 0}, {32, 24, kBlack, 0}}};
}

// The blended skin path: positions and normals both blended, then
// normalised. World 1 turns a quarter about y, so half of each gives the
// normal (-1, 0, -1) / sqrt 2 against a light shining along +z: 0.707.
struct Blend1NormalVertex {  // D3DFVF_XYZB1 | D3DFVF_NORMAL
    // The weight comes straight after the position and before the normal, the order the vertex
    // format lays down.
    float x, y, z, w0, nx, ny, nz;
};

Row BlendedNormalRow() {
    return {"vertex blend of normals, normalised", kBlack,
            [](GfxDevice* d) {
                D3DMATRIX id = Identity(), w0 = id, w1{};
                // Both matrices add 0.5 to z. After the blend z is 0.5 - x / 2, between 0.3 and
                // 0.7 for this quad, so clipping does not cut it.
                w0.m[3][2] = 0.5f;
                w1.m[0][2] = -1.0f;  // rotation about y by 90 degrees (row vectors), then z + 0.5
                w1.m[1][1] = 1.0f;
                w1.m[2][0] = 1.0f;
                w1.m[3][2] = 0.5f;
                w1.m[3][3] = 1.0f;
                d->SetTransform(D3DTS_WORLDMATRIX(0), &w0);
                d->SetTransform(D3DTS_WORLDMATRIX(1), &w1);
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &id);
                d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
                d->SetRenderState(D3DRS_LIGHTING, 1);
                // The blended normal (-0.5, 0, -0.5) has length 0.707. Left like that it would
                // give a brightness of 0.5, about 128; normalised it gives 0.707, about 180, and
                // the probe tells the two apart.
                d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
                // Without ambient light the directional light is the sole source, so the pixel is
                // the cosine itself.
                d->SetRenderState(D3DRS_AMBIENT, 0);
                d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                // The vertices have no colour, so the diffuse term comes from the white material
                // and the white light.
                D3DMATERIAL8 m{};
                m.Diffuse = {1, 1, 1, 1};
                d->SetMaterial(&m);
                D3DLIGHT8 l{};
                l.Type = D3DLIGHT_DIRECTIONAL;
                l.Diffuse = {1, 1, 1, 1};
                // The direction is the way the light travels, so the lighting uses its opposite,
                // (0, 0, -1), against the normal.
                l.Direction = {0, 0, 1};
                d->SetLight(0, &l);
                d->LightEnable(0, 1);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                const float h = 0.4f;
                Blend1NormalVertex v[4] = {{-h, h, 0, 0.5f, 0, 0, -1}, {h, h, 0, 0.5f, 0, 0, -1},
                                           {-h, -h, 0, 0.5f, 0, 0, -1}, {h, -h, 0, 0.5f, 0, 0, -1}};
                d->SetVertexShader(D3DFVF_XYZB1 | D3DFVF_NORMAL);
                // The probe at x = 42 lies outside the halved quad, which ends at 38.4, but inside
                // the full width, which would reach 44.8. It therefore shows whether the positions
                // were blended as well.
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Blend1NormalVertex)), D3D_OK);
            },
            // The quad's x is halved by the blend: 12.8 pixels wide around the centre.
            {{32, 24, Rgb(std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5)), 2}, {42, 24, kBlack, 0}}};
}

// Building the list makes no device calls, since the builders store closures. The rows that mix
// two mip levels allow a tolerance of 6, because filtering weights are coarser than the computed
// half.
std::vector<Row> SceneRows() {
    std::vector<Row> rows;
    rows.push_back(AddressRow(D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP));
    rows.push_back(AddressRow(D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP));
    rows.push_back(FilterRow("magnification point", D3DTEXF_POINT));
    rows.push_back(FilterRow("magnification linear", D3DTEXF_LINEAR));
    rows.push_back(FilterRow("magnification anisotropic filters as linear", D3DTEXF_ANISOTROPIC));
    rows.push_back(MipRow("mip point, level of detail 0", D3DTEXF_POINT, 0, 0, false, kRed));
    rows.push_back(MipRow("mip point, bias +1", D3DTEXF_POINT, 1, 0, false, kGreen));
    rows.push_back(MipRow("mip point, bias +2", D3DTEXF_POINT, 2, 0, false, kBlue));
    rows.push_back(MipRow("mip point, maximum mip level 2", D3DTEXF_POINT, 0, 2, false, kBlue));
    rows.push_back(MipRow("mip point, minified by 2", D3DTEXF_POINT, 0, 0, true, kGreen));
    rows.push_back(MipRow("mip point, minified by 2, bias -1", D3DTEXF_POINT, -1, 0, true, kRed));
    rows.push_back(MipRow("no mip filter, minified by 2: level 0", D3DTEXF_NONE, 0, 0, true, kRed));
    rows.push_back(MipRow("mip linear, halfway between levels 0 and 1", D3DTEXF_LINEAR, -0.5f, 0, true,
                          Rgb(0.5, 0.5, 0), 6));
    rows.push_back(MipRow("mip anisotropic filters as mip linear", D3DTEXF_ANISOTROPIC, -0.5f, 0, true,
                          Rgb(0.5, 0.5, 0), 6));
    rows.push_back(CoordinateSetRow());
    rows.push_back(CameraSpaceCount2Row());
    rows.push_back(ProjectedTiltedPlaneRow());
    rows.push_back(RenderTargetRoundTripRow());
    // Box screen positions (x / z, y / z on the 64 x 48 back buffer): the
    // probe at x / z = -0.4 sees the wall inside the first box.
    rows.push_back(ShadowRow("stencil shadow: box through the wall, box in front, box behind",
                             {{-30, -10, 40, -10, 10, 60}, {10, -10, 20, 30, 10, 30}, {-10, 20, 70, 10, 40, 90}},
                             {{19, 24}}, {{51, 24}, {32, 14}, {5, 40}, {60, 5}}));
    // The face at z = -20 lies behind the eye and is clipped away, yet the face at z = 60 still
    // fails the depth test and is counted. Counting on depth failure therefore works from inside a
    // volume. Pixel 48 sees the wall at x = 25, outside the box.
    rows.push_back(ShadowRow("stencil shadow: the eye inside the volume", {{-10, -10, -20, 10, 10, 60}},
                             {{32, 24}}, {{48, 24}, {16, 24}, {32, 5}}));
    rows.push_back(TwoMatrixBlendRow());
    rows.push_back(BlendedNormalRow());
    return rows;
}

TEST_F(GfxStages, SceneTable) {
    CreateDevice(Params(true));
    for (const Row& row : SceneRows()) {
        SCOPED_TRACE(row.name);
        // An ASSERT that fails inside a row's closure would by itself leave just that closure.
        // This wrapper turns it into the end of the test, so later rows do not run on a device
        // that a row left half set up.
        ASSERT_NO_FATAL_FAILURE(DrawAndProbe(row.clear, [&] { row.draw(dev); }, row.probes));
    }
}

}  // namespace
