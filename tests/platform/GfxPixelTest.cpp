// Pixels drawn by the device, read back from the back buffer. Each row sets
// up state, draws, and names the colours expected at probe points; the
// expected values follow the device's own formulas (blend factors, alpha
// compare, linear fog, light attenuation and range, spot cone), computed here.
#include <cmath>
#include <functional>
#include <string>

#include "tests/platform/GfxTestSupport.h"

using namespace gfxtest;

namespace {

// The three channels differ (0x40, 0x80, 0xC0), so a swapped channel shows in a probe. The gamma
// test indexes its ramp with these same three numbers written out, so change both together.
constexpr uint32_t kBackground = 0xFF4080C0u;
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// One table entry. The builders below compute the expected colours while the row is being made,
// before anything is drawn; the device's part waits in `draw` until the test loop runs it after
// the clear.
struct Row {
    std::string name;
    uint32_t clear;
    // Runs long after the builder that made it has returned, so the lambdas capture their
    // parameters by value. A reference capture would dangle.
    std::function<void(DeviceFixture&, GfxDevice*)> draw;
    // Each probe gives a pixel position, the colour wanted there and the difference allowed. Exact
    // colours use 0; computed ones such as blends, lighting and fog get a small margin for
    // rounding.
    std::vector<Probe> probes;
};

// Stage 0 passes the vertex colour and alpha through.
void DiffuseOnly(GfxDevice* d) {
    // SELECTARG1 ignores the second argument, so neither a texture nor an earlier stage result can
    // tint the colour that the probes expect.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// ---- blending ------------------------------------------------------------------
constexpr uint32_t kSrc = 0x90F06020u;  // alpha 0x90

// The multiplier for one colour channel, with every input scaled to 0..1. `s` and `d` are that
// channel of source and destination, `sa` and `da` the two alphas, so the colour factors differ
// per channel and the alpha factors do not.
double Factor(DWORD f, double s, double sa, double d, double da) {
    switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 1;
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return 1 - s;
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return 1 - sa;
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return 1 - da;
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return 1 - d;
        // With source alpha 0x90 (0.565) and destination alpha 0x40, 1 - da is 0.749 and the
        // source alpha wins; with destination alpha 0xC0, 1 - da is 0.247 and wins instead.
        case D3DBLEND_SRCALPHASAT: return std::fmin(sa, 1 - da);
        // An unlisted factor counts as zero. The two "both" factors do not get here, because Blend
        // replaces them first.
        default: return 0;
    }
}

// The blended colour of source `s` over destination `d` with destination
// alpha `da` (the clear colour's: every X8R8G8B8 row clears to alpha 0xFF,
// which is what such a target reads). The two "both" source factors set the
// destination factor themselves.
uint32_t Blend(DWORD src, DWORD dst, uint32_t s, uint32_t d, double da) {
    double sa = Channel(s, 24) / 255.0;
    // The comma joins both assignments under the one `if`. After this line `src` is a plain
    // factor, so the next test cannot match it as well.
    if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
    if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
    double out[3];
    int k = 0;
    // Red, green, blue: the order in which Rgb takes its arguments below.
    for (int sh : {16, 8, 0}) {
        double sc = Channel(s, sh) / 255.0, dc = Channel(d, sh) / 255.0;
        // For srcalpha/invsrcalpha in red over the usual background: 240 * 0.565 + 64 * 0.435 is
        // about 163. The sum can pass 1: srccolor/one gives 240 * 240 / 255 + 64, about 290 on the
        // 255 scale, before it goes to Rgb.
        out[k++] = sc * Factor(src, sc, sa, dc, da) + dc * Factor(dst, sc, sa, dc, da);
    }
    return Rgb(out[0], out[1], out[2]);
}

// Draws one translucent quad over the clear colour. The probe at (16, 16) lies in the quad and
// checks the blend; the one at (30, 30) lies outside it and must still be exactly the clear
// colour. Destination alpha is taken from `clear`, so a caller that wants a partial one passes it
// there.
Row BlendRow(const char* name, DWORD src, DWORD dst, uint32_t clear = kBackground) {
    return {std::string("blend ") + name, clear,
            [src, dst](DeviceFixture& f, GfxDevice* d) {
                DiffuseOnly(d);
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
                d->SetRenderState(D3DRS_SRCBLEND, src);
                d->SetRenderState(D3DRS_DESTBLEND, dst);
                f.RhwQuad(8, 8, 24, 24, 0.5f, kSrc);
            },
            {{16, 16, Blend(src, dst, kSrc, clear, Channel(clear, 24) / 255.0), 1},
             {30, 30, clear, 0}}};
}

// ---- alpha test ------------------------------------------------------------------
bool Compare(DWORD func, int a, int ref) {
    // Compares whole 0..255 values, with the pixel's alpha on the left and the reference on the
    // right. Swapping the sides would exchange the less and greater rows.
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < ref;
        case D3DCMP_EQUAL: return a == ref;
        case D3DCMP_LESSEQUAL: return a <= ref;
        case D3DCMP_GREATER: return a > ref;
        case D3DCMP_NOTEQUAL: return a != ref;
        case D3DCMP_GREATEREQUAL: return a >= ref;
        // Covers D3DCMP_ALWAYS, and would also pass any value not listed above.
        default: return true;
    }
}

// A pixel that passes the test shows white and one that fails leaves the black clear, so the
// colour alone tells the outcome. The reference is printed in decimal in the row name: 0x50 reads
// as 80.
Row AlphaRow(const char* name, DWORD func, int ref) {
    // Only the alpha of 0x50 matters to the test. Blending is not turned on here, so a passing
    // pixel is written as full white and not dimmed by its alpha.
    const uint32_t color = 0x50FFFFFFu;
    return {std::string("alpha test ") + name + " ref " + std::to_string(ref), kBlack,
            [func, ref, color](DeviceFixture& f, GfxDevice* d) {
                DiffuseOnly(d);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
                d->SetRenderState(D3DRS_ALPHAREF, DWORD(ref));
                d->SetRenderState(D3DRS_ALPHAFUNC, func);
                f.RhwQuad(8, 8, 24, 24, 0.5f, color);
            },
            {{16, 16, Compare(func, 0x50, ref) ? kWhite : kBlack, 0}}};
}

