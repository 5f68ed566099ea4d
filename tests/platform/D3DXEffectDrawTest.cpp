// Effects drawing on the real device: a fixed-function pass, a pass of
// translated shaders (orientation and constants), and the sample bump effect
// lighting a surface through its normal map. Checked by probing pixels.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dx/D3DXEffect.h"
#include "platform/d3dx/D3DXTexture.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/platform/ImageWriters.h"

using namespace pgfx;

namespace {

// Fixture for drawing with effects. A test calls Frame to clear and open the scene, draws between
// the effect's Pass and End, closes the scene itself and then reads pixels back. Effects belong to
// the test that compiled them, while textures listed in `textures` belong to the fixture.
class EffectDraw : public gfxtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        CreateDevice(Params(true));
    }
    void TearDown() override {
        // Textures are released here, ahead of the base fixture's teardown, so a test must not
        // release one it got from Solid or added to the list.
        for (GfxTexture* t : textures) t->Release();
        DeviceFixture::TearDown();
    }
    // Builds a one-colour 32-bit TGA in memory and loads it through the D3DX loader, so a broken
    // loader fails these tests too. The fixture keeps the reference; the caller only borrows the
    // pointer, which is null if no texture came back.
    GfxTexture* Solid(uint32_t argb, uint32_t w = 2, uint32_t h = 2) {
        const std::string f =
            imgwrite::Tga(w, h, std::vector<uint32_t>(size_t(w) * h, argb), {2, 32, false, false, 8, 24, ""});
        GfxTexture* t = nullptr;
        // One mip level is enough for a single colour, and the colour key of 0 turns keying off,
        // so no texel is replaced by transparent black.
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, f.data(), UINT(f.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                      D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &t),
                  D3D_OK);
        if (t) textures.push_back(t);
        return t;
    }
    // Returns the compiled effect, which the caller must release, or null. The result code is not
    // looked at: callers test the pointer, and the message text goes into the test log.
    D3DXEffect* Compile(const std::string& text) {
        D3DXEffect* fx = nullptr;
        ID3DXBuffer* msg = nullptr;
        D3DXCreateEffect(dev, text.data(), UINT(text.size()), "draw.fx", &fx, &msg);
        // Any message counts as a failure, even when an effect was made as well, so the effect
        // sources used here must compile without warnings.
        if (msg) {
            ADD_FAILURE() << static_cast<const char*>(msg->GetBufferPointer());
            msg->Release();
        }
        return fx;
    }
    // Leaves a scene open, which the caller must end. Depth testing and culling are off so neither
    // depth nor winding can hide a quad, and the dark blue clear colour 0xFF000040 is what later
    // probes take as "nothing drawn here".
    void Frame() {
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
    }
    // The whole back buffer as a white pre-transformed quad, texture
    // coordinates 0 to 1.
    void FullScreenQuad() {
        // Pre-transformed vertices are given in pixels, so the corners are the back buffer's own
        // width and height and no matrix affects them. White vertex colour leaves a texture
        // unchanged if a stage multiplies the two.
        const float W = float(kWidth), H = float(kHeight);
        gfxtest::RhwTexVertex v[6] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {W, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                      {W, H, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                      {W, H, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {0, H, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
        // Direct3D 8 takes the vertex format code through SetVertexShader. It has to agree with
        // the layout of RhwTexVertex, because the draw call only receives raw bytes and a stride.
        dev->SetVertexShader(gfxtest::kRhwTexFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]), D3D_OK);
    }

    std::vector<GfxTexture*> textures;
};

TEST_F(EffectDraw, FixedFunctionPassDrawsItsTextureAndRestoresTheStates) {
    D3DXEffect* fx = Compile(R"(
texture tDif;
technique Flat { pass P0 {
    Texture[0] = <tDif>;
    ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;
    AlphaOp[0] = SelectArg1; AlphaArg1[0] = Texture;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
} }
)");
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    // Null starts the search at the first technique. The description it fills in supplies the name
    // for SetTechnique.
    ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
    ASSERT_EQ(fx->SetTechnique(t.Name), D3D_OK);
    ASSERT_EQ(fx->SetTexture("tDif", Solid(0xFFE01010)), D3D_OK);
    // Set before Begin and different from the pass's SelectArg1. Otherwise the check after End
    // could not tell a restored state from one the pass never touched.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Frame();
    UINT passes = 0;
    // The pass's states hold from Pass until End, so the quad has to be drawn between them.
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    // An ASSERT inside a helper only leaves the helper. This wrapper makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(FullScreenQuad());
    ASSERT_EQ(fx->End(), D3D_OK);
    dev->EndScene();
    const auto px = Read();
    EXPECT_TRUE(gfxtest::Near(At(px, int(kWidth / 2), int(kHeight / 2)), 0xFFE01010, 3));
    DWORD op = 0;
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_MODULATE)) << "End restores what the pass changed";
    fx->Release();
}

