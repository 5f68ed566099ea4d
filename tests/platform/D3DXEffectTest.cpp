// Effect files: compiling, technique choice and validation, running passes
// (states set and restored, shader constants), compile errors, and the four
// effect files of the sample data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dx/D3DXEffect.h"
#include "tests/world/FakeTextureDevice.h"

using namespace pgfx;

namespace {

// A runner that accepts every program and remembers what it was given.
class FakeRunner : public D3DXShaderRunner {
public:
    // Versions are compared as plain numbers, so 0x0104 for ps.1.4 passes with the default maxPs
    // and fails once a test lowers maxPs to 0x0101.
    bool Supports(DWORD vs, DWORD ps) override { return vs <= maxVs && ps <= maxPs; }
    // Copies the description, so a test can read it after the effect has moved on or freed its
    // program. The returned handle is the address of the counter: non-null, as a valid program
    // must be, but the same for each program, so handles can't be told apart.
    void* CreateProgram(const D3DXShaderProgramDesc& desc, std::string&) override {
        last = desc;
        ++programs;
        return &programs;
    }
    void DestroyProgram(void*) override { --programs; }
    // The counts are in registers of four floats, hence the factor 4. Component k of register n is
    // found at index n * 4 + k. The values are copied because the tests look at them after the
    // call has returned.
    void Bind(void*, const float* vc, int vn, const float* pc, int pn) override {
        vsConst.assign(vc, vc + vn * 4);
        psConst.assign(pc, pc + pn * 4);
        bound = true;
    }
    // Clears the flag and leaves the copied constants in place, so they describe the latest Bind
    // even after the pass has ended.
    void Unbind() override { bound = false; }

    // Tests lower these before the runner is asked, to play a weaker device.
    DWORD maxVs = 0x0101, maxPs = 0x0104;
    // Programs alive now: created minus destroyed. Zero after a release or a device loss means
    // that none leaked.
    int programs = 0;
    bool bound = false;
    D3DXShaderProgramDesc last;
    std::vector<float> vsConst, psConst;
};

// Gives each test a fresh fake device with no shader runner. A test that wants shaders registers
// its own runner, and the tests read the device's recorded states directly.
class EffectTest : public ::testing::Test {
protected:
    // The runners are locals of the test bodies and are gone by the time this runs, while dev
    // still lives. Clearing the registration keeps the device from holding a dangling pointer.
    void TearDown() override { D3DXSetShaderRunner(&dev, nullptr); }

    // Compiles text under the name test.fx, which is the prefix the error messages are checked
    // for. Returns null on failure; otherwise the caller owns the effect and must release it. Both
    // out parameters may be left null.
    D3DXEffect* Compile(const std::string& text, std::string* messages = nullptr, HRESULT* result = nullptr) {
        D3DXEffect* fx = nullptr;
        ID3DXBuffer* msg = nullptr;
        const HRESULT hr = D3DXCreateEffect(&dev, text.data(), UINT(text.size()), "test.fx", &fx, &msg);
        if (result) *result = hr;
        // The text belongs to the buffer, so it is copied before the release below. No buffer
        // gives an empty string, which clears whatever the caller's string held.
        if (messages) *messages = msg ? static_cast<const char*>(msg->GetBufferPointer()) : "";
        if (msg) msg->Release();
        return fx;
    }

    testgfx::FakeDevice dev;
};

// The order matters: Shaded stands first, so it wins whenever shaders can run, and Fixed is found
// only when Shaded is skipped. The declaration packs 3 + 3 + 2 floats into one stream, which puts
// v7 at byte 24 of a 32-byte vertex. The matrix fills c0 to c3 and lPos goes to c8, so the two
// don't overlap.
const char* kTwoTechniques = R"(
matrix mTot;
vector lPos = {1, 2, 3, 4};
texture tDif;
technique Shaded
{
    pass P0
    {
        VertexShaderConstant4[0] = <mTot>;
        VertexShaderConstant1[8] = <lPos>;
        PixelShaderConstant1[2] = {0.25, 0.5, 0.75, 1.0};
        Texture[0] = <tDif>;
        VertexShader = decl { stream 0; float v0[3]; float v3[3]; float v7[2]; }
                       asm { vs.1.1
                             m4x4 oPos, v0, c0
                             mov oT0.xy, v7 };
        PixelShader = asm { ps.1.1
                            tex t0
                            mul r0, t0, c2 };
    }
}
technique Fixed
{
    pass P0
    {
        Texture[0] = <tDif>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture | Complement;
        Lighting = False;
        CullMode = None;
        ZBias = 2;
    }
}
)";