// ---- lights ----------------------------------------------------------------------
// A lit quad facing the camera at z = 50 with corners (+-10, +-10); the light
// sits on its axis, so all four corners get the same colour.
constexpr float kQuadZ = 50.0f, kHalf = 10.0f, kLightZ = 40.0f;

// Sets up everything a lit draw needs and then draws. SpecularRow calls it too and depends on the
// transforms, light, stage and vertex format staying set afterwards.
void LitQuad(GfxDevice* d, const D3DLIGHT8& light) {
    D3DMATRIX id = Identity(), proj = Perspective(1.0f, 1000.0f);
    d->SetTransform(D3DTS_WORLD, &id);
    d->SetTransform(D3DTS_VIEW, &id);
    d->SetTransform(D3DTS_PROJECTION, &proj);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    // With no global ambient, the light alone decides the colour, which is what ExpectedLight
    // assumes.
    d->SetRenderState(D3DRS_AMBIENT, 0);
    D3DMATERIAL8 m{};
    // White diffuse and ambient multiply the light by 1, so the material drops out of the expected
    // formula.
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&m);
    // The light is set and enabled at index 3 rather than 0, so the row also needs a slot to work
    // when the ones before it are unused. Both calls must name the same index.
    d->SetLight(3, &light);
    d->LightEnable(3, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float h = kHalf, z = kQuadZ;
    // The normals point back along -z to the camera at the origin. Both triangles run clockwise as
    // the camera sees them, which Direct3D's default culling keeps.
    LitVertex v[6] = {{-h, h, z, 0, 0, -1},  {h, h, z, 0, 0, -1}, {h, -h, z, 0, 0, -1},
                      {-h, h, z, 0, 0, -1}, {h, -h, z, 0, 0, -1}, {-h, -h, z, 0, 0, -1}};
    d->SetVertexShader(kLitFvf);
    // A failed ASSERT returns from this function only, not from the lambda that called it; the
    // test's ASSERT_NO_FATAL_FAILURE is what notices it and ends the loop.
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(LitVertex)), D3D_OK);
}

// Diffuse is white and specular stays zero from the `{}`. The light is 10 units in front of the
// quad, so each corner is sqrt(300), about 17.32, away; that distance decides which ranges reach
// it.
D3DLIGHT8 PointLight(float range, float a0, float a1, float a2, float ambient) {
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Ambient = {ambient, ambient, ambient, 1};
    l.Position = {0, 0, kLightZ};
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Attenuation2 = a2;
    return l;
}

D3DLIGHT8 SpotLight(float thetaDeg, float phiDeg, float falloff) {
    // Constant attenuation of 1, a range of 100 and no ambient leave only the cone factor and the
    // surface angle to shape the result.
    D3DLIGHT8 l = PointLight(100, 1, 0, 0, 0);
    l.Type = D3DLIGHT_SPOT;
    // Points straight at the quad, along the same axis as its normal. ExpectedLight has this
    // direction built in and does not read the field.
    l.Direction = {0, 0, 1};
    // Theta and Phi are full cone angles in radians; halves are taken where they are compared.
    // Theta is the inner cone and must not exceed Phi.
    l.Theta = thetaDeg * 3.14159265f / 180.0f;
    l.Phi = phiDeg * 3.14159265f / 180.0f;
    l.Falloff = falloff;
    return l;
}

// The device's lighting of one corner: ambient and diffuse of one light with
// 1 / (a0 + a1 d + a2 d^2), nothing past the range, the spot cone factor.
uint32_t ExpectedLight(const D3DLIGHT8& l) {
    // For the corner (10, 10, 50) this is (-10, -10, -10). The other corners differ only in the
    // signs of x and y, so their distance and angles are the same, and interpolation between equal
    // colours leaves the centre probe with the corner's value.
    const double dx = -kHalf, dy = -kHalf, dz = kLightZ - kQuadZ;  // corner to light
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Past the range the ambient part goes too, not just the diffuse. A range of 15 is short of
    // 17.32, so that row expects black despite its ambient of 0.2.
    if (dist > l.Range) return kBlack;
    // With a1 = 0.05 this is 1 / 0.866 = 1.155, so attenuation can brighten. With a0 = 1 and a2 =
    // 0.001 it is 1 / 1.3 = 0.769.
    double att = 1.0 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
    // 10 / 17.32 = 0.577, an angle of about 54.7 degrees between the normal and the light.
    const double nl = -dz / dist;  // normal (0, 0, -1)
    if (l.Type == D3DLIGHT_SPOT) {
        // Equals `nl` here only because the spot direction and the normal lie on the same axis.
        // Tilting either one needs a real dot product.
        const double rho = -dz / dist;  // spot direction (0, 0, 1) against light-to-corner
        // Half angles, since the fields hold the whole cone. A larger angle has a smaller cosine,
        // so `ct` is not below `cp` while Theta stays within Phi.
        const double ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
        // Full light inside the inner cone, none outside the outer one, a power curve between. For
        // 90 and 140 degrees: (0.577 - 0.342) / (0.707 - 0.342) = 0.645, and falloff 2 squares it
        // to 0.416. If both cones are equal one of the first two cases matches, so the division by
        // zero is not reached.
        double spot = rho > ct ? 1.0 : rho <= cp ? 0.0 : std::pow((rho - cp) / (ct - cp), l.Falloff);
        att *= spot;
    }
    // Ambient is scaled by attenuation but not by the angle. With a1 = 0.05 and ambient 0.2: 0.2 *
    // 1.155 + 0.577 * 1.155 = 0.898. Red stands for all three channels because these lights are
    // grey.
    const double c = l.Ambient.r * att + l.Diffuse.r * nl * att;
    return Rgb(c, c, c);
}

Row LightRow(const char* name, const D3DLIGHT8& l) {
    // The quad is 10 / 50 of the half view, about 6 pixels to each side of the centre, so (32, 24)
    // falls well inside it.
    return {name, kBlack, [l](DeviceFixture&, GfxDevice* d) { LitQuad(d, l); }, {{32, 24, ExpectedLight(l), 2}}};
}