// Clip-space position and one texture coordinate pair.
struct ClipVertex {
    // Five floats, 20 bytes, matching v0[3] and v7[2] in the shader's declaration. Position has no
    // w, so it is read as 1, which is what lets the matrix's translation row take effect.
    float x, y, z, u, v;
};

TEST_F(EffectDraw, ShaderPassRunsWithItsConstantsTheRightWayUp) {
    // m4x4 computes oPos.x as the dot product of v0 and c0, so c0 must receive the matrix's first
    // column, here (1, 0, 0, 0.5). Uploaded untransposed, the 0.5 would end up in w instead of
    // moving x. The test never sets tint, so green also proves that the default written in the
    // effect reaches the pixel shader.
    D3DXEffect* fx = Compile(R"(
matrix mTot;
vector tint = {0.0, 1.0, 0.0, 1.0};
texture tDif;
technique Shaded { pass P0 {
    VertexShaderConstant4[0] = <mTot>;
    PixelShaderConstant1[0] = <tint>;
    Texture[0] = <tDif>;
    VertexShader = decl { stream 0; float v0[3]; float v7[2]; }
        asm { vs.1.1
              m4x4 oPos, v0, c0
              mov oT0.xy, v7 };
    PixelShader = asm { ps.1.1
              tex t0
              mul r0, t0, c0 };
} }
)");
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK) << "the device runs vs.1.1 and ps.1.1";
    EXPECT_STREQ(t.Name, "Shaded");
    fx->SetTechnique(t.Name);
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.m[3][0] = 0.5f;  // moved right by a quarter of the picture: v * M puts translation in the last row
    fx->SetMatrix("mTot", &m);
    // White times the tint is the tint itself, so the probed colour depends on the pixel constant
    // alone.
    fx->SetTexture("tDif", Solid(0xFFFFFFFF));
    Frame();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    // The top half of the picture (y from 0 to 1 in clip space), left part.
    ClipVertex v[6] = {{-1, 1, 0.5f, 0, 0}, {0, 1, 0.5f, 1, 0}, {0, 0, 0.5f, 1, 1},
                       {-1, 1, 0.5f, 0, 0}, {0, 0, 0.5f, 1, 1}, {-1, 0, 0.5f, 0, 1}};
    // This code describes the vertex layout. The pass's vertex shader must still be the one that
    // runs, since only it applies mTot: x from -1 to 0 becomes -0.5 to 0.5, which is pixels 16 to
    // 48 of 64.
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]), D3D_OK);
    ASSERT_EQ(fx->End(), D3D_OK);
    dev->EndScene();
    const auto px = Read();
    // Shifted by +0.5 in x: the quad covers x from 16 to 32 of 64, top rows.
    EXPECT_TRUE(gfxtest::Near(At(px, 24, 8), 0xFF00FF00, 3)) << "tinted by the pixel constant";
    // Together with the probe at row 8 this catches a picture drawn upside down, which would put
    // the green here and the clear colour at the top.
    EXPECT_TRUE(gfxtest::Near(At(px, 24, 40), 0xFF000040, 3)) << "nothing in the bottom half";
    // Without the shift the quad would start at the left edge and cover pixel 8.
    EXPECT_TRUE(gfxtest::Near(At(px, 8, 8), 0xFF000040, 3)) << "the matrix moved it right";
    fx->Release();
}