// No runner is registered, so the search must pass over Shaded although it comes first in the
// text.
TEST_F(EffectTest, WithoutShadersTheFixedTechniqueIsChosenAndItsStatesRestored) {
    D3DXEffect* fx = Compile(kTwoTechniques);
    ASSERT_NE(fx, nullptr);
    D3DXEFFECT_DESC d{};
    fx->GetDesc(&d);
    EXPECT_EQ(d.Parameters, 3u);
    EXPECT_EQ(d.Techniques, 2u);
    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
    EXPECT_STREQ(t.Name, "Fixed");
    EXPECT_EQ(t.Passes, 1u);
    ASSERT_EQ(fx->SetTechnique(t.Name), D3D_OK);
    ASSERT_EQ(fx->Validate(), D3D_OK);
    // A search that starts from a name goes on behind that technique, so starting from the last
    // one has to fail.
    EXPECT_NE(fx->FindNextValidTechnique("Fixed", &t), D3D_OK) << "none after the last";

    // The test keeps its own reference to the texture, and the fake counts living textures in
    // dev.liveTextures.
    testgfx::FakeTexture* tex = new testgfx::FakeTexture(1, 1, 1, D3DFMT_A8R8G8B8, &dev.liveTextures);
    ASSERT_EQ(fx->SetTexture("tDif", tex), D3D_OK);
    EXPECT_NE(fx->SetVector("tDif", nullptr), D3D_OK);
    // The three starting values differ from what the pass sets (1 against False, CCW against None,
    // MODULATE against SelectArg1). Otherwise a restore that did nothing would go unnoticed.
    dev.SetRenderState(D3DRS_LIGHTING, 1);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    EXPECT_EQ(dev.render[D3DRS_LIGHTING], 0u);
    EXPECT_EQ(dev.render[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    EXPECT_EQ(dev.render[D3DRS_ZBIAS], 2u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((dev.stage_[{0, D3DTSS_COLOROP}]), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ((dev.stage_[{0, D3DTSS_COLORARG1}]), D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    EXPECT_EQ(dev.stages[0], tex);
    // The technique has one pass, so index 1 is already past the end. The refusal must not disturb
    // the restore that End does next.
    EXPECT_NE(fx->Pass(1), D3D_OK);
    ASSERT_EQ(fx->End(), D3D_OK);
    EXPECT_EQ(dev.render[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(dev.render[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    EXPECT_EQ((dev.stage_[{0, D3DTSS_COLOROP}]), DWORD(D3DTOP_MODULATE));
    // Stage 0 had no texture before Begin, so restoring it means unbinding tex.
    EXPECT_EQ(dev.stages[0], nullptr);
    // The effect goes first and the test's own reference second. If the effect had kept a
    // reference, the count checked below would stay at 1.
    fx->Release();
    tex->Release();
    EXPECT_EQ(dev.liveTextures, 0) << "the effect gave back its texture reference";
}

// Follows one effect through its whole life with shaders: choice, constants, generated code,
// device loss and release.
TEST_F(EffectTest, WithAShaderRunnerTheShaderTechniqueRunsWithItsConstants) {
    FakeRunner runner;
    D3DXSetShaderRunner(&dev, &runner);
    D3DXEffect* fx = Compile(kTwoTechniques);
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
    EXPECT_STREQ(t.Name, "Shaded");
    ASSERT_EQ(fx->SetTechnique("Shaded"), D3D_OK);
    D3DXMATRIX m;
    // Element [r][c] becomes 4r + c + 1, so rows read 1 2 3 4, 5 6 7 8 and so on, while the first
    // column reads 1, 5, 9, 13. A missing transpose would show at once.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i + 1);
    ASSERT_EQ(fx->SetMatrix("mTot", &m), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    // Has to stop the test on failure, because the constant vectors indexed below are empty until
    // Bind has run.
    ASSERT_TRUE(runner.bound);
    // Register c0 holds the matrix's first column, so that m4x4 gives v * M.
    EXPECT_FLOAT_EQ(runner.vsConst[0], 1.0f);
    EXPECT_FLOAT_EQ(runner.vsConst[1], 5.0f);
    EXPECT_FLOAT_EQ(runner.vsConst[2], 9.0f);
    EXPECT_FLOAT_EQ(runner.vsConst[3], 13.0f);
    // Register c3 starts with the top of the fourth column, which is 4.
    EXPECT_FLOAT_EQ(runner.vsConst[3 * 4 + 0], 4.0f);
    EXPECT_FLOAT_EQ(runner.vsConst[8 * 4 + 2], 3.0f) << "the initial value of lPos";
    // Component y of c2, from the literal list in the pass.
    EXPECT_FLOAT_EQ(runner.psConst[2 * 4 + 1], 0.5f);
    // Asserted before the third input is indexed.
    ASSERT_EQ(runner.last.inputs.size(), 3u);
    EXPECT_EQ(runner.last.inputs[2].reg, 7);
    // v0 and v3 take 12 bytes each, so v7 starts at 24. Its own 8 bytes bring the stride to 32.
    EXPECT_EQ(runner.last.inputs[2].offset, 24);
    EXPECT_EQ(runner.last.strides[0], 32);
    // The m4x4 macro has to come out as dot products, the first of them against c[0]. This fits
    // the column-wise upload checked above.
    EXPECT_NE(runner.last.vertexGlsl.find("dot((v0.xyzw), c[0])"), std::string::npos) << runner.last.vertexGlsl;
    EXPECT_NE(runner.last.fragmentGlsl.find("texture(s0, dx_T0.xy)"), std::string::npos);
    ASSERT_EQ(fx->End(), D3D_OK);
    EXPECT_FALSE(runner.bound);
    // After a loss Begin is refused until OnResetDevice has been called. The program count is read
    // after Pass, since the program is made again on use.
    fx->OnLostDevice();
    EXPECT_EQ(runner.programs, 0) << "programs dropped on device loss";
    EXPECT_NE(fx->Begin(&passes, 0), D3D_OK);
    fx->OnResetDevice();
    EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
    fx->Pass(0);
    fx->End();
    EXPECT_EQ(runner.programs, 1) << "made again on first use";
    fx->Release();
    EXPECT_EQ(runner.programs, 0);
}

// The two techniques fail for different reasons: the first needs ps.1.4, the second a colour
// operation that the device refuses. With both out, the search finds nothing.
TEST_F(EffectTest, TechniquesTheDeviceCannotRunAreNotValid) {
    FakeRunner runner;
    // Below the 0x0104 of ps.1.4, while the vertex shader's vs.1.1 would still be accepted.
    runner.maxPs = 0x0101;
    D3DXSetShaderRunner(&dev, &runner);
    dev.refusedColorOps = {D3DTOP_DOTPRODUCT3};
    D3DXEffect* fx = Compile(R"(
technique NeedsPs14 { pass P0 {
    VertexShader = decl { stream 0; float v0[3]; } asm { vs.1.1
        mov oPos, v0 };
    PixelShader = asm { ps.1.4
        texcrd r0, t0
        mov r0, r0 };
} }
technique NeedsDot3 { pass P0 { ColorOp[0] = DotProduct3; } }
)");
    ASSERT_NE(fx, nullptr);
    D3DXTECHNIQUE_DESC t{};
    EXPECT_NE(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
    EXPECT_NE(fx->Validate(), D3D_OK);
    // Named outside the check because a brace list with a comma can't stand bare in a macro
    // argument.
    const std::pair<DWORD, DWORD> colorOp0{0, D3DTSS_COLOROP};
    EXPECT_EQ(dev.stage_[colorOp0], 0u) << "validation leaves the device as it was";
    fx->Release();
}

TEST_F(EffectTest, CompileErrorsNameTheLineAndTheFault) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"technique T { pass P { ColourOp[0] = Modulate; } }", "test.fx(1): unknown state 'ColourOp'"},
        {"technique T {\n pass P {\n ColorOp[0] = Multiply;\n } }", "test.fx(3): unknown value 'Multiply'"},
        {"technique T { pass P { Texture[0] = <tMissing>; } }", "unknown parameter 'tMissing'"},
        {"vector v;\ntechnique T { pass P { Texture[0] = <v>; } }", "wrong type"},
        {"technique T { pass P { ZEnable = True } }", "expected ';'"},
        {"technique T { pass P { ColorOp[9] = Modulate; } }", "out of range"},
        {"technique T { pass P { ColorOp = Modulate; } }", "needs an index"},
        {"matrix m;\nmatrix m;\ntechnique T { pass P { ZEnable = True; } }", "test.fx(2): parameter 'm' defined twice"},
        {"technique T { pass P {\n VertexShader = decl { float v0[3]; }\n asm { vs.1.1\n mov oPos, v0\n frob r0, v0\n };\n } }",
         "test.fx(5): unknown instruction (frob)"},
        {"technique T { pass P { VertexShader = decl { float v0[3]; } asm { vs.2.0\n mov oPos, v0 }; } }",
         "expected vs.1.0 or vs.1.1"},
        {"technique T { pass P { VertexShader = decl { float v0[3]; } asm { vs.1.1\n mov oPos, v99 }; } }",
         "bad source register"},
        {"technique T { pass P { VertexShader = decl { float v0[3]; } asm { vs.1.1\n mov oPos.yx, v0 }; } }",
         "bad destination register"},
        {"technique T { pass P { VertexShader = decl { float v0[3]; } asm { vs.1.1\n mov oPos, v0 };\n"
         " PixelShader = asm { ps.1.1\n dp4 r0, t0, t0 }; } }",
         "test.fx(4): unknown instruction (dp4)"},
        {"technique T { pass P { PixelShader = asm { ps.1.1\n mov r0, v0 }; } }", "needs a vertex shader"},
        {"technique T { pass P { VertexShader = asm { vs.1.1\n mov oPos, v0 }; } }", "without a declaration"},
        {"technique T { pass P { VertexShader = decl { float v0[3]; } asm { vs.1.1\n mov oPos, v0\n", "test.fx(1): block without its closing '}'"},
        {"// nothing but a comment\n", "no technique"},
        {"technique T { }", "technique without passes"},
        {"texture t = 4;\ntechnique T { pass P { } }", "a texture has no initial value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string messages;
        // Zero equals D3D_OK, so the check for D3DXERR_INVALIDDATA also fails if the result was
        // never written.
        HRESULT hr = 0;
        D3DXEffect* fx = Compile(c.text, &messages, &hr);
        EXPECT_EQ(fx, nullptr);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// Every number the effect text holds, at and just past its limit and as NaN,
// infinity or a value no field can hold: refused with its line, or taken as
// the documented value.
TEST_F(EffectTest, NumbersOutsideTheirFieldAreRefusedWithTheirLine) {
    const std::string vs = "VertexShader = decl { stream 0; float v0[3]; } asm { vs.1.1\n mov oPos, v0 };\n";
    auto pass = [](const std::string& body) { return "technique T { pass P {\n" + body + "\n} }"; };
    // A "def" in the vertex shader (line 3) or in the pixel shader (line 5).
    auto def = [&](bool pixel, const std::string& value) {
        // The value is placed second in the vertex constant and third in the pixel constant, so
        // components after the first are checked too.
        if (!pixel)
            return pass("VertexShader = decl { float v0[3]; } asm { vs.1.1\n def c1, 0, " + value +
                        ", 0, 0\n mov oPos, v0 };");
        return pass(vs + "PixelShader = asm { ps.1.1\n def c1, 0, 0, " + value + ", 0\n mov r0, c1 };");
    };
    // Limits come in pairs, the last good value and the first bad one, such as 95 and 96. Two
    // index messages are told apart: -1, 2.5 or 256 is a bad index in itself, while 96 is a proper
    // index beyond that state's registers. 1e30 shows that the limit depends on the type, as it
    // fits a float but not a dword.
    const struct {
        std::string text;
        const char* message;  // empty: compiles
    } cases[] = {
        // Indices of states, stages and constants.
        {pass("VertexShaderConstant[-nan] = {1, 2, 3, 4};"), "test.fx(2): bad index of 'VertexShaderConstant'"},
        {pass("VertexShaderConstant[nan] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[-inf] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[1e30] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[-1] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[2.5] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[256] = {1, 2, 3, 4};"), "test.fx(2): bad index"},
        {pass("VertexShaderConstant[96] = {1, 2, 3, 4};"), "test.fx(2): index of 'VertexShaderConstant' out of range"},
        {pass("VertexShaderConstant[95] = {1, 2, 3, 4};"), ""},
        {pass("PixelShaderConstant[8] = {1, 2, 3, 4};"), "out of range"},
        {pass("PixelShaderConstant[7] = {1, 2, 3, 4};"), ""},
        {pass("ColorOp[8] = Modulate;"), "test.fx(2): index of 'ColorOp' out of range"},
        {pass("ColorOp[7] = Modulate;"), ""},
        {pass("Texture[8] = NULL;"), "out of range"},
        {"matrix m;\n" + pass("WorldTransform[4] = <m>;"), "test.fx(3): index of 'WorldTransform' out of range"},
        {"matrix m;\n" + pass("WorldTransform[3] = <m>;"), ""},
        // State values: dwords from -2^31 to 2^32-1, floats within float range.
        {pass("ZBias = -nan;"), "test.fx(2): value '-nan' out of range for 'ZBias'"},
        {pass("AlphaRef = -inf;"), "test.fx(2): value '-inf' out of range for 'AlphaRef'"},
        {pass("AlphaRef = 8e88;"), "out of range"},
        {pass("AlphaRef = 1e30;"), "out of range"},
        {pass("TextureFactor = 4294967296;"), "value '4294967296' out of range"},
        {pass("TextureFactor = 4294967295;"), ""},
        {pass("ZBias = -2147483649;"), "value '-2147483649' out of range"},
        {pass("ZBias = -2147483648;"), ""},
        {pass("TextureFactor = 0x1FFFFFFFF;"), "out of range"},
        {pass("MipMapLodBias[0] = -nan;"), "test.fx(2): value '-nan' out of range for 'MipMapLodBias'"},
        {pass("BumpEnvMat00[1] = -inf;"), "out of range"},
        {pass("BumpEnvMat01[1] = 3.5e38;"), "out of range"},
        {pass("BumpEnvMat01[1] = 1e30;"), ""},
        // Parameter initial values.
        {"dword d = -nan;\n" + pass(""), "test.fx(1): value '-nan' out of range for 'd'"},
        {"dword d = 4294967296;\n" + pass(""), "test.fx(1): value '4294967296' out of range for 'd'"},
        {"dword d = 1e30;\n" + pass(""), "out of range"},
        {"float f = -inf;\n" + pass(""), "test.fx(1): value '-inf' out of range for 'f'"},
        {"float f = 8e88;\n" + pass(""), "out of range"},
        {"float f = 1e30;\n" + pass(""), ""},
        {"vector v = {1, -nan, 3, 4};\n" + pass(""), "test.fx(1): number '-nan' out of range"},
        {"matrix m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1e39};\n" + pass(""), "out of range"},
        {"vector v = {1, 2, 3, 1e30};\n" + pass(""), ""},
        // Constant lists and the constants that shaders define.
        {pass("PixelShaderConstant[0] = {0.5, -inf, 0, 1};"), "test.fx(2): number '-inf' out of range"},
        {pass("VertexShaderConstant[0] = {1e39, 0, 0, 0};"), "out of range"},
        {def(false, "-nan"), "test.fx(3): number out of range (def)"},
        {def(false, "1e39"), "number out of range (def)"},
        {def(false, "-inf"), "number out of range (def)"},
        {def(false, "1e30"), ""},
        {def(true, "-nan"), "test.fx(5): number out of range (def)"},
        {def(true, "8e88"), "number out of range (def)"},
        // Declarations: streams, registers, element sizes and skips.
        {pass("VertexShader = decl { stream 8; float v0[3]; } asm { vs.1.1\n mov oPos, v0 };"), "bad stream number"},
        {pass("VertexShader = decl { stream 99999999999; float v0[3]; } asm { vs.1.1\n mov oPos, v0 };"),
         "bad stream number"},
        {pass("VertexShader = decl { float v16[3]; } asm { vs.1.1\n mov oPos, v0 };"), "bad declaration register"},
        {pass("VertexShader = decl { float v99999999999[3]; } asm { vs.1.1\n mov oPos, v0 };"),
         "bad declaration register"},
        {pass("VertexShader = decl { float v0[5]; } asm { vs.1.1\n mov oPos, v0 };"), "bad element size"},
        {pass("VertexShader = decl { float v0[99999999999]; } asm { vs.1.1\n mov oPos, v0 };"), "bad element size"},
        {pass("VertexShader = decl { float v0[0]; } asm { vs.1.1\n mov oPos, v0 };"), "bad element size"},
        {pass("VertexShader = decl { skip 17; float v0[3]; } asm { vs.1.1\n mov oPos, v0 };"), "bad skip count"},
        {pass("VertexShader = decl { skip 16; float v15[4]; } asm { vs.1.1\n mov oPos, v15 };"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string messages;
        HRESULT hr = 0;
        D3DXEffect* fx = Compile(c.text, &messages, &hr);
        // An empty message marks a text that must compile. The effect is released here and the
        // failure checks below are skipped.
        if (!*c.message) {
            EXPECT_EQ(hr, D3D_OK) << messages;
            if (fx) fx->Release();
            continue;
        }
        EXPECT_EQ(fx, nullptr);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// Values at the limits land where they belong: a dword state takes the two's
// complement of a negative number, a float parameter reads as a dword held to
// the dword range, and constants that run past the last register are cut
// there instead of spilling into the pixel-shader registers behind them.
TEST_F(EffectTest, ValuesAtTheLimitsTakeTheirDocumentedValue) {
    // The numbers in the effect text are chosen to overrun. Four columns from register 94 would
    // reach 97 although 95 is the last, and two vectors from pixel register 7 would reach 8
    // although 7 is the last. The nines are the part that must vanish.
    FakeRunner runner;
    D3DXSetShaderRunner(&dev, &runner);
    D3DXEffect* fx = Compile(R"(
float fBig = 1e30;
float fLow = -1e30;
dword dTop = 4294967295;
matrix mTot = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
technique T { pass P {
    ZBias = -2;
    TextureFactor = <fBig>;
    Ambient = <fLow>;
    VertexShaderConstant4[94] = <mTot>;
    PixelShaderConstant2[7] = {0.5, 0.25, 0.125, 1, 9, 9, 9, 9};
    VertexShader = decl { float v0[3]; } asm { vs.1.1
        mov oPos, v0 };
} }
)");
    ASSERT_NE(fx, nullptr);
    DWORD d = 0;
    EXPECT_EQ(fx->GetDword("dTop", &d), D3D_OK);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    float f = 0;
    EXPECT_EQ(fx->GetFloat("fBig", &f), D3D_OK);
    EXPECT_FLOAT_EQ(f, 1e30f);
    // Read back as a dword below, the NaN gives 0.
    EXPECT_EQ(fx->SetFloat("fLow", std::nanf("")), D3D_OK) << "a caller's NaN is stored, not converted";
    EXPECT_EQ(fx->GetDword("fLow", &d), D3D_OK);
    EXPECT_EQ(d, 0u);
    // Puts the low value back before the pass runs, because Ambient reads fLow. With the NaN left
    // in place it would come out as 0 instead of 0x80000000.
    EXPECT_EQ(fx->SetFloat("fLow", -1e30f), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->Pass(0), D3D_OK);
    // -2 wraps to 2^32 - 2. The two states after it are held to the ends of the dword range
    // instead: 1e30 to 2^32 - 1, and -1e30 to -2^31, whose bits are 0x80000000.
    EXPECT_EQ(dev.render[D3DRS_ZBIAS], 0xFFFFFFFEu);
    EXPECT_EQ(dev.render[D3DRS_TEXTUREFACTOR], 0xFFFFFFFFu);
    EXPECT_EQ(dev.render[D3DRS_AMBIENT], 0x80000000u);
    // Bind receives the full register sets, 96 and 8, and not just the registers that were
    // written. Both sizes are asserted before the vectors are indexed.
    ASSERT_EQ(runner.vsConst.size(), 96u * 4);
    ASSERT_EQ(runner.psConst.size(), 8u * 4);
    // Registers 94 and 95 hold the matrix's first two columns; the other two are cut.
    EXPECT_FLOAT_EQ(runner.vsConst[94 * 4 + 1], 5.0f);
    // The second column is 2, 6, 10, 14, so its last component is 14.
    EXPECT_FLOAT_EQ(runner.vsConst[95 * 4 + 3], 14.0f);
    EXPECT_FLOAT_EQ(runner.psConst[7 * 4 + 2], 0.125f);
    // Registers 0 to 6 were never set. A matrix column spilling over from register 96 would show
    // up here as 3, 7, 11, 15.
    for (int i = 0; i < 7 * 4; ++i) EXPECT_EQ(runner.psConst[size_t(i)], 0.0f) << "pixel register float " << i;
    fx->End();
    fx->Release();
}

// A file that can't be opened is reported like bad data, with a message. A null device is an
// invalid call, and there the message pointer may be null.
TEST_F(EffectTest, MissingFileAndBadArguments) {
    D3DXEffect* fx = nullptr;
    ID3DXBuffer* msg = nullptr;
    EXPECT_EQ(D3DXCreateEffectFromFile(&dev, "effects\\nothere.fx", &fx, &msg), D3DXERR_INVALIDDATA);
    // Asserted because the next line reads through the pointer. The message repeats the path just
    // as it was passed, backslash included.
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(static_cast<const char*>(msg->GetBufferPointer()), "effects\\nothere.fx: cannot open file");
    msg->Release();
    EXPECT_EQ(D3DXCreateEffect(nullptr, "x", 1, "x", &fx, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx, nullptr);
}

// Returns the whole file unchanged, or an empty string if it can't be opened. The caller has to
// check for that.
std::string ReadSample(const char* name) {
    std::ifstream f(std::string(GAME_SOURCE_DIR) + "/data/effects/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each sample is compiled once and then searched twice, without and with a runner. What counts as
// valid must therefore follow the runner registered at the time of the search, not the one at
// compile time.
TEST_F(EffectTest, SampleEffectsCompileWithAShaderAndAFixedTechnique) {
    FakeRunner runner;
    for (const char* name : {"bump.fx", "bumped_specular.fx", "bump_plus_specular.fx", "bump_water.fx"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadSample(name);
        // Stops at a missing sample before it can turn into a misleading compile error.
        ASSERT_FALSE(text.empty());
        std::string messages;
        D3DXEffect* fx = Compile(text, &messages);
        ASSERT_NE(fx, nullptr) << messages;
        // These parameters have to exist in each of the four samples, whichever technique ends up
        // in use.
        for (const char* p : {"mTot", "mWld", "vCPS", "lhtR", "lCol", "lPos", "sDir", "sCol", "tDif", "tDf3"}) {
            D3DXPARAMETER_DESC pd{};
            EXPECT_EQ(fx->GetParameterDesc(p, &pd), D3D_OK) << p;
        }
        D3DXTECHNIQUE_DESC t{};
        D3DXSetShaderRunner(&dev, nullptr);
        ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
        EXPECT_STREQ(t.Name, "Flat");
        D3DXSetShaderRunner(&dev, &runner);
        ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
        // The shader technique's name is left open; it just has to come before Flat in the search.
        EXPECT_STRNE(t.Name, "Flat");
        // No pass is run in this test, so the description was filled during the technique search
        // itself.
        EXPECT_EQ(runner.last.strides[0], 48) << "the 48-byte mesh vertex";
        // Released while the runner is still registered, so that its programs can go back to the
        // runner that made them. The runner is then removed, and the next sample compiles without
        // one.
        fx->Release();
        D3DXSetShaderRunner(&dev, nullptr);
    }
}

}  // namespace