// ---- fog ---------------------------------------------------------------------------
// A quad at depth z between fog start 10 and end 90: z = 30 gives the factor
// 0.75 (a reversed formula gives 0.25); outside the range it clamps.
Row FogRow(const char* name, bool table, float z) {
    const float start = 10.0f, end = 90.0f;
    // The factor is the share of the object's own colour. At z = 5 the raw value is 85 / 80 = 1.06
    // and clamps to 1, no fog; at z = 120 it is -30 / 80 and clamps to 0, fog only.
    const double f = std::fmin(1.0, std::fmax(0.0, (end - z) / (end - start)));  // linear fog factor
    // Neither colour is saturated, so a factor left outside 0..1 shows.
    constexpr uint32_t kFog = 0xFFC04020u, kGrey = 0xFF808080u;
    // At the factor 0.75 red is 192 * 0.25 + 128 * 0.75 = 144, green 112 and blue 104.
    auto mix = [f](int shift) { return (Channel(kFog, shift) * (1 - f) + Channel(kGrey, shift) * f) / 255.0; };
    const uint32_t fogged = Rgb(mix(16), mix(8), mix(0));
    return {name, kBlack,
            [=](DeviceFixture&, GfxDevice* d) {
                D3DMATRIX id = Identity(), proj = Perspective(1.0f, 1000.0f);
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &proj);
                // Unlit, the vertex colour reaches the fog step as given, so `kGrey` can be used
                // directly in the expected mix.
                d->SetRenderState(D3DRS_LIGHTING, 0);
                d->SetRenderState(D3DRS_FOGENABLE, 1);
                d->SetRenderState(D3DRS_FOGCOLOR, kFog);
                // Sets one of the two modes and leaves the other at its default of no fog, so the
                // row tests the path it names.
                d->SetRenderState(table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
                // Render states are 32-bit integers, and these two are read as the bits of a
                // float. A plain cast would store the integer 10, which as float bits is almost
                // zero.
                d->SetRenderState(D3DRS_FOGSTART, GfxFloatBits(start));
                d->SetRenderState(D3DRS_FOGEND, GfxFloatBits(end));
                DiffuseOnly(d);
                // At depth z the view reaches z units from the axis, so 80 fills the screen at z =
                // 5 and z = 30. At z = 120 the quad covers only two thirds of it, which leaves the
                // corner probe at (2, 2) on the black clear: fog must not touch pixels that
                // nothing was drawn on.
                const float h = 80.0f;
                ColorVertex v[4] = {{-h, h, z, kGrey}, {h, h, z, kGrey}, {-h, -h, z, kGrey}, {h, -h, z, kGrey}};
                d->SetVertexShader(kColorFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
            },
            {{32, 24, fogged, 2}, {2, 2, z < 80.0f ? fogged : kBlack, 2}}};
}

// ---- culling ---------------------------------------------------------------------------
Row CullRow(const char* name, DWORD cull, bool clockwise, bool visible) {
    // Draws the same triangle with either winding, so a difference in the picture can only come
    // from the cull state.
    return {name, kBlack,
            [=](DeviceFixture&, GfxDevice* d) {
                DiffuseOnly(d);
                d->SetRenderState(D3DRS_CULLMODE, cull);
                // Clockwise as seen on screen, where y grows downwards: top left, top right,
                // bottom left.
                RhwVertex cw[3] = {{8, 8, 0.5f, 1, kWhite}, {24, 8, 0.5f, 1, kWhite}, {8, 24, 0.5f, 1, kWhite}};
                // Exchanging the last two corners reverses the winding and covers the same pixels.
                RhwVertex ccw[3] = {cw[0], cw[2], cw[1]};
                d->SetVertexShader(kRhwFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise ? cw : ccw, sizeof(RhwVertex)), D3D_OK);
            },
            {{10, 10, visible ? kWhite : kBlack, 0}}};
}

// ---- depth ---------------------------------------------------------------------------------
struct Layer {
    // Written to the vertices as screen depth, 0 near and 1 far, with no projection applied.
    float z;
    uint32_t color;
    // Larger values pull the layer towards the viewer. Set per layer, so the two draws can have
    // different biases.
    DWORD zbias;
    DWORD zwrite;
};

Row DepthRow(const char* name, DWORD zenable, DWORD zfunc, Layer first, Layer second, uint32_t want) {
    return {name, kBlack,
            [=](DeviceFixture& f, GfxDevice* d) {
                DiffuseOnly(d);
                d->SetRenderState(D3DRS_ZENABLE, zenable);
                d->SetRenderState(D3DRS_ZFUNC, zfunc);
                // The order is the test: the second quad covers the same pixels, so `want` tells
                // whether it passed against what the first one left in the depth buffer.
                for (const Layer& l : {first, second}) {
                    // Both states are set for each layer, even when zero, so the first layer's
                    // values do not carry over to the second.
                    d->SetRenderState(D3DRS_ZBIAS, l.zbias);
                    d->SetRenderState(D3DRS_ZWRITEENABLE, l.zwrite);
                    f.RhwQuad(8, 8, 24, 24, l.z, l.color);
                }
            },
            {{16, 16, want, 0}}};
}

// ---- vertex blending ----------------------------------------------------------------
struct BlendVertex {  // D3DFVF_XYZB2 | D3DFVF_DIFFUSE
    // The vertex format fixes this order in memory: position, then the weights, then the colour.
    // Moving a field would make the device read the wrong data.
    float x, y, z, w0, w1;
    uint32_t color;
};