// Reads in binary mode so the compiler gets the file's exact bytes. A file that cannot be opened
// gives an empty string and no error here.
std::string ReadSample(const char* name) {
    std::ifstream f(std::string(GAME_SOURCE_DIR) + "/data/effects/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The 48-byte mesh vertex: position, normal, three texture-coordinate pairs.
struct MeshVertex {
    // The order of the members is the fixed order of a vertex format with position, normal and
    // three texture sets. A change here needs the same change in the format code set before the
    // draw.
    float x, y, z, nx, ny, nz, u0, v0, u1, v1, u2, v2;
};

TEST_F(EffectDraw, SampleBumpEffectLightsThroughItsNormalMap) {
    for (const char* name : {"bump.fx", "bumped_specular.fx", "bump_plus_specular.fx", "bump_water.fx"}) {
        // Puts the file name on failures, including those reported inside Compile, which knows
        // only the name "draw.fx".
        SCOPED_TRACE(name);
        D3DXEffect* fx = Compile(ReadSample(name));
        ASSERT_NE(fx, nullptr);
        D3DXTECHNIQUE_DESC t{};
        ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
        // The search returns the first technique that validates, so getting "Flat" would mean the
        // device had turned down the shader version.
        EXPECT_STRNE(t.Name, "Flat") << "the shader technique compiles on the device";
        fx->Release();
    }
    D3DXEffect* fx = Compile(ReadSample("bump.fx"));
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
    fx->SetTechnique(t.Name);
    D3DXMATRIX id;
    std::memset(&id, 0, sizeof id);
    id.m[0][0] = id.m[1][1] = id.m[2][2] = id.m[3][3] = 1.0f;
    // With both matrices as identity, the vertices are already in clip space and their normals are
    // already world normals.
    fx->SetMatrix("mTot", &id);
    fx->SetMatrix("mWld", &id);
    // The light runs along +z and the quad's normal along -z, so the surface faces the light
    // squarely and the diffuse term is at its full value of 1.
    const D3DXVECTOR4 sDir(0, 0, 1, 0), sCol(0.5f, 0.5f, 0.5f, 1), camera(0, 0, -10, 0);
    fx->SetVector("sDir", &sDir);
    fx->SetVector("sCol", &sCol);
    fx->SetVector("vCPS", &camera);
    fx->SetTexture("tDif", Solid(0xFFFF0000));
    // Normal maps store each component as (n + 1) / 2, so 0x80 decodes to about 0 and 0xFF to 1.
    // The small error in 0x80 is one reason the final probe needs a tolerance.
    fx->SetTexture("tDf3", Solid(0xFF8080FF));  // a flat normal map: straight out of the surface
    Frame();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    // A quad over the whole picture facing the light (normal towards -z).
    auto vert = [](float x, float y) { return MeshVertex{x, y, 0.5f, 0, 0, -1, (x + 1) / 2, (1 - y) / 2, 0, 0, 0, 0}; };
    // The corner (-1, 1) gets texture coordinates (0, 0) and (1, -1) gets (1, 1); v is flipped
    // because it runs downwards while clip-space y runs up.
    MeshVertex v[6] = {vert(-1, 1), vert(1, 1), vert(1, -1), vert(-1, 1), vert(1, -1), vert(-1, -1)};
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]), D3D_OK);
    ASSERT_EQ(fx->End(), D3D_OK);
    dev->EndScene();
    const auto px = Read();
    // Full light through the flat normal map: red x (sky 0.5 + ambient 0.3).
    EXPECT_TRUE(gfxtest::Near(At(px, 32, 24), gfxtest::Rgb(0.8, 0, 0), 8));
    fx->Release();
}