// Three world matrices moving the quad right, left and up; with two weights
// (0.5, 0.25) the last matrix gets 1 - 0.5 - 0.25.
Row VertexBlendRow(const char* name, bool blend) {
    return {name, kBlack,
            [blend](DeviceFixture&, GfxDevice* d) {
                D3DMATRIX id = Identity();
                D3DMATRIX w[3] = {id, id, id};
                // Vectors are rows multiplied from the left, so translation sits in the fourth
                // row. Blended, x moves by 0.5 * 0.4 - 0.25 * 0.4 = 0.1 and y by 0.25 * 0.4 = 0.1.
                w[0].m[3][0] = 0.4f;
                w[1].m[3][0] = -0.4f;
                w[2].m[3][1] = 0.4f;
                // World matrix 0 is the ordinary world transform, so with blending disabled `w[0]`
                // alone moves the quad.
                for (int i = 0; i < 3; ++i) d->SetTransform(D3DTS_WORLDMATRIX(i), &w[i]);
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &id);
                // Two weights mean three matrices: the third weight is not stored in the vertex
                // but is what remains up to 1.
                d->SetRenderState(D3DRS_VERTEXBLEND, blend ? D3DVBF_2WEIGHTS : D3DVBF_DISABLE);
                DiffuseOnly(d);
                // Small enough that the two possible positions do not overlap: blended the quad
                // spans x 32 to 38.4, unblended 41.6 to 48. Each probe can therefore be hit in one
                // case only.
                const float h = 0.1f;
                BlendVertex v[4] = {{-h, h, 0.5f, 0.5f, 0.25f, kWhite}, {h, h, 0.5f, 0.5f, 0.25f, kWhite},
                                    {-h, -h, 0.5f, 0.5f, 0.25f, kWhite}, {h, -h, 0.5f, 0.5f, 0.25f, kWhite}};
                d->SetVertexShader(D3DFVF_XYZB2 | D3DFVF_DIFFUSE);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(BlendVertex)), D3D_OK);
            },
            // Blended: moved by (0.1, 0.1), centre at pixel (35.2, 21.6); unblended: by (0.4, 0), centre (44.8, 24).
            {{35, 21, blend ? kWhite : kBlack, 0}, {45, 24, blend ? kBlack : kWhite, 0}}};
}

// ---- stencil: the depth-fail shadow pass -------------------------------------------------
Row StencilRow() {
    return {"stencil z-fail count, then less-or-equal", kBlack,
            [](DeviceFixture& f, GfxDevice* d) {
                DiffuseOnly(d);
                f.RhwQuad(0, 0, 64, 48, 0.5f, kWhite);  // the scene: writes depth 0.5
                // The following quads must be compared with the scene's depth of 0.5, so they may
                // not write their own.
                d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                // Zero times source plus one times destination leaves the colour as it is, so the
                // counting quads stay invisible even where they might pass the depth test.
                d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
                d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                d->SetRenderState(D3DRS_STENCILENABLE, 1);
                // The stencil test has to pass for the depth result to choose the operation;
                // ALWAYS makes the z-fail operation depend on depth alone.
                d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                d->SetRenderState(D3DRS_STENCILREF, 255);
                d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
                // 0.8 lies behind 0.5, so each covered pixel fails the depth test and its count
                // goes up by one.
                f.RhwQuad(8, 8, 24, 24, 0.8f, kRed);   // behind the scene: fails depth, counts
                f.RhwQuad(16, 8, 24, 24, 0.8f, kRed);  // counts twice on the right half
                d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
                // Counts are now 1 for x 8 to 15, 2 for 16 to 19, 1 again for 20 to 23, and 0
                // elsewhere. The four probes take one pixel from each of these areas.
                f.RhwQuad(20, 8, 24, 24, 0.8f, kRed);  // and back once at the far right
                // Needed before the last quad, whose green would otherwise be multiplied by zero.
                d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                // Takes depth out of the last pass, so the stencil count alone decides where green
                // appears.
                d->SetRenderState(D3DRS_ZENABLE, 0);
                // The reference is on the left of the comparison: 2 <= count. Read the other way
                // round, green would cover the areas counted 0 and 1 as well.
                d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
                d->SetRenderState(D3DRS_STENCILREF, 2);
                // Ends the counting, so the last quad cannot change the values it is testing.
                d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
                f.RhwQuad(0, 0, 64, 48, 0.0f, kGreen);  // drawn where 2 <= stencil
            },
            {{10, 16, kWhite, 0}, {18, 16, kGreen, 0}, {22, 16, kWhite, 0}, {40, 30, kWhite, 0}}};
}