TEST_F(EffectDraw, EveryInstructionTranslatesToShadersTheDeviceCompiles) {
    // One pass per shader; each program is compiled and linked by the device
    // when the technique is validated.
    const std::string vs = R"(VertexShader = decl { stream 0; float v0[3]; float v3[3]; D3DCOLOR v5; float v7[2]; }
        asm { vs.1.1
              def c90, 1.0, 0.5, 0.25, 2.0
              mov r0, v0
              add r1, r0, c1
              sub r1, r1, -c2.x
              mul r2, r1, c3
              mad r3, r2, c4, r1
              dp3 r4.x, r3, c5
              dp4 r4.y, r3, c6
              rcp r4.z, r4.x
              rsq r4.w, r4.y
              min r5, r4, c90
              max r5, r5, -c90
              slt r6, r5, c7
              sge r7, r5, c7
              exp r8.x, r5.x
              expp r8.y, r5.y
              log r8.z, r5.z
              logp r8.w, r5.w
              lit r9, r8
              dst r10, r9, r8
              frc r11, r10
              mov a0.x, r11.x
              mov r0.xz, c[a0.x + 10].yyww
              m4x3 r1.xyz, v0, c12
              m3x4 r2, v3, c16
              m3x3 r3.xyz, v3, c20
              m3x2 r4.xy, v3, c24
              m4x4 oPos, v0, c0
              mov oD0, v5
              mov oD1, r11
              mov oT0.xy, v7
              mov oT1, r2
              mov oFog.x, r0.z
              nop
        };)";
    // Each pass pairs the same vertex shader with a pixel shader of another version, using forms
    // that version brings: paired instructions and source modifiers in ps.1.1, dp4 and cmp in
    // ps.1.2, and a phase split with texld in ps.1.4.
    const std::string text = "technique Many {\n pass P11 { " + vs + R"(
        PixelShader = asm { ps.1.1
              def c7, 0.5, 0.5, 0.5, 0.5
              tex t0
              texcoord t1
              texkill t2
              mov r1, t0_bias
              add_x2 r1, r1, 1-t1
              sub_d2 r1.rgb, r1, -v0
              +mul r1.a, r1.a, v1.a
              mad_sat r0, r1, c0, t0_bx2
              lrp r0, c7, r0, t1
              dp3_x4 r1, r0, c1
              mov r0.a, r1.b
              cnd r0, r0.a, r1, t0
        }; }
 pass P12 { )" + vs + R"(
        PixelShader = asm { ps.1.2
              tex t0
              dp4 r0, t0, c0
              cmp r0, r0, t0, c1
        }; }
 pass P14 { )" + vs + R"(
        PixelShader = asm { ps.1.4
              texld r0, t0
              texcrd r1, t1.xyz
              mul_x8 r2, r0, r1
              phase
              texld r3, r2
              cnd r0, r3, r0, c0
              cmp r0, r0, r3, -c1
              mov r0.a, r3.a
        }; }
}
)";
    D3DXEffect* fx = Compile(text);
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    // A technique is valid only if each of its passes is, so one rejected program is enough to
    // fail this check.
    EXPECT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK) << "every program compiled and linked";
    EXPECT_EQ(t.Passes, 3u);
    fx->Release();
}

TEST_F(EffectDraw, TexturesFromBlockAndSixteenBitFilesDraw) {
    // A DXT1 file (red) and a 32-bit file converted to R5G6B5 (blue).
    std::string dds = imgwrite::DdsHeader(4, 4, 1, {imgwrite::FourCC('D', 'X', 'T', '1')});
    // A 4 x 4 DXT1 image is a single 8-byte block, so these bytes are all the pixel data the file
    // has.
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    dds.append(reinterpret_cast<const char*>(red), 8);
    const std::string tga = imgwrite::Tga(4, 4, std::vector<uint32_t>(16, 0xFF0000FF), {2, 32, false, false, 8, 24, ""});
    // D3DFMT_UNKNOWN keeps the file's own format, so the first case draws from compressed blocks,
    // while the second forces a conversion. Full blue survives the cut to five bits, since 31 of
    // 31 expands back to 255.
    const struct {
        const std::string* file;
        D3DFORMAT format;
        uint32_t colour;
    } cases[] = {{&dds, D3DFMT_UNKNOWN, 0xFFFF0000}, {&tga, D3DFMT_R5G6B5, 0xFF0000FF}};
    for (const auto& c : cases) {
        GfxTexture* tex = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, c.file->data(), UINT(c.file->size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, c.format, D3DPOOL_MANAGED,
                                                      D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr,
                                                      &tex),
                  D3D_OK)
            << D3DXGetLastTextureError();
        // Handed to the fixture at once, so it is released even if a later assertion ends the
        // test.
        textures.push_back(tex);
        Frame();
        dev->SetTexture(0, tex);
        // Stage 0 passes the texel through alone, so the probe sees what the loader produced,
        // without the vertex colour.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        ASSERT_NO_FATAL_FAILURE(FullScreenQuad());
        dev->EndScene();
        // Empties the stage before the next case and before teardown releases the texture.
        dev->SetTexture(0, nullptr);
        const auto px = Read();
        EXPECT_TRUE(gfxtest::Near(At(px, 32, 24), c.colour, 4));
    }
}

}  // namespace