// ---- projected texture coordinates from the camera-space position ----------------------
Row ProjectedTextureRow() {
    return {"camera-space position, count 3 projected", kBlack,
            [](DeviceFixture&, GfxDevice* d) {
                GfxTexture* t = nullptr;
                ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
                D3DLOCKED_RECT lr;
                ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
                const uint32_t texels[4] = {kRed, kGreen, 0xFF0000FFu, kWhite};
                // Rows are `Pitch` bytes apart, which can be more than the 8 bytes of two texels,
                // so each row is copied on its own.
                for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
                t->UnlockRect(0);
                D3DMATRIX id = Identity(), proj = Perspective(1.0f, 1000.0f);
                d->SetTransform(D3DTS_VIEW, &id);
                d->SetTransform(D3DTS_PROJECTION, &proj);
                // (x, y, z, 1) -> (x/2 + z/2, -y/2 + z/2, z): divided by z, the screen position in 0..1.
                D3DMATRIX tm{};
                tm.m[0][0] = 0.5f;
                tm.m[2][0] = 0.5f;
                // Negative because y points up in the camera's space while v runs down the
                // texture. The point (25, 25, 50) gives (37.5, 12.5, 50), or (0.75, 0.25) after
                // the division: pixel (48, 12), the green texel.
                tm.m[1][1] = -0.5f;
                tm.m[2][1] = 0.5f;
                // Hands z on as the third coordinate, which is the divisor. Without it the
                // projection would divide by zero.
                tm.m[2][2] = 1.0f;
                d->SetTransform(D3DTS_TEXTURE0, &tm);
                // Coordinates come from the transformed position, so ColorVertex needs no texture
                // coordinates of its own.
                d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
                // Three coordinates are produced and the first two are divided by the last.
                // Without the projected flag they would stay undivided.
                d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
                d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
                d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
                d->SetTexture(0, t);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                // 80 is more than the 50 units seen at this depth, so the quad fills the screen
                // and each probe lands on the centre of one texel.
                const float h = 80.0f, z = 50.0f;
                ColorVertex v[4] = {{-h, h, z, kWhite}, {h, h, z, kWhite}, {-h, -h, z, kWhite}, {h, -h, z, kWhite}};
                d->SetVertexShader(kColorFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
                // A bound texture is held by the device, so it is unbound before the release
                // below; this also keeps it from the next draw.
                d->SetTexture(0, nullptr);
                t->Release();
            },
            {{16, 12, kRed, 0}, {48, 12, kGreen, 0}, {16, 36, 0xFF0000FFu, 0}, {48, 36, kWhite, 0}}};
}

// ---- bump environment mapping: stage 0's (du, dv) moves stage 1's coordinates -----------
Row BumpRow() {
    return {"bump environment map offsets the next stage", kBlack,
            [](DeviceFixture& f, GfxDevice* d) {
                (void)f;
                GfxTexture *bump = nullptr, *base = nullptr;
                ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump), D3D_OK);
                ASSERT_EQ(d->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &base), D3D_OK);
                D3DLOCKED_RECT lr;
                ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), D3D_OK);
                // The texel holds signed bytes, du first. 127 is the largest positive one and
                // stands for exactly 1.
                static_cast<int8_t*>(lr.pBits)[0] = 127;  // du = 1
                static_cast<int8_t*>(lr.pBits)[1] = 0;    // dv = 0
                bump->UnlockRect(0);
                ASSERT_EQ(base->LockRect(0, &lr, nullptr, 0), D3D_OK);
                const uint32_t texels[2] = {kRed, kGreen};
                std::memcpy(lr.pBits, texels, 8);
                base->UnlockRect(0);
                d->SetTexture(0, bump);
                d->SetTexture(1, base);
                // Stage 0 yields no colour of its own here: its texel is an offset that is added
                // to the coordinates of stage 1.
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
                // The offset in u is matrix entry 00 times du, 0.5 * 1. The other entries are left
                // at their default of zero, so v does not move.
                d->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, GfxFloatBits(0.5f));
                d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                // The vertices carry a single coordinate set, so stage 1 must be pointed at set 0,
                // its default being set 1.
                d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
                d->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
                DWORD passes = 0;
                // Checks that the device accepts the two-stage setup. An EXPECT lets the draw go
                // ahead, so the pixel is tested as well. At x = 12, u is 0.125 and the bump moves
                // it to 0.625, inside the green half.
                EXPECT_EQ(d->ValidateDevice(&passes), D3D_OK);
                // u runs 0..0.5 (the red texel); the bump adds 0.5 (the green one).
                RhwTexVertex v[4] = {{8, 8, 0.5f, 1, kWhite, 0, 0}, {24, 8, 0.5f, 1, kWhite, 0.5f, 0},
                                     {8, 24, 0.5f, 1, kWhite, 0, 1}, {24, 24, 0.5f, 1, kWhite, 0.5f, 1}};
                d->SetVertexShader(kRhwTexFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
                d->SetTexture(0, nullptr);
                d->SetTexture(1, nullptr);
                bump->Release();
                base->Release();
            },
            {{12, 16, kGreen, 0}}};
}

// ---- specular: half vector with the local viewer, added after the stages ----------------
Row SpecularRow() {
    // Shared by the expected value and the material, so the two cannot drift apart.
    const float power = 4.0f;
    // Corner (-10, -10, 50), light (0, 0, 40), eye at the origin.
    const double L[3] = {10, 10, -10}, V[3] = {10, 10, -50};
    double l = std::sqrt(300.0), v = std::sqrt(2700.0), H[3], hl = 0;
    for (int i = 0; i < 3; ++i) {
        // Both directions are made unit length before they are added; otherwise the longer eye
        // vector would pull the half vector towards itself. The sum is (0.770, 0.770, -1.540).
        H[i] = L[i] / l + V[i] / v;
        hl += H[i] * H[i];
    }
    // Dividing by the length normalises the half vector: 1.540 / 1.886 = 0.816. Raised to the
    // fourth power that gives 0.444. The other corners mirror this one and get the same value, so
    // the centre probe sees it too.
    const double nh = -H[2] / std::sqrt(hl);  // normal (0, 0, -1)
    const double highlight = std::pow(nh, power);
    return {"specular with local viewer", kBlack,
            [power](DeviceFixture&, GfxDevice* d) {
                D3DLIGHT8 light = PointLight(100, 1, 0, 0, 0);
                // Removes the diffuse part, so whatever light appears must come from the specular
                // term.
                light.Diffuse = {0, 0, 0, 1};
                light.Specular = {1, 1, 1, 1};
                d->SetRenderState(D3DRS_SPECULARENABLE, 1);
                // Without this the eye direction is taken as the same for every vertex, and the
                // half vector worked out above would not apply.
                d->SetRenderState(D3DRS_LOCALVIEWER, 1);
                // Called for its setup. Its material has no specular, so what it draws is black,
                // and the second draw below covers it.
                LitQuad(d, light);
                D3DMATERIAL8 m{};
                m.Specular = {1, 1, 1, 1};
                m.Power = power;
                // Must come after LitQuad, which sets a material of its own.
                d->SetMaterial(&m);
                const float h = kHalf, z = kQuadZ;
                LitVertex v[4] = {{-h, h, z, 0, 0, -1}, {h, h, z, 0, 0, -1}, {-h, -h, z, 0, 0, -1}, {h, -h, z, 0, 0, -1}};
                // Lies at the same depth as the quad LitQuad drew and shows because the default
                // depth test accepts equal depth. The vertex format is still the one set there.
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
            },
            {{32, 24, Rgb(highlight, highlight, highlight), 2}}};
}

// ---- shading and material colour sources ---------------------------------------------------
Row ShadeRow(const char* name, DWORD mode) {
    return {name, kBlack,
            [mode](DeviceFixture&, GfxDevice* d) {
                DiffuseOnly(d);
                d->SetRenderState(D3DRS_SHADEMODE, mode);
                // The point (20, 20) is 12 / 32 = 0.375 of the way along each side from the first
                // corner, so Gouraud weighs the corners 0.25, 0.375 and 0.375. The probe allows
                // more difference there than for flat shading, which must match exactly.
                RhwVertex v[3] = {{8, 8, 0.5f, 1, kRed}, {40, 8, 0.5f, 1, kGreen}, {8, 40, 0.5f, 1, 0xFF0000FFu}};
                d->SetVertexShader(kRhwFvf);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), D3D_OK);
            },
            // Flat takes the first vertex's colour; Gouraud mixes all three.
            {{20, 20, mode == D3DSHADE_FLAT ? kRed : Rgb(0.25, 0.375, 0.375), mode == D3DSHADE_FLAT ? 0 : 6}}};
}

struct LitColorVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE
    // Position, normal, colour: the order the vertex format demands.
    float x, y, z, nx, ny, nz;
    uint32_t color;
};

// No lights: the colour is emissive + ambient source x global ambient.
Row MaterialSourceRow(const char* name, DWORD ambientSource, uint32_t want) {
    return {name, kBlack,
            [ambientSource](DeviceFixture&, GfxDevice* d) {
                D3DMATRIX id = Identity();
                d->SetTransform(D3DTS_VIEW, &id);
                // Positions are given directly in clip space, so the corners at +-1 fill the
                // screen and the centre probe is covered.
                d->SetTransform(D3DTS_PROJECTION, &id);
                d->SetRenderState(D3DRS_LIGHTING, 1);
                // 0x40 is a quarter of full intensity. The material source gives (0.25, 0, 0) and
                // the vertex source (0, 0.25, 0), each plus 0.5 blue.
                d->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
                d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, ambientSource);
                D3DMATERIAL8 m{};
                // Red here against green in the vertices, so the channel that lights up tells
                // which source was used. The blue emissive part shows in both cases.
                m.Ambient = {1, 0, 0, 1};
                m.Emissive = {0, 0, 0.5f, 1};
                d->SetMaterial(&m);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                const uint32_t c = kGreen;
                LitColorVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, c}, {1, 1, 0.5f, 0, 0, -1, c},
                                       {-1, -1, 0.5f, 0, 0, -1, c}, {1, -1, 0.5f, 0, 0, -1, c}};
                d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
                ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitColorVertex)), D3D_OK);
            },
            {{32, 24, want, 1}}};
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // Pre-transformed vertices cover the pixels whose centres (integer
    // coordinates) lie inside, left and top edges included.
    rows.push_back({"white quad", kBlack, [](DeviceFixture& f, GfxDevice* d) {
                        DiffuseOnly(d);
                        f.RhwQuad(8, 8, 24, 24, 0.5f, kWhite);
                    },
                    {{8, 8, kWhite, 0}, {23, 23, kWhite, 0}, {16, 16, kWhite, 0}, {7, 8, kBlack, 0},
                     {24, 16, kBlack, 0}, {16, 7, kBlack, 0}, {16, 24, kBlack, 0}}});
    rows.push_back({"one-pixel quad", kBlack, [](DeviceFixture& f, GfxDevice* d) {
                        DiffuseOnly(d);
                        f.RhwQuad(40, 30, 41, 31, 0.5f, kWhite);
                    },
                    {{40, 30, kWhite, 0}, {41, 30, kBlack, 0}, {39, 30, kBlack, 0}, {40, 31, kBlack, 0},
                     {40, 29, kBlack, 0}}});
    // These rows clear to alpha 0xFF. Factors that read destination alpha are left to
    // BlendFactorsReadDestinationAlpha, whose target stores it.
    rows.push_back(BlendRow("srcalpha/invsrcalpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA));
    rows.push_back(BlendRow("srccolor/one", D3DBLEND_SRCCOLOR, D3DBLEND_ONE));
    rows.push_back(BlendRow("zero/srccolor", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR));
    rows.push_back(BlendRow("srcalpha/zero", D3DBLEND_SRCALPHA, D3DBLEND_ZERO));
    rows.push_back(BlendRow("zero/one", D3DBLEND_ZERO, D3DBLEND_ONE));
    rows.push_back(BlendRow("srcalpha/one", D3DBLEND_SRCALPHA, D3DBLEND_ONE));
    rows.push_back(BlendRow("srccolor/invsrcalpha", D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA));
    rows.push_back(BlendRow("destcolor/zero", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO));
    rows.push_back(BlendRow("zero/invsrccolor", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR));
    rows.push_back(BlendRow("invdestcolor/srcalpha", D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA));
    rows.push_back(BlendRow("invsrccolor/destcolor", D3DBLEND_INVSRCCOLOR, D3DBLEND_DESTCOLOR));
    rows.push_back(BlendRow("invsrcalpha/srcalpha", D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA));
    // The "both" factors ignore the destination factor that is set.
    rows.push_back(BlendRow("bothsrcalpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ONE));
    rows.push_back(BlendRow("bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE));
    // With the reference equal to the pixel's alpha, the functions that accept equality pass and
    // the strict ones fail.
    for (DWORD func : {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL,
                       D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS})
        rows.push_back(AlphaRow(("func " + std::to_string(func)).c_str(), func, 0x50));
    // One step above the pixel's alpha of 0x50: greater-or-equal now fails and less passes, which
    // catches a comparison that is off by one.
    rows.push_back(AlphaRow("greaterequal", D3DCMP_GREATEREQUAL, 0x51));
    rows.push_back(AlphaRow("less", D3DCMP_LESS, 0x51));
    rows.push_back(FogRow("linear vertex fog", false, 30));
    rows.push_back(FogRow("linear table fog", true, 30));
    rows.push_back(FogRow("vertex fog before its start", false, 5));
    rows.push_back(FogRow("table fog past its end", true, 120));
    rows.push_back(LightRow("point light, linear attenuation", PointLight(100, 0, 0.05f, 0, 0)));
    rows.push_back(LightRow("point light, constant + quadratic", PointLight(100, 1, 0, 0.001f, 0)));
    rows.push_back(LightRow("point light ambient is attenuated", PointLight(100, 0, 0.05f, 0, 0.2f)));
    rows.push_back(LightRow("point light out of range", PointLight(15, 0, 0.05f, 0, 0.2f)));
    // The corner lies 54.7 degrees off the axis, to be held against the half angles: inside 60
    // here, outside 50 in the next row, and between 45 and 70 in the penumbra rows.
    rows.push_back(LightRow("spot inside the cone", SpotLight(120, 130, 1)));
    rows.push_back(LightRow("spot outside the cone", SpotLight(60, 100, 1)));
    rows.push_back(LightRow("spot penumbra, falloff 1", SpotLight(90, 140, 1)));
    rows.push_back(LightRow("spot penumbra, falloff 2", SpotLight(90, 140, 2)));
    rows.push_back(CullRow("cull ccw keeps clockwise", D3DCULL_CCW, true, true));
    rows.push_back(CullRow("cull ccw drops counter-clockwise", D3DCULL_CCW, false, false));
    rows.push_back(CullRow("cull cw drops clockwise", D3DCULL_CW, true, false));
    rows.push_back(CullRow("cull cw keeps counter-clockwise", D3DCULL_CW, false, true));
    rows.push_back(CullRow("cull none", D3DCULL_NONE, false, true));
    rows.push_back(DepthRow("depth: nearer stays", D3DZB_TRUE, D3DCMP_LESSEQUAL, {0.2f, kRed, 0, 1},
                            {0.8f, kGreen, 0, 1}, kRed));
    rows.push_back(DepthRow("depth: off draws over", D3DZB_FALSE, D3DCMP_LESSEQUAL, {0.2f, kRed, 0, 1},
                            {0.8f, kGreen, 0, 1}, kGreen));
    // Neither 0.2 nor 0.8 is greater than the cleared 1.0, so both quads are rejected and the
    // clear colour remains.
    rows.push_back(DepthRow("depth: greater fails against the cleared 1.0", D3DZB_TRUE, D3DCMP_GREATER,
                            {0.2f, kRed, 0, 1}, {0.8f, kGreen, 0, 1}, kBlack));
    rows.push_back(DepthRow("depth: no z-write", D3DZB_TRUE, D3DCMP_LESSEQUAL, {0.2f, kRed, 0, 0},
                            {0.8f, kGreen, 0, 1}, kGreen));
    // The baseline for the bias rows: under a strict LESS, equal depth is rejected and the first
    // quad stays.
    rows.push_back(DepthRow("z-bias: equal depth, no bias", D3DZB_TRUE, D3DCMP_LESS, {0.5f, kRed, 0, 1},
                            {0.5f, kGreen, 0, 1}, kRed));
    rows.push_back(DepthRow("z-bias: biased second wins", D3DZB_TRUE, D3DCMP_LESS, {0.5f, kRed, 0, 1},
                            {0.5f, kGreen, 1, 1}, kGreen));
    // Bias 2 is already stored when bias 1 arrives, so the second quad is farther away. This needs
    // the bias to grow with its value and to reach the depth buffer, not just the comparison.
    rows.push_back(DepthRow("z-bias: biased first stays", D3DZB_TRUE, D3DCMP_LESS, {0.5f, kGreen, 2, 1},
                            {0.5f, kRed, 1, 1}, kGreen));
    // A biased floor 1000 units away under the far-less projection (depth
    // 1 - 1/z) stays behind an unbiased face 20 units nearer.
    rows.push_back(DepthRow("z-bias: far away it lifts a surface by little", D3DZB_TRUE, D3DCMP_LESSEQUAL,
                            {1 - 1 / 1000.0f, kRed, 1, 1}, {1 - 1 / 980.0f, kGreen, 0, 1}, kGreen));
    rows.push_back(VertexBlendRow("vertex blend, two weights, three matrices", true));
    rows.push_back(VertexBlendRow("vertex blend disabled uses world 0", false));
    rows.push_back(SpecularRow());
    rows.push_back(ShadeRow("flat shading", D3DSHADE_FLAT));
    rows.push_back(ShadeRow("gouraud shading", D3DSHADE_GOURAUD));
    rows.push_back(MaterialSourceRow("ambient from the material", D3DMCS_MATERIAL, Rgb(0.25, 0, 0.5)));
    rows.push_back(MaterialSourceRow("ambient from the vertex colour", D3DMCS_COLOR1, Rgb(0, 0.25, 0.5)));
    rows.push_back(StencilRow());
    rows.push_back(BumpRow());
    rows.push_back(ProjectedTextureRow());
    // The point (16, 16) is on either diagonal, while (20, 12) is only on the one from bottom left
    // to top right. It must be black, so these probes rely on RhwQuad splitting along the other
    // one.
    rows.push_back({"wireframe", kBlack, [](DeviceFixture& f, GfxDevice* d) {
                        DiffuseOnly(d);
                        d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
                        f.RhwQuad(8, 8, 24, 24, 0.5f, kWhite);
                    },
                    // The edges of both triangles, the diagonal included.
                    {{20, 12, kBlack, 0}, {8, 16, kWhite, 0}, {16, 8, kWhite, 0}, {16, 16, kWhite, 0}}});
    // Texels map to pixels exactly when the quad is moved by half a pixel.
    rows.push_back({"texture modulate, texel-exact", kBlack, [](DeviceFixture&, GfxDevice* d) {
                        GfxTexture* t = nullptr;
                        ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
                        D3DLOCKED_RECT lr;
                        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
                        const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
                        // Copied row by row because of the pitch, as in ProjectedTextureRow.
                        for (int y = 0; y < 2; ++y)
                            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
                        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
                        d->SetTexture(0, t);
                        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                        const uint32_t c = 0xFF808080u;
                        // Pixel 10 gets u = (10 - 9.5) / 2 = 0.25, the centre of the first texel,
                        // and pixel 11 gets 0.75, the centre of the second. Multiplied by the grey
                        // 0x80, a full channel becomes 128.
                        RhwTexVertex v[4] = {{9.5f, 9.5f, 0.5f, 1, c, 0, 0}, {11.5f, 9.5f, 0.5f, 1, c, 1, 0},
                                             {9.5f, 11.5f, 0.5f, 1, c, 0, 1}, {11.5f, 11.5f, 0.5f, 1, c, 1, 1}};
                        d->SetVertexShader(kRhwTexFvf);
                        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
                        d->SetTexture(0, nullptr);
                        t->Release();
                    },
                    {{10, 10, Rgb(128 / 255.0, 0, 0), 1}, {11, 10, Rgb(0, 128 / 255.0, 0), 1},
                     {10, 11, Rgb(0, 0, 128 / 255.0), 1}, {11, 11, 0xFF808080u, 1}, {12, 12, kBlack, 0}}});
    return rows;
}

class GfxPixels : public DeviceFixture {};

TEST_F(GfxPixels, TableOfStatesAndProbes) {
    // One device serves the whole table, so a row's states must be undone before the next; a row
    // therefore sets just what differs from the defaults.
    CreateDevice(Params(true));
    for (const Row& row : Rows()) {
        // Puts the row's name into each failure message from this pass. A fatal failure inside the
        // row ends the test, leaving the later rows undrawn.
        SCOPED_TRACE(row.name);
        // Every row starts from the device's defaults.
        ASSERT_NO_FATAL_FAILURE(DrawAndProbe(row.clear, [&] { row.draw(*this, dev); }, row.probes));
    }
}

// Destination alpha needs a target that keeps it: an A8R8G8B8 back buffer
// cleared to a partial alpha. The saturated factor is min(source alpha,
// 1 - destination alpha): each clear makes a different side the smaller.
TEST_F(GfxPixels, BlendFactorsReadDestinationAlpha) {
    D3DPRESENT_PARAMETERS p = Params(true);
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    CreateDevice(p);
    // Both have the colour channels of the usual background and differ only in alpha, 0x40 and
    // 0xC0, so a different result comes from the alpha alone.
    const uint32_t quarter = 0x404080C0u, threeQuarters = 0xC04080C0u;
    const Row rows[] = {
        BlendRow("destalpha/zero", D3DBLEND_DESTALPHA, D3DBLEND_ZERO, quarter),
        BlendRow("zero/invdestalpha", D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA, quarter),
        BlendRow("one/destalpha", D3DBLEND_ONE, D3DBLEND_DESTALPHA, threeQuarters),
        BlendRow("srcalphasat/one, source alpha smaller", D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, quarter),
        BlendRow("srcalphasat/one, 1 - destination alpha smaller", D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, threeQuarters),
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(DrawAndProbe(row.clear, [&] { row.draw(*this, dev); }, row.probes));
    }
}

// Present shows the back buffer through the gamma ramp; the front buffer
// (what screenshots copy) keeps the pixels as drawn.
TEST_F(GfxPixels, PresentAppliesGammaRampToDisplayOnly) {
    CreateDevice(Params(true));
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 exactly over 0..65535. Each channel gets a curve of
        // its own, so a ramp applied to the wrong channel shows.
        ramp.red[i] = WORD(65535 - i * 257);                                            // inverted
        ramp.green[i] = WORD(std::min(65535.0, std::trunc(std::pow(i / 255.0, 1 / 2.2) * 65535)));  // gamma 2.2
        ramp.blue[i] = WORD(i * 257);                                                   // identity
    }
    dev->SetGammaRamp(D3DSGR_CALIBRATE, &ramp);
    D3DGAMMARAMP back;
    dev->GetGammaRamp(&back);
    // The ramp must come back unchanged, entry for entry. The structure is three arrays of 16-bit
    // values without padding, so comparing its bytes is enough.
    EXPECT_EQ(std::memcmp(&back, &ramp, sizeof ramp), 0);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> display = Read(GFX_PIXELS_DISPLAY);
    // The display shows the high byte of each ramp entry, looked up by the channels of
    // kBackground. Red 0x40 becomes (65535 - 64 * 257) >> 8 = 0xBF, and blue 0xC0 stays 0xC0.
    const uint32_t want = 0xFF000000u | (uint32_t(ramp.red[0x40] >> 8) << 16) | (uint32_t(ramp.green[0x80] >> 8) << 8) |
                          uint32_t(ramp.blue[0xC0] >> 8);
    EXPECT_TRUE(Near(At(display, 5, 5), want, 0));
    EXPECT_TRUE(Near(At(Read(GFX_PIXELS_FRONTBUFFER), 5, 5), kBackground, 0));

    GfxSurface* shot = nullptr;
    // GetFrontBuffer copies the screen into an A8R8G8B8 surface, so the image has that format and
    // the full size.
    ASSERT_EQ(dev->CreateImageSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, &shot), D3D_OK);
    ASSERT_EQ(dev->GetFrontBuffer(shot), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t first;
    // The first pixel is enough, since the clear gave the whole buffer one colour.
    std::memcpy(&first, lr.pBits, 4);
    EXPECT_TRUE(Near(first, kBackground, 0));
    shot->UnlockRect();
    shot->Release();
}

// A 16-bit back buffer keeps its own precision: a colour reads back as its
// 5-6-5 quantisation.
TEST_F(GfxPixels, SixteenBitBackBufferQuantises) {
    D3DPRESENT_PARAMETERS p = Params(true);
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    CreateDevice(p);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4A8AC6u, 1.0f, 0), D3D_OK);
    // Five bits for red and blue and six for green: 0x4A becomes 9, 0x8A becomes 34 and 0xC6
    // becomes 24.
    const uint32_t r = 0x4A >> 3, g = 0x8A >> 2, b = 0xC6 >> 3;
    // Widens each value back to 8 bits by repeating its top bits at the bottom, so that full
    // intensity returns as 255 and not 248. Red 9 gives 72 | 2 = 74, green 34 gives 136 | 2 = 138.
    const uint32_t want = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    EXPECT_TRUE(Near(At(Read(), 3, 3), want, 0));
}

// Clear with rectangles touches only those rectangles, within the viewport.
TEST_F(GfxPixels, ClearRectanglesAndViewport) {
    CreateDevice(Params(true));
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0), D3D_OK);
    // The right and bottom edges are not included: pixels 4 to 7 turn red, which is why (7, 7) is
    // probed as red and (8, 8) as black.
    D3DRECT r{4, 4, 8, 8};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
    // Ten pixels each way from (30, 20), so the last one inside is (39, 29). It is set after the
    // red clear, which needs the full target.
    D3DVIEWPORT8 vp{30, 20, 10, 10, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // Without rectangles a clear fills the viewport and not the whole target, so the red square
    // and the black around it must survive.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> px = Read();
    EXPECT_TRUE(Near(At(px, 4, 4), kRed, 0));
    EXPECT_TRUE(Near(At(px, 7, 7), kRed, 0));
    EXPECT_TRUE(Near(At(px, 8, 8), kBlack, 0));
    EXPECT_TRUE(Near(At(px, 30, 20), kGreen, 0));
    EXPECT_TRUE(Near(At(px, 39, 29), kGreen, 0));
    EXPECT_TRUE(Near(At(px, 40, 29), kBlack, 0));
    EXPECT_TRUE(Near(At(px, 29, 20), kBlack, 0));
}

}  // namespace
