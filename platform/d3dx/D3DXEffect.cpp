// Effect files: the text parser, the compiled effect (parameters, techniques,
// passes of state assignments and shaders) and running a pass on the device.
#include "platform/d3dx/D3DXEffect.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "platform/d3dx/D3DXEffectInternal.h"
#include "platform/fs/FileSystem.h"

using namespace pgfx;

namespace {

// Registers of four floats each. These sizes fix the register arrays of the effect and the highest
// index a constant assignment may name: 95 for vertex shaders, 7 for pixel shaders.
constexpr int kVsConstants = 96;
constexpr int kPsConstants = 8;
// 1 << 20 is 1048576 bytes. D3DXCreateEffect refuses longer text, and the file reader stops soon
// after passing this size.
constexpr size_t kMaxEffectBytes = 1 << 20;

// One table for the whole program, made on first use. It holds plain pointers and nothing here
// deletes a runner, so its owner has to take it out, by registering null for the device, before
// destroying it.
std::map<GfxDevice*, D3DXShaderRunner*>& Runners() {
    static std::map<GfxDevice*, D3DXShaderRunner*> runners;
    return runners;
}

// Numbers from the effect text are taken only when they are finite and fit
// their field. Every comparison is written so that NaN fails it.

// A float field: finite and within float range.
bool ToFloat(double d, float& out) {
    // Infinity can really arrive here: "-inf" is cut as a number token and strtod accepts it.
    if (!(d >= -double(FLT_MAX) && d <= double(FLT_MAX))) return false;
    out = float(d);
    return true;
}

// A dword field: -2^31 .. 2^32-1, negative numbers as their two's complement,
// fractions cut toward zero.
bool ToDword(double d, DWORD& out) {
    // The bounds are open and lie one past the range, so that values whose whole part fits are
    // taken: -2147483648.5 becomes -2147483648 and 4294967295.9 becomes 4294967295.
    if (!(d > -2147483649.0 && d < 4294967296.0)) return false;
    // The step through int64_t is needed because converting a negative double straight to an
    // unsigned type is undefined. With it, -1 becomes 0xFFFFFFFF.
    out = DWORD(int64_t(d));
    return true;
}

// A float read as a dword (a float parameter given to a render state): cut
// toward zero and held to the dword range; NaN reads as 0.
DWORD DwordOfFloat(double d) {
    DWORD out = 0;
    if (ToDword(d, out)) return out;
    // Reached only by values outside the range: 1e10 gives 0xFFFFFFFF and -1e10 gives 0x80000000.
    // NaN fails both comparisons and ends at 0.
    return d > 0 ? 0xFFFFFFFFu : d < 0 ? 0x80000000u : 0u;
}

// A whole number from lo to hi (an index or a count).
bool ToIndex(double d, bool isFloat, int lo, int hi, int& out) {
    // isFloat tells how the number was written, not what it is worth, so an index of 1.0 is
    // refused as well as 1.5.
    if (isFloat || !(d >= lo && d <= hi)) return false;
    out = int(d);
    return true;
}

// Decimal digits, at most `hi` (declaration registers and counts, technique
// numbers); `end` receives what follows them, else they must end the text.
bool DigitsUpTo(const char* s, int hi, int& out, const char** end = nullptr) {
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
        n = n * 10 + (*s - '0');
        // Tested after each digit, so a long run of digits ends here as soon as it passes the
        // limit. A limit of -1, which FindTechnique gives when there are no techniques, refuses
        // every number.
        if (n > hi) return false;
    }
    if (end) *end = s;
    else if (*s) return false;
    out = int(n);
    return true;
}

bool SameNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- states the passes may set ---------------------------------------------------

enum class Values { Number, Bool, Cmp, Blend, BlendOp, Cull, Fill, Shade, TexOp, TexArg, Address, Filter, Float };

// Where an assignment goes when its pass is applied. Render, Stage, Texture and Transform become
// device calls, the two constant targets write the effect's register arrays, and the two shader
// targets are settled while parsing and bound at the end of Apply.
enum class Target { Render, Stage, Texture, VsConst, PsConst, VertexShader, PixelShader, Transform };

// One state name of the effect text. The meaning of code depends on the target: a Direct3D state
// number for Render, Stage and Transform, and a register count for shader constants, where 0 takes
// as many registers as the value fills. indexed allows "[n]" after the name; ParseAssignment also
// demands it, except for transforms.
struct StateDef {
    const char* name;
    Target target;
    DWORD code;
    Values values;
    bool indexed;
};

// Each parsed assignment keeps a pointer to its row here for as long as the effect lives, so the
// table has to stay in static storage. A new state of an existing target needs only a row, as
// Save, Restore and Apply work from target and code.
const StateDef kStates[] = {
    {"ZEnable", Target::Render, D3DRS_ZENABLE, Values::Bool, false},
    {"ZWriteEnable", Target::Render, D3DRS_ZWRITEENABLE, Values::Bool, false},
    {"ZFunc", Target::Render, D3DRS_ZFUNC, Values::Cmp, false},
    {"ZBias", Target::Render, D3DRS_ZBIAS, Values::Number, false},
    {"FillMode", Target::Render, D3DRS_FILLMODE, Values::Fill, false},
    {"ShadeMode", Target::Render, D3DRS_SHADEMODE, Values::Shade, false},
    {"AlphaTestEnable", Target::Render, D3DRS_ALPHATESTENABLE, Values::Bool, false},
    {"AlphaRef", Target::Render, D3DRS_ALPHAREF, Values::Number, false},
    {"AlphaFunc", Target::Render, D3DRS_ALPHAFUNC, Values::Cmp, false},
    {"AlphaBlendEnable", Target::Render, D3DRS_ALPHABLENDENABLE, Values::Bool, false},
    {"SrcBlend", Target::Render, D3DRS_SRCBLEND, Values::Blend, false},
    {"DestBlend", Target::Render, D3DRS_DESTBLEND, Values::Blend, false},
    {"BlendOp", Target::Render, D3DRS_BLENDOP, Values::BlendOp, false},
    {"CullMode", Target::Render, D3DRS_CULLMODE, Values::Cull, false},
    {"DitherEnable", Target::Render, D3DRS_DITHERENABLE, Values::Bool, false},
    {"FogEnable", Target::Render, D3DRS_FOGENABLE, Values::Bool, false},
    {"FogColor", Target::Render, D3DRS_FOGCOLOR, Values::Number, false},
    {"SpecularEnable", Target::Render, D3DRS_SPECULARENABLE, Values::Bool, false},
    {"Lighting", Target::Render, D3DRS_LIGHTING, Values::Bool, false},
    {"Ambient", Target::Render, D3DRS_AMBIENT, Values::Number, false},
    {"ColorVertex", Target::Render, D3DRS_COLORVERTEX, Values::Bool, false},
    {"NormalizeNormals", Target::Render, D3DRS_NORMALIZENORMALS, Values::Bool, false},
    {"TextureFactor", Target::Render, D3DRS_TEXTUREFACTOR, Values::Number, false},
    {"StencilEnable", Target::Render, D3DRS_STENCILENABLE, Values::Bool, false},
    {"ColorWriteEnable", Target::Render, D3DRS_COLORWRITEENABLE, Values::Number, false},
    {"Wrap0", Target::Render, D3DRS_WRAP0, Values::Number, false},
    {"Wrap1", Target::Render, D3DRS_WRAP1, Values::Number, false},
    {"Wrap2", Target::Render, D3DRS_WRAP2, Values::Number, false},
    {"Wrap3", Target::Render, D3DRS_WRAP3, Values::Number, false},
    {"ColorOp", Target::Stage, D3DTSS_COLOROP, Values::TexOp, true},
    {"ColorArg0", Target::Stage, D3DTSS_COLORARG0, Values::TexArg, true},
    {"ColorArg1", Target::Stage, D3DTSS_COLORARG1, Values::TexArg, true},
    {"ColorArg2", Target::Stage, D3DTSS_COLORARG2, Values::TexArg, true},
    {"AlphaOp", Target::Stage, D3DTSS_ALPHAOP, Values::TexOp, true},
    {"AlphaArg0", Target::Stage, D3DTSS_ALPHAARG0, Values::TexArg, true},
    {"AlphaArg1", Target::Stage, D3DTSS_ALPHAARG1, Values::TexArg, true},
    {"AlphaArg2", Target::Stage, D3DTSS_ALPHAARG2, Values::TexArg, true},
    {"ResultArg", Target::Stage, D3DTSS_RESULTARG, Values::TexArg, true},
    {"TexCoordIndex", Target::Stage, D3DTSS_TEXCOORDINDEX, Values::Number, true},
    {"AddressU", Target::Stage, D3DTSS_ADDRESSU, Values::Address, true},
    {"AddressV", Target::Stage, D3DTSS_ADDRESSV, Values::Address, true},
    {"AddressW", Target::Stage, D3DTSS_ADDRESSW, Values::Address, true},
    {"MagFilter", Target::Stage, D3DTSS_MAGFILTER, Values::Filter, true},
    {"MinFilter", Target::Stage, D3DTSS_MINFILTER, Values::Filter, true},
    {"MipFilter", Target::Stage, D3DTSS_MIPFILTER, Values::Filter, true},
    {"MipMapLodBias", Target::Stage, D3DTSS_MIPMAPLODBIAS, Values::Float, true},
    {"MaxMipLevel", Target::Stage, D3DTSS_MAXMIPLEVEL, Values::Number, true},
    {"TextureTransformFlags", Target::Stage, D3DTSS_TEXTURETRANSFORMFLAGS, Values::Number, true},
    {"BumpEnvMat00", Target::Stage, D3DTSS_BUMPENVMAT00, Values::Float, true},
    {"BumpEnvMat01", Target::Stage, D3DTSS_BUMPENVMAT01, Values::Float, true},
    {"BumpEnvMat10", Target::Stage, D3DTSS_BUMPENVMAT10, Values::Float, true},
    {"BumpEnvMat11", Target::Stage, D3DTSS_BUMPENVMAT11, Values::Float, true},
    {"Texture", Target::Texture, 0, Values::Number, true},
    {"VertexShaderConstant", Target::VsConst, 0, Values::Number, true},
    {"VertexShaderConstant1", Target::VsConst, 1, Values::Number, true},
    {"VertexShaderConstant2", Target::VsConst, 2, Values::Number, true},
    {"VertexShaderConstant3", Target::VsConst, 3, Values::Number, true},
    {"VertexShaderConstant4", Target::VsConst, 4, Values::Number, true},
    {"PixelShaderConstant", Target::PsConst, 0, Values::Number, true},
    {"PixelShaderConstant1", Target::PsConst, 1, Values::Number, true},
    {"PixelShaderConstant2", Target::PsConst, 2, Values::Number, true},
    {"PixelShaderConstant3", Target::PsConst, 3, Values::Number, true},
    {"PixelShaderConstant4", Target::PsConst, 4, Values::Number, true},
    {"VertexShader", Target::VertexShader, 0, Values::Number, false},
    {"PixelShader", Target::PixelShader, 0, Values::Number, false},
    {"WorldTransform", Target::Transform, D3DTS_WORLD, Values::Number, true},
    {"ViewTransform", Target::Transform, D3DTS_VIEW, Values::Number, false},
    {"ProjectionTransform", Target::Transform, D3DTS_PROJECTION, Values::Number, false},
};

struct NamedValue {
    const char* name;
    DWORD value;
};

// Finds the number behind a word, using the table for the kind of state. The same word can differ
// by kind: "Add" is 1 as a blend operation and 7 as a texture operation. Number and Float states
// have no table, so a word given to them is refused.
bool LookupValue(Values kind, const std::string& word, DWORD& out) {
    static const NamedValue kBool[] = {{"True", 1}, {"False", 0}};
    static const NamedValue kCmp[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},        {"LessEqual", 4},
                                      {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
    static const NamedValue kBlend[] = {{"Zero", 1},         {"One", 2},         {"SrcColor", 3},
                                        {"InvSrcColor", 4},  {"SrcAlpha", 5},    {"InvSrcAlpha", 6},
                                        {"DestAlpha", 7},    {"InvDestAlpha", 8}, {"DestColor", 9},
                                        {"InvDestColor", 10}, {"SrcAlphaSat", 11}};
    static const NamedValue kBlendOp[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}};
    static const NamedValue kCull[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}};
    static const NamedValue kFill[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
    static const NamedValue kShade[] = {{"Flat", 1}, {"Gouraud", 2}, {"Phong", 3}};
    static const NamedValue kTexOp[] = {
        {"Disable", 1},
        {"SelectArg1", 2},
        {"SelectArg2", 3},
        {"Modulate", 4},
        {"Modulate2x", 5},
        {"Modulate4x", 6},
        {"Add", 7},
        {"AddSigned", 8},
        {"AddSigned2x", 9},
        {"Subtract", 10},
        {"AddSmooth", 11},
        {"BlendDiffuseAlpha", 12},
        {"BlendTextureAlpha", 13},
        {"BlendFactorAlpha", 14},
        {"BlendTextureAlphaPM", 15},
        {"BlendCurrentAlpha", 16},
        {"PreModulate", 17},
        {"ModulateAlpha_AddColor", 18},
        {"ModulateColor_AddAlpha", 19},
        {"ModulateInvAlpha_AddColor", 20},
        {"ModulateInvColor_AddAlpha", 21},
        {"BumpEnvMap", 22},
        {"BumpEnvMapLuminance", 23},
        {"DotProduct3", 24},
        {"MultiplyAdd", 25},
        {"Lerp", 26},
    };
    static const NamedValue kTexArg[] = {{"Diffuse", 0}, {"Current", 1}, {"Texture", 2},
                                         {"TFactor", 3}, {"Specular", 4}, {"Temp", 5}};
    static const NamedValue kAddress[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {"MirrorOnce", 5}};
    static const NamedValue kFilter[] = {{"None", 0},        {"Point", 1},         {"Linear", 2},
                                         {"Anisotropic", 3}, {"FlatCubic", 4},     {"GaussianCubic", 5}};
    auto find = [&](const NamedValue* table, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (SameNoCase(word, table[i].name)) {
                out = table[i].value;
                return true;
            }
        return false;
    };
// The count comes from the array type, so the macro must be given a table itself and not a pointer
// to one.
#define FIND(t) find(t, sizeof(t) / sizeof(t[0]))
    switch (kind) {
        case Values::Bool: return FIND(kBool);
        case Values::Cmp: return FIND(kCmp);
        case Values::Blend: return FIND(kBlend);
        case Values::BlendOp: return FIND(kBlendOp);
        case Values::Cull: return FIND(kCull);
        case Values::Fill: return FIND(kFill);
        case Values::Shade: return FIND(kShade);
        case Values::TexOp: return FIND(kTexOp);
        case Values::TexArg: {
            // "Texture | Complement", "Current | AlphaReplicate"
            DWORD v = 0;
            std::string w;
            std::istringstream in(word);
            bool any = false;
            while (std::getline(in, w, '|')) {
                // Spaces round each piece are cut off before the comparison. A piece with nothing
                // in it, as between two '|' signs, makes the whole value invalid.
                size_t a = w.find_first_not_of(' '), b = w.find_last_not_of(' ');
                if (a == std::string::npos) return false;
                w = w.substr(a, b - a + 1);
                // Modifier bits are joined to the base argument by OR: "Texture | Complement"
                // gives 2 | 0x10 = 0x12. The order of the words makes no difference.
                if (SameNoCase(w, "Complement")) v |= D3DTA_COMPLEMENT;
                else if (SameNoCase(w, "AlphaReplicate")) v |= D3DTA_ALPHAREPLICATE;
                else {
                    bool found = false;
                    for (const NamedValue& nv : kTexArg)
                        if (SameNoCase(w, nv.name)) {
                            v |= nv.value;
                            found = true;
                        }
                    if (!found) return false;
                }
                any = true;
            }
            out = v;
            return any;
        }
        case Values::Address: return FIND(kAddress);
        case Values::Filter: return FIND(kFilter);
        default: return false;
    }
#undef FIND
}

}  // namespace

// ---- the compiled effect ------------------------------------------------------------

struct FxParam {
    std::string name;
    D3DXPARAMETERTYPE type = D3DXPT_FLOAT;
    float v[16] = {};
    // The form that render and stage states take, kept beside the floats in v. A single number,
    // from the text or from SetDword or SetFloat, sets both forms, so a state and a shader
    // constant can use the same parameter without converting it at each pass.
    DWORD dword = 0;
    GfxBaseTexture* texture = nullptr;  // a reference is held
};

// A shader already translated to GLSL. decl is filled for vertex shaders only and says which bytes
// of a vertex feed which register. version is what the runner's Supports is asked about.
struct FxShader {
    bool pixel = false;
    DWORD version = 0;
    std::string glsl;
    std::vector<d3dxfx::DeclElement> decl;
};

// One "state = value;" of a pass. kind tells which of the fields after it holds the value: number,
// fnumber, param, floats or shader. param and shader are positions in the effect's own lists, and
// -1 means unused.
struct FxAssign {
    const StateDef* state = nullptr;
    int index = 0;
    int line = 0;
    enum class Kind { Number, Float, Param, Floats, Shader, Null } kind = Kind::Number;
    DWORD number = 0;
    float fnumber = 0;
    int param = -1;
    std::vector<float> floats;
    int shader = -1;
};

// Shaders are held as positions, not pointers, because the effect's shader list can move in memory
// while later passes are still being parsed. -1 means none. A pass with a ps has a vs too, which
// ParsePass checks.
struct FxPass {
    std::string name;
    std::vector<FxAssign> assigns;
    int vs = -1, ps = -1;
    // Null until the first Apply of this pass makes the program, and null again after
    // ReleasePrograms.
    void* program = nullptr;  // the runner's program for the shader pair
};

struct FxTechnique {
    std::string name;
    std::vector<FxPass> passes;
};

// Translated programs on the graphics device itself; shader versions as its
// caps report them.
class DeviceRunner : public D3DXShaderRunner {
public:
    explicit DeviceRunner(GfxDevice* device) : m_device(device) {}
    // The low word of a Direct3D shader version holds its major and minor numbers: 0xFFFE0101 &
    // 0xFFFF is 0x0101, version 1.1. A pass without a pixel shader asks for version 0, which every
    // value meets.
    bool Supports(DWORD vs, DWORD ps) override {
        D3DCAPS8 caps{};
        if (DxFailed(m_device->GetDeviceCaps(&caps))) return false;
        return (caps.VertexShaderVersion & 0xFFFF) >= vs && (caps.PixelShaderVersion & 0xFFFF) >= ps;
    }
    void* CreateProgram(const D3DXShaderProgramDesc& desc, std::string& error) override {
        GfxShaderProgramDesc d;
        d.vertexGlsl = desc.vertexGlsl;
        d.fragmentGlsl = desc.fragmentGlsl;
        for (const D3DXShaderInput& in : desc.inputs) {
            // The declaration parser accepts streams 0 to 7, so an effect can load and still hold
            // a pass that this runner cannot make. The refusal then comes out of Apply as
            // D3DERR_INVALIDCALL.
            if (in.stream != 0) {
                error = "the device has one vertex stream";
                return nullptr;
            }
            d.inputs.push_back({in.reg, in.stream, in.offset, in.components, in.color});
        }
        return m_device->CreateShaderProgram(d, error);
    }
    void DestroyProgram(void* program) override {
        m_device->DestroyShaderProgram(static_cast<GfxShaderProgram*>(program));
    }
    void Bind(void* program, const float* vc, int vn, const float* pc, int pn) override {
        m_device->BindShaderProgram(static_cast<GfxShaderProgram*>(program), vc, vn, pc, pn);
    }
    void Unbind() override { m_device->BindShaderProgram(nullptr, nullptr, 0, nullptr, 0); }

private:
    GfxDevice* m_device;
};

// The data and the work behind D3DXEffect. The parser fills params, shaders and techniques, and
// these lists do not grow afterwards, so stored positions and the name pointers handed to callers
// stay good. Begin calls Save, each Pass calls Apply, and End calls Restore; TechniqueValid goes
// through the same three steps for a trial run.
class D3DXEffectImpl {
public:
    GfxDevice* device = nullptr;
    std::string source;
    std::vector<FxParam> params;
    std::vector<FxShader> shaders;
    std::vector<FxTechnique> techniques;
    // A position in techniques. 0 is valid from the start, because the parser refuses an effect
    // that has no technique.
    int current = 0;
    bool inBegin = false;
    bool lost = false;
    // The effect's own copy of the shader registers. A pass writes only the registers it names but
    // binds the whole array, so values written by earlier passes are still there in later ones.
    float vsConst[kVsConstants * 4] = {};
    float psConst[kPsConstants * 4] = {};

    // Saved by Begin.
    struct SavedRender {
        DWORD state, value;
    };
    struct SavedStage {
        DWORD stage, type, value;
    };
    struct SavedTexture {
        DWORD stage;
        GfxBaseTexture* texture;
    };
    struct SavedTransform {
        DWORD state;
        D3DMATRIX m;
    };
    std::vector<SavedRender> savedRender;
    std::vector<SavedStage> savedStage;
    std::vector<SavedTexture> savedTextures;
    std::vector<SavedTransform> savedTransforms;
    bool runnerBound = false;

    // This body runs before the members are destroyed, so ownRunner is still there to take back
    // its programs. Saved textures are left over only when the effect goes away between Begin and
    // End; their references are given back here.
    ~D3DXEffectImpl() {
        ReleasePrograms();
        for (FxParam& p : params)
            if (p.texture) p.texture->Release();
        for (SavedTexture& t : savedTextures)
            if (t.texture) t.texture->Release();
    }

    // The runner registered for the device, else the device's own programs.
    D3DXShaderRunner* Runner() {
        auto it = Runners().find(device);
        if (it != Runners().end()) return it->second;
        // Made at first need and kept, since the programs it creates are later handed back to it.
        if (!ownRunner && device) ownRunner = std::make_unique<DeviceRunner>(device);
        return ownRunner.get();
    }
    std::unique_ptr<D3DXShaderRunner> ownRunner;

    void ReleasePrograms() {
        D3DXShaderRunner* runner = Runner();
        for (FxTechnique& t : techniques)
            for (FxPass& p : t.passes) {
                // The pointer is cleared after the program is destroyed. Apply then knows to make
                // a new one, and a second call, such as the destructor's after OnLostDevice,
                // destroys nothing twice.
                if (p.program && runner) runner->DestroyProgram(p.program);
                p.program = nullptr;
            }
    }

    // Case matters for parameter names, unlike keywords and state names, which go through
    // SameNoCase. The result is a position that assignments can store, or -1.
    int FindParam(const std::string& name) const {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].name == name) return int(i);
        return -1;
    }

    int FindTechnique(const char* name) const {
        if (!name) return -1;
        // "#1" picks the second technique by position. Unnamed techniques are given "#" and their
        // own position as a name, so a name read from a technique description leads back to the
        // same technique here.
        if (name[0] == '#') {
            int n = 0;
            return DigitsUpTo(name + 1, int(techniques.size()) - 1, n) ? n : -1;
        }
        for (size_t i = 0; i < techniques.size(); ++i)
            if (techniques[i].name == name) return int(i);
        return -1;
    }

    bool PassRunsOnDevice(FxPass& pass, std::string& why);
    bool TechniqueValid(int t);
    void Save();
    void Restore();
    HRESULT Apply(FxPass& pass);
    bool WriteConstants(float* regs, int count, int first, int maxRegs, const FxAssign& a);
};

// ---- tokenizer and parser -----------------------------------------------------------------

namespace {

// text stays empty for End. line is where the token, or the opening brace of a Block, stands in
// the effect text, and is used for error messages.
struct Token {
    enum class Kind { End, Word, Number, Punct, Block } kind = Kind::End;
    std::string text;
    int line = 1;
};

class Parser {
public:
    // The text and the effect are held by reference, so both must outlive the parser. After a
    // failed Run the effect holds whatever was parsed before the error, and the caller is expected
    // to throw it away.
    Parser(const std::string& text, const std::string& source, D3DXEffectImpl& fx)
        : m_text(text), m_source(source), m_fx(fx) {}

    bool Run(std::string& error);

private:
    // The next token; `rawBlock` reads a "{ ... }" block as one token (asm, decl).
    Token Next();
    // Position and line are all that Next changes, so putting both back undoes the read.
    Token Peek() {
        const size_t pos = m_pos;
        const int line = m_line;
        Token t = Next();
        m_pos = pos;
        m_line = line;
        return t;
    }
    bool ReadBlock(Token& out);
    bool Expect(const char* punct);
    bool Fail(int line, const std::string& why) {
        // The first message is kept and later ones are ignored, since a caller further up may fail
        // as a result of the first. Returning false lets a parse method record the error and leave
        // in one statement.
        if (m_error.empty()) m_error = m_source + "(" + std::to_string(line) + "): " + why;
        return false;
    }
    bool ParseParameter(const Token& type);
    bool ParseTechnique();
    bool ParsePass(FxTechnique& tech);
    bool ParseAssignment(FxPass& pass, const Token& name);
    bool ParseShaderValue(FxAssign& a, bool pixel, int line);
    bool ParseFloats(std::vector<float>& out);
    bool ParseDecl(const std::string& body, int line, std::vector<d3dxfx::DeclElement>& out);

    const std::string& m_text;
    std::string m_source;
    D3DXEffectImpl& m_fx;
    size_t m_pos = 0;
    int m_line = 1;
    std::string m_error;
};

// Skips spaces and comments, then cuts one token. A token that starts with a digit, '-' or '.'
// runs on over letters, digits and dots and is judged later by ParseNumber. Anything that is
// neither word nor number is one character of Punct. At the end of the text the token keeps its
// default kind, End.
Token Parser::Next() {
    Token t;
    for (;;) {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            if (m_text[m_pos] == '\n') ++m_line;
            ++m_pos;
        }
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == '/' && m_text[m_pos + 1] == '/') {
            while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
            // Back to the top, because more spaces or another comment may follow directly.
            continue;
        }
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == '/' && m_text[m_pos + 1] == '*') {
            m_pos += 2;
            while (m_pos + 1 < m_text.size() && !(m_text[m_pos] == '*' && m_text[m_pos + 1] == '/')) {
                if (m_text[m_pos] == '\n') ++m_line;
                ++m_pos;
            }
            m_pos = std::min(m_text.size(), m_pos + 2);
            continue;
        }
        break;
    }
    // Taken after the skipping, so a token is reported on the line where it starts and not where
    // the one before it ended.
    t.line = m_line;
    if (m_pos >= m_text.size()) return t;
    const char c = m_text[m_pos];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        const size_t a = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        t.kind = Token::Kind::Word;
        t.text = m_text.substr(a, m_pos - a);
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
        const size_t a = m_pos;
        ++m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
            ++m_pos;
        t.kind = Token::Kind::Number;
        t.text = m_text.substr(a, m_pos - a);
        return t;
    }
    t.kind = Token::Kind::Punct;
    t.text = std::string(1, c);
    ++m_pos;
    return t;
}

// Cuts out a brace block as raw text for another parser to read. Comments are not skipped here, so
// braces inside them count and have to balance. The outer braces are left out of the text.
bool Parser::ReadBlock(Token& out) {
    // At '{': everything to the matching '}' (assembly has no braces).
    Token open = Next();
    if (open.text != "{") return Fail(open.line, "expected '{'");
    out.kind = Token::Kind::Block;
    out.line = open.line;
    const size_t a = m_pos;
    int depth = 1;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        // The raw scan goes past Next, so it has to count newlines itself; otherwise errors after
        // the block would name a line too early.
        if (c == '\n') ++m_line;
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) break;
        ++m_pos;
    }
    if (m_pos >= m_text.size()) return Fail(open.line, "block without its closing '}'");
    out.text = m_text.substr(a, m_pos - a);
    ++m_pos;
    return true;
}

bool Parser::Expect(const char* punct) {
    Token t = Next();
    if (t.kind != Token::Kind::Punct || t.text != punct)
        return Fail(t.line, std::string("expected '") + punct + "'" + (t.text.empty() ? "" : " before '" + t.text + "'"));
    return true;
}

// Reads a whole number token and tells whether it was written as a float. 0xFF goes through
// strtoul and gives 255, not a float, while "1.0", "2e3" and "2f" are floats. The token must be
// used up to its end, so "12abc" and a lone "-" are refused.
bool ParseNumber(const std::string& s, double& out, bool& isFloat) {
    if (s.empty()) return false;
    char* end = nullptr;
    isFloat = false;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        out = double(std::strtoul(s.c_str(), &end, 16));
    } else {
        out = std::strtod(s.c_str(), &end);
        isFloat = s.find_first_of(".eE") != std::string::npos;
    }
    if (end && (*end == 'f' || *end == 'F')) {
        ++end;
        isFloat = true;
    }
    return end && *end == 0;
}

bool Parser::ParseFloats(std::vector<float>& out) {
    // After '{': numbers separated by ',' up to '}'.
    for (;;) {
        Token t = Next();
        // Tested before a number is asked for, so an empty list "{}" and a comma right before the
        // '}' are both accepted.
        if (t.kind == Token::Kind::Punct && t.text == "}") return true;
        double d = 0;
        bool f = false;
        if (t.kind != Token::Kind::Number || !ParseNumber(t.text, d, f)) return Fail(t.line, "expected a number");
        float v = 0;
        if (!ToFloat(d, v)) return Fail(t.line, "number '" + t.text + "' out of range");
        out.push_back(v);
        // Sixteen values fill a matrix or four registers, which is also the size of the arrays
        // that FxParam and WriteConstants copy them into.
        if (out.size() > 16) return Fail(t.line, "too many values");
        Token sep = Next();
        if (sep.kind == Token::Kind::Punct && sep.text == "}") return true;
        if (sep.kind != Token::Kind::Punct || sep.text != ",") return Fail(sep.line, "expected ',' or '}'");
    }
}

// Reads "type name;" or "type name = value;" after the type word. Run passes only the five type
// words, so whatever is none of the first four is a texture. The parameter joins the effect only
// after its ';' has been read.
bool Parser::ParseParameter(const Token& type) {
    FxParam p;
    if (SameNoCase(type.text, "dword")) p.type = D3DXPT_DWORD;
    else if (SameNoCase(type.text, "float")) p.type = D3DXPT_FLOAT;
    else if (SameNoCase(type.text, "vector")) p.type = D3DXPT_VECTOR;
    else if (SameNoCase(type.text, "matrix")) p.type = D3DXPT_MATRIX;
    else p.type = D3DXPT_TEXTURE;
    Token name = Next();
    if (name.kind != Token::Kind::Word) return Fail(name.line, "expected a parameter name");
    if (m_fx.FindParam(name.text) >= 0) return Fail(name.line, "parameter '" + name.text + "' defined twice");
    p.name = name.text;
    Token t = Next();
    if (t.kind == Token::Kind::Punct && t.text == "=") {
        if (p.type == D3DXPT_TEXTURE) return Fail(t.line, "a texture has no initial value");
        Token v = Peek();
        if (v.kind == Token::Kind::Punct && v.text == "{") {
            Next();
            std::vector<float> f;
            if (!ParseFloats(f)) return false;
            // A list shorter than the parameter leaves the other numbers at 0, their initial value
            // in FxParam.
            for (size_t i = 0; i < f.size() && i < 16; ++i) p.v[i] = f[i];
        } else {
            Next();
            double d = 0;
            bool isF = false;
            if (v.kind != Token::Kind::Number || !ParseNumber(v.text, d, isF)) return Fail(v.line, "expected a value");
            // A single number fills only the first float. "float x = 2.7;" gives v[0] = 2.7 and
            // dword 2; "dword x = 0xFF;" gives dword 255 and v[0] = 255.0.
            const bool fits = p.type == D3DXPT_DWORD ? ToDword(d, p.dword) : ToFloat(d, p.v[0]);
            if (!fits) return Fail(v.line, "value '" + v.text + "' out of range for '" + p.name + "'");
            if (p.type == D3DXPT_DWORD) p.v[0] = float(p.dword);
            else p.dword = DwordOfFloat(d);
        }
        t = Next();
    }
    if (t.kind != Token::Kind::Punct || t.text != ";") return Fail(t.line, "expected ';' after the parameter");
    m_fx.params.push_back(std::move(p));
    return true;
}

// Works out where each vertex register lies in the vertex. For "float v0[3]; D3DCOLOR v5; skip 2;
// float v7[2];" the offsets are v0 at 0, v5 at 12 and v7 at 16 + 8 = 24. Errors name the line of
// the block's opening brace, because lines are not counted inside.
bool Parser::ParseDecl(const std::string& body, int line, std::vector<d3dxfx::DeclElement>& out) {
    // "stream 0; float v0[3]; D3DCOLOR v5; skip 2;", with comments.
    std::string text;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body.compare(i, 2, "//") == 0) {
            while (i < body.size() && body[i] != '\n') ++i;
        } else if (body.compare(i, 2, "/*") == 0) {
            const size_t end = body.find("*/", i + 2);
            // end + 1 is the '/' of the closing mark, and the loop's own step moves past it. The
            // space added next keeps the words on both sides of the comment from joining into one.
            i = end == std::string::npos ? body.size() : end + 1;
            text.push_back(' ');
            continue;
        }
        if (i < body.size()) text.push_back(body[i]);
    }
    std::istringstream in(text);
    std::string item;
    int stream = 0, offset = 0;
    while (std::getline(in, item, ';')) {
        std::istringstream words(item);
        std::string kind, reg;
        if (!(words >> kind)) continue;
        if (SameNoCase(kind, "stream")) {
            std::string n;
            if (!(words >> n) || !DigitsUpTo(n.c_str(), 7, stream))
                return Fail(line, "bad stream number");
            // Offsets count from the start of a vertex in its own stream, so a new stream begins
            // again at 0.
            offset = 0;
            continue;
        }
        if (SameNoCase(kind, "skip")) {
            std::string w;
            int n = 0;
            if (!(words >> w) || !DigitsUpTo(w.c_str(), 16, n))
                return Fail(line, "bad skip count");
            // A skip counts in units of 4 bytes, the size of one float or one D3DCOLOR: "skip 2"
            // leaves out 8 bytes.
            offset += 4 * n;
            continue;
        }
        if (!(words >> reg)) return Fail(line, "declaration element without a register");
        d3dxfx::DeclElement e;
        e.stream = stream;
        e.offset = offset;
        int count = 1;
        const size_t br = reg.find('[');
        std::string r = reg.substr(0, br);
        const char* after = nullptr;
        // "v0[3]" is split at the bracket into the register "v0" and the count 3, which must be 1
        // to 4 and be followed by ']'. Without a bracket r is the whole text and the count stays
        // 1.
        if (br != std::string::npos && (!DigitsUpTo(reg.c_str() + br + 1, 4, count, &after) || count < 1 || *after != ']'))
            return Fail(line, "bad element size");
        if (r.size() < 2 || (r[0] != 'v' && r[0] != 'V') || !DigitsUpTo(r.c_str() + 1, 15, e.reg))
            return Fail(line, "bad declaration register '" + reg + "'");
        if (SameNoCase(kind, "float")) {
            e.components = count;
            offset += 4 * count;
        } else if (SameNoCase(kind, "D3DCOLOR")) {
            // Four components packed into one dword: the register gets four values while the
            // offset moves by 4 bytes, where "float v0[4]" would move it by 16.
            e.components = 4;
            e.color = true;
            offset += 4;
        } else {
            return Fail(line, "unknown declaration type '" + kind + "'");
        }
        out.push_back(e);
    }
    return true;
}

// Reads the value of a VertexShader or PixelShader assignment and translates the assembly at once,
// so a bad shader fails the load of the effect and not its first draw. The caller reads the ';'
// that follows.
bool Parser::ParseShaderValue(FxAssign& a, bool pixel, int line) {
    // [decl { ... }] asm { ... }   or   NULL
    FxShader sh;
    sh.pixel = pixel;
    Token t = Next();
    if (t.kind == Token::Kind::Word && SameNoCase(t.text, "NULL")) {
        a.kind = FxAssign::Kind::Null;
        return true;
    }
    if (!pixel && t.kind == Token::Kind::Word && SameNoCase(t.text, "decl")) {
        Token body;
        if (!ReadBlock(body)) return false;
        if (!ParseDecl(body.text, body.line, sh.decl)) return false;
        t = Next();
    }
    if (t.kind != Token::Kind::Word || !SameNoCase(t.text, "asm")) return Fail(t.line, "expected 'asm'");
    Token body;
    if (!ReadBlock(body)) return false;
    std::string error;
    int errLine = 1;
    const bool ok = pixel ? d3dxfx::TranslatePixelShader(body.text, sh.glsl, sh.version, error, errLine)
                          : d3dxfx::TranslateVertexShader(body.text, sh.decl, sh.glsl, sh.version, error, errLine);
    if (!ok) return Fail(body.line + errLine - 1, error);
    // The runner gets its vertex inputs from the declaration, so a vertex shader without any
    // element would have nothing to read.
    if (!pixel && sh.decl.empty()) return Fail(line, "vertex shader without a declaration");
    a.kind = FxAssign::Kind::Shader;
    // The size before the shader is added is the position it is about to take.
    a.shader = int(m_fx.shaders.size());
    m_fx.shaders.push_back(std::move(sh));
    return true;
}

// Reads the rest of "state[index] = value;" once the name has been read. State, index, kind of
// value and parameter type are all checked here, which is why Apply can look up parameters and
// shaders by position without testing them again.
bool Parser::ParseAssignment(FxPass& pass, const Token& name) {
    const StateDef* def = nullptr;
    for (const StateDef& s : kStates)
        if (SameNoCase(name.text, s.name)) def = &s;
    if (!def) return Fail(name.line, "unknown state '" + name.text + "'");
    FxAssign a;
    a.state = def;
    a.line = name.line;
    Token t = Next();
    if (t.kind == Token::Kind::Punct && t.text == "[") {
        Token n = Next();
        double d = 0;
        bool f = false;
        if (!def->indexed || n.kind != Token::Kind::Number || !ParseNumber(n.text, d, f) ||
            !ToIndex(d, f, 0, 255, a.index))
            return Fail(n.line, "bad index of '" + name.text + "'");
        if (!Expect("]")) return false;
        t = Next();
    } else if (def->indexed && def->target != Target::Transform) {
        return Fail(t.line, "'" + name.text + "' needs an index");
    }
    // The highest index by target: 7 for texture stages, the last register for constants, and 3
    // for transforms. States written without an index keep 0 and pass the test, so
    // "WorldTransform" alone means the same as "WorldTransform[0]".
    const int maxIndex = (def->target == Target::Stage || def->target == Target::Texture) ? 7
                         : def->target == Target::VsConst                               ? kVsConstants - 1
                         : def->target == Target::PsConst                               ? kPsConstants - 1
                                                                                         : 3;
    if (a.index > maxIndex) return Fail(name.line, "index of '" + name.text + "' out of range");
    if (t.kind != Token::Kind::Punct || t.text != "=") return Fail(t.line, "expected '='");

    if (def->target == Target::VertexShader || def->target == Target::PixelShader) {
        if (!ParseShaderValue(a, def->target == Target::PixelShader, name.line)) return false;
        if (a.kind == FxAssign::Kind::Shader) {
            if (def->target == Target::VertexShader) pass.vs = a.shader;
            else pass.ps = a.shader;
        }
        if (!Expect(";")) return false;
        pass.assigns.push_back(std::move(a));
        return true;
    }

    Token v = Next();
    if (v.kind == Token::Kind::Punct && v.text == "<") {
        Token p = Next();
        if (p.kind != Token::Kind::Word) return Fail(p.line, "expected a parameter name");
        // The lookup happens now, so a parameter has to be defined above the pass that names it.
        // Only its position is stored; the value is read each time the pass is applied, so a value
        // set after loading is used from the next Pass call on.
        a.param = m_fx.FindParam(p.text);
        if (a.param < 0) return Fail(p.line, "unknown parameter '" + p.text + "'");
        const D3DXPARAMETERTYPE type = m_fx.params[size_t(a.param)].type;
        // Both sides must agree: a Texture state takes only a texture parameter, and a texture
        // parameter goes nowhere else. This keeps Apply from handing the device a null texture
        // from a numeric parameter.
        if ((def->target == Target::Texture) != (type == D3DXPT_TEXTURE))
            return Fail(p.line, "parameter '" + p.text + "' has the wrong type for '" + name.text + "'");
        if (def->target == Target::Transform && type != D3DXPT_MATRIX)
            return Fail(p.line, "a transform takes a matrix");
        a.kind = FxAssign::Kind::Param;
        if (!Expect(">")) return false;
    } else if (v.kind == Token::Kind::Punct && v.text == "{") {
        if (def->target != Target::VsConst && def->target != Target::PsConst)
            return Fail(v.line, "a list of values only for shader constants");
        a.kind = FxAssign::Kind::Floats;
        if (!ParseFloats(a.floats)) return false;
    } else if (v.kind == Token::Kind::Number) {
        double d = 0;
        bool isF = false;
        if (!ParseNumber(v.text, d, isF)) return Fail(v.line, "bad number '" + v.text + "'");
        if (def->target != Target::Render && def->target != Target::Stage)
            return Fail(v.line, "'" + name.text + "' takes a parameter");
        // These states are floats whose bits the device takes in a DWORD. The number is kept as a
        // float until Apply, since cutting a bias of 0.5 to a whole number would leave 0.
        if (def->values == Values::Float) {
            a.kind = FxAssign::Kind::Float;
            if (!ToFloat(d, a.fnumber)) return Fail(v.line, "value '" + v.text + "' out of range for '" + name.text + "'");
        } else {
            a.kind = FxAssign::Kind::Number;
            if (!ToDword(d, a.number)) return Fail(v.line, "value '" + v.text + "' out of range for '" + name.text + "'");
        }
    } else if (v.kind == Token::Kind::Word) {
        // A named value, possibly "Texture | Complement".
        std::string word = v.text;
        // Next returns '|' as a token of its own, so the words are joined again into one text for
        // LookupValue to split. For kinds other than texture arguments the joined text matches no
        // name and is refused.
        while (Peek().text == "|") {
            Next();
            Token more = Next();
            if (more.kind != Token::Kind::Word) return Fail(more.line, "expected a value name");
            word += " | " + more.text;
        }
        if (def->target != Target::Render && def->target != Target::Stage)
            return Fail(v.line, "'" + name.text + "' takes a parameter");
        if (!LookupValue(def->values, word, a.number))
            return Fail(v.line, "unknown value '" + word + "' for '" + name.text + "'");
        a.kind = FxAssign::Kind::Number;
    } else {
        return Fail(v.line, "expected a value for '" + name.text + "'");
    }
    if (!Expect(";")) return false;
    pass.assigns.push_back(std::move(a));
    return true;
}

// Reads one pass after its keyword; the name is optional and stays empty when absent. Assignments
// keep the order of the text, and Apply runs them in that order, so of two that set the same state
// the later one wins.
bool Parser::ParsePass(FxTechnique& tech) {
    FxPass pass;
    Token t = Next();
    if (t.kind == Token::Kind::Word) {
        pass.name = t.text;
        t = Next();
    }
    if (t.text != "{") return Fail(t.line, "expected '{' after pass");
    for (;;) {
        Token s = Next();
        if (s.kind == Token::Kind::End) return Fail(s.line, "pass without its closing '}'");
        if (s.kind == Token::Kind::Punct && s.text == "}") break;
        if (s.kind != Token::Kind::Word) return Fail(s.line, "expected a state name");
        if (!ParseAssignment(pass, s)) return false;
    }
    // Tested after the whole body, so the two shaders may be given in either order. Apply binds a
    // program only for a pass with a vertex shader, so a pixel shader alone would have no effect.
    if (pass.ps >= 0 && pass.vs < 0) return Fail(t.line, "a pixel shader needs a vertex shader in the same pass");
    tech.passes.push_back(std::move(pass));
    return true;
}

bool Parser::ParseTechnique() {
    FxTechnique tech;
    Token t = Next();
    if (t.kind == Token::Kind::Word) {
        tech.name = t.text;
        t = Next();
    } else {
        // The count before this technique is added is its own position. A word cannot begin with
        // '#', so no name in the text can clash with a made-up one.
        tech.name = "#" + std::to_string(m_fx.techniques.size());
    }
    if (t.text != "{") return Fail(t.line, "expected '{' after technique");
    for (;;) {
        Token s = Next();
        if (s.kind == Token::Kind::End) return Fail(s.line, "technique without its closing '}'");
        if (s.kind == Token::Kind::Punct && s.text == "}") break;
        if (s.kind != Token::Kind::Word || !SameNoCase(s.text, "pass")) return Fail(s.line, "expected 'pass'");
        if (!ParsePass(tech)) return false;
    }
    // Begin can rely on this check to report at least one pass for the current technique.
    if (tech.passes.empty()) return Fail(t.line, "technique without passes");
    m_fx.techniques.push_back(std::move(tech));
    return true;
}

// Reads parameters and techniques, in any order, until the text ends. It stops at the first error
// and does not look for a place to go on, so a failed load reports one message. Success means that
// at least one technique exists.
bool Parser::Run(std::string& error) {
    for (;;) {
        Token t = Next();
        if (t.kind == Token::Kind::End) break;
        if (t.kind != Token::Kind::Word) {
            Fail(t.line, "unexpected '" + t.text + "'");
            break;
        }
        bool ok;
        if (SameNoCase(t.text, "technique")) ok = ParseTechnique();
        else if (SameNoCase(t.text, "dword") || SameNoCase(t.text, "float") || SameNoCase(t.text, "vector") ||
                 SameNoCase(t.text, "matrix") || SameNoCase(t.text, "texture"))
            ok = ParseParameter(t);
        else ok = Fail(t.line, "unexpected '" + t.text + "'");
        if (!ok) break;
    }
    if (m_error.empty() && m_fx.techniques.empty()) m_error = m_source + "(1): no technique";
    error = m_error;
    return m_error.empty();
}

}  // namespace

// ---- running passes -----------------------------------------------------------------------

bool D3DXEffectImpl::WriteConstants(float* regs, int count, int first, int maxRegs, const FxAssign& a) {
    // count: registers (1-4), 0 = as many as the value has. A value that runs
    // past the last register is cut there; a first register outside the array
    // is refused.
    if (!(first >= 0 && first < maxRegs) || !(count >= 0 && count <= 4)) return false;
    // Zeros, so components that the value does not give are written to the registers as 0.
    float v[16] = {};
    int n = 0;
    if (a.kind == FxAssign::Kind::Floats) {
        for (size_t i = 0; i < a.floats.size() && i < 16; ++i) v[i] = a.floats[i];
        // Rounds up to whole registers: five floats take (5 + 3) / 4 = 2 registers, the last three
        // components being 0.
        n = int((a.floats.size() + 3) / 4);
    } else if (a.kind == FxAssign::Kind::Param) {
        const FxParam& p = params[size_t(a.param)];
        if (p.type == D3DXPT_MATRIX) {
            // Columns into registers: "m4x4 oPos, v0, c0" is then v0 * matrix.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) v[r * 4 + c] = p.v[c * 4 + r];
            // Number 12 of the matrix, row 3 column 0, has gone to v[3], the last component of the
            // first register; number 13 has gone to v[7], the last of the second.
            n = 4;
        } else if (p.type == D3DXPT_VECTOR) {
            std::memcpy(v, p.v, 16);
            n = 1;
        } else if (p.type == D3DXPT_DWORD) {
            v[0] = float(p.dword);
            n = 1;
        } else {
            v[0] = p.v[0];
            n = 1;
        }
    }
    // A count in the state name decides alone, whatever the value holds. VertexShaderConstant4
    // with four floats writes one register of values and three of zeros, while
    // VertexShaderConstant1 with a matrix writes only its first column.
    if (count > 0) n = std::min(n == 0 ? count : std::max(n, count), count);
    // A matrix given to vertex register 94 writes registers 94 and 95, and its last two columns
    // are dropped.
    for (int r = 0; r < n && r < 4 && first + r < maxRegs; ++r) std::memcpy(regs + (first + r) * 4, v + r * 4, 16);
    return true;
}

// Carries out a pass in two steps: its assignments in the order of the text, then its shader pair.
// The shaders come last because Bind is given the register arrays, which the constant assignments
// of this same pass have to fill first.
HRESULT D3DXEffectImpl::Apply(FxPass& pass) {
    D3DXShaderRunner* runner = Runner();
    for (const FxAssign& a : pass.assigns) {
        const StateDef& s = *a.state;
        DWORD value = a.number;
        // The bits are copied, not converted: 1.0 reaches the device as 0x3F800000, the form in
        // which Direct3D takes float states through a DWORD.
        if (a.kind == FxAssign::Kind::Float) std::memcpy(&value, &a.fnumber, 4);
        switch (s.target) {
            case Target::Render:
                if (a.kind == FxAssign::Kind::Param) value = params[size_t(a.param)].dword;
                device->SetRenderState(D3DRENDERSTATETYPE(s.code), value);
                break;
            case Target::Stage:
                if (a.kind == FxAssign::Kind::Param) value = params[size_t(a.param)].dword;
                device->SetTextureStageState(DWORD(a.index), D3DTEXTURESTAGESTATETYPE(s.code), value);
                break;
            case Target::Texture:
                device->SetTexture(DWORD(a.index), a.kind == FxAssign::Kind::Param ? params[size_t(a.param)].texture
                                                                                  : nullptr);
                break;
            case Target::VsConst:
                if (!WriteConstants(vsConst, int(s.code), a.index, kVsConstants, a)) return D3DERR_INVALIDCALL;
                break;
            case Target::PsConst:
                if (!WriteConstants(psConst, int(s.code), a.index, kPsConstants, a)) return D3DERR_INVALIDCALL;
                break;
            case Target::Transform:
                if (a.kind == FxAssign::Kind::Param)
                {
                    D3DMATRIX m;
                    // The parameter holds the matrix row by row, as D3DMATRIX does, so it is
                    // copied as it stands; only shader constants need it turned into columns.
                    std::memcpy(&m, params[size_t(a.param)].v, sizeof m);
                    device->SetTransform(D3DTRANSFORMSTATETYPE(s.code + DWORD(a.index)), &m);
                }
                break;
            case Target::VertexShader:
            case Target::PixelShader: break;
        }
    }
    if (pass.vs >= 0) {
        if (!runner) return D3DERR_INVALIDCALL;
        // Programs are made when a pass first needs one and then kept with the pass, so the cost
        // falls on the first Apply after loading or after OnLostDevice.
        if (!pass.program) {
            D3DXShaderProgramDesc desc;
            const FxShader& vs = shaders[size_t(pass.vs)];
            desc.vertexGlsl = vs.glsl;
            desc.vertexVersion = vs.version;
            if (pass.ps >= 0) {
                desc.fragmentGlsl = shaders[size_t(pass.ps)].glsl;
                desc.pixelVersion = shaders[size_t(pass.ps)].version;
            }
            for (const d3dxfx::DeclElement& e : vs.decl) {
                desc.inputs.push_back({e.reg, e.stream, e.offset, e.components, e.color});
                // The size of a vertex is the end of its furthest element. For "float v0[3];
                // D3DCOLOR v5;" the ends are 0 + 12 and 12 + 4, so the stride is 16. ParseDecl has
                // limited the stream to 0 to 7.
                desc.strides[e.stream] = std::max(desc.strides[e.stream], e.offset + (e.color ? 4 : 4 * e.components));
            }
            std::string error;
            pass.program = runner->CreateProgram(desc, error);
            if (!pass.program) return D3DERR_INVALIDCALL;
        }
        // Done at each Apply, even when the same program is bound already, because the constants
        // may have changed since. Both arrays go over whole, with their sizes in registers.
        runner->Bind(pass.program, vsConst, kVsConstants, psConst, kPsConstants);
        runnerBound = true;
    } else if (runnerBound && runner) {
        // A fixed-function pass after a shader pass: the program is taken off, or it would go on
        // drawing in place of the states just set.
        runner->Unbind();
        runnerBound = false;
    }
    return D3D_OK;
}

// Compares shader versions only and leaves the device's state alone, so TechniqueValid can reject
// a technique before it saves and applies anything. A pass without shaders passes this test and is
// left to ValidateDevice.
bool D3DXEffectImpl::PassRunsOnDevice(FxPass& pass, std::string& why) {
    if (pass.vs >= 0) {
        D3DXShaderRunner* runner = Runner();
        const DWORD vsv = shaders[size_t(pass.vs)].version;
        const DWORD psv = pass.ps >= 0 ? shaders[size_t(pass.ps)].version : 0;
        if (!runner || !runner->Supports(vsv, psv)) {
            why = "the device runs no shaders of these versions";
            return false;
        }
    }
    return true;
}

// Tries a technique on the real device: saves the states it touches, applies each pass in turn and
// asks ValidateDevice about it, then puts everything back. Programs made on the way stay with
// their passes, so a later Pass call does not make them again.
bool D3DXEffectImpl::TechniqueValid(int t) {
    if (t < 0 || t >= int(techniques.size()) || !device) return false;
    FxTechnique& tech = techniques[size_t(t)];
    std::string why;
    for (FxPass& p : tech.passes)
        if (!PassRunsOnDevice(p, why)) return false;
    // Fixed-function states: set them and ask the device.
    const int saved = current;
    // Save collects the states of the current technique, so the one under test has to take its
    // place before the call. The old choice comes back at the end, on failure too, because the
    // loop breaks out instead of returning.
    current = t;
    Save();
    bool ok = true;
    for (FxPass& p : tech.passes) {
        if (DxFailed(Apply(p))) {
            ok = false;
            break;
        }
        DWORD passes = 0;
        if (DxFailed(device->ValidateDevice(&passes))) {
            ok = false;
            break;
        }
    }
    D3DXShaderRunner* runner = Runner();
    // The program goes before the states come back, as in End, so that the device is left with
    // neither the trial's shaders nor its states.
    if (runnerBound && runner) runner->Unbind();
    runnerBound = false;
    Restore();
    current = saved;
    return ok;
}

// Reads from the device each state that the current technique sets. It covers all passes at once,
// because Begin calls it a single time before the first pass changes anything. Shader constants
// need no saving, as they are written to the effect's own arrays.
void D3DXEffectImpl::Save() {
    savedRender.clear();
    savedStage.clear();
    // Old entries still hold references to their textures, which would leak if the list were just
    // cleared.
    for (SavedTexture& t : savedTextures)
        if (t.texture) t.texture->Release();
    savedTextures.clear();
    savedTransforms.clear();
    if (current < 0 || current >= int(techniques.size())) return;
    for (const FxPass& p : techniques[size_t(current)].passes)
        for (const FxAssign& a : p.assigns) {
            const StateDef& s = *a.state;
            if (s.target == Target::Render) {
                bool have = false;
                for (const SavedRender& r : savedRender) have = have || r.state == s.code;
                // The same state often appears in several passes; one saved value is enough to put
                // it back.
                if (have) continue;
                DWORD v = 0;
                device->GetRenderState(D3DRENDERSTATETYPE(s.code), &v);
                savedRender.push_back({s.code, v});
            } else if (s.target == Target::Stage) {
                bool have = false;
                for (const SavedStage& r : savedStage) have = have || (r.stage == DWORD(a.index) && r.type == s.code);
                if (have) continue;
                DWORD v = 0;
                device->GetTextureStageState(DWORD(a.index), D3DTEXTURESTAGESTATETYPE(s.code), &v);
                savedStage.push_back({DWORD(a.index), s.code, v});
            } else if (s.target == Target::Texture) {
                bool have = false;
                for (const SavedTexture& r : savedTextures) have = have || r.stage == DWORD(a.index);
                if (have) continue;
                GfxBaseTexture* tex = nullptr;
                // The reference that comes with the texture is kept in the list, so the texture
                // cannot go away while a pass has another one set in its stage. Restore releases
                // it.
                device->GetTexture(DWORD(a.index), &tex);
                savedTextures.push_back({DWORD(a.index), tex});
            } else if (s.target == Target::Transform) {
                // A transform set by two passes is saved twice. Both entries hold the same matrix,
                // since nothing has been changed yet, so setting it twice in Restore does no harm.
                SavedTransform st{};
                st.state = s.code + DWORD(a.index);
                device->GetTransform(D3DTRANSFORMSTATETYPE(st.state), &st.m);
                savedTransforms.push_back(st);
            }
        }
}

// Puts back what Save recorded and empties the lists. States that no pass sets were not recorded
// and are left as they are, including any change the caller made to them between Begin and End.
void D3DXEffectImpl::Restore() {
    for (const SavedRender& r : savedRender) device->SetRenderState(D3DRENDERSTATETYPE(r.state), r.value);
    for (const SavedStage& r : savedStage)
        device->SetTextureStageState(r.stage, D3DTEXTURESTAGESTATETYPE(r.type), r.value);
    for (SavedTexture& t : savedTextures) {
        // The device is given the texture before the saved reference is released, so the texture
        // is still alive during the call. A stage that was empty gets null back.
        device->SetTexture(t.stage, t.texture);
        if (t.texture) t.texture->Release();
    }
    for (const SavedTransform& t : savedTransforms) device->SetTransform(D3DTRANSFORMSTATETYPE(t.state), &t.m);
    savedRender.clear();
    savedStage.clear();
    savedTextures.clear();
    savedTransforms.clear();
}

// ---- the public object ------------------------------------------------------------------------

D3DXEffect::~D3DXEffect() { delete m_impl; }

ULONG D3DXEffect::AddRef() { return ++m_refs; }

ULONG D3DXEffect::Release() {
    // The count is copied first, because m_refs can no longer be read once the object has deleted
    // itself.
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

HRESULT D3DXEffect::GetDesc(D3DXEFFECT_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Parameters = UINT(m_impl->params.size());
    desc->Techniques = UINT(m_impl->techniques.size());
    return D3D_OK;
}

HRESULT D3DXEffect::GetParameterDesc(const char* name, D3DXPARAMETER_DESC* desc) {
    const int i = name ? m_impl->FindParam(name) : -1;
    if (i < 0 || !desc) return D3DERR_INVALIDCALL;
    // The caller gets a pointer into the effect's own string, not a copy, so it may be used only
    // as long as the effect exists.
    desc->Name = m_impl->params[size_t(i)].name.c_str();
    desc->Type = m_impl->params[size_t(i)].type;
    return D3D_OK;
}

static void FillTechnique(D3DXEffectImpl* fx, int i, D3DXTECHNIQUE_DESC* desc) {
    desc->Name = fx->techniques[size_t(i)].name.c_str();
    desc->Index = UINT(i);
    desc->Passes = UINT(fx->techniques[size_t(i)].passes.size());
}

HRESULT D3DXEffect::GetTechniqueDesc(const char* name, D3DXTECHNIQUE_DESC* desc) {
    const int i = m_impl->FindTechnique(name);
    if (i < 0 || !desc) return D3DERR_INVALIDCALL;
    FillTechnique(m_impl, i, desc);
    return D3D_OK;
}

// Looks for a technique that the device can run, starting after the named one, or at the first for
// null. Passing the name it returned as the next argument walks through the valid ones in file
// order; E_FAIL marks the end, while an unknown name gives D3DERR_INVALIDCALL.
HRESULT D3DXEffect::FindNextValidTechnique(const char* technique, D3DXTECHNIQUE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    int from = 0;
    if (technique) {
        const int i = m_impl->FindTechnique(technique);
        if (i < 0) return D3DERR_INVALIDCALL;
        from = i + 1;
    }
    for (int t = from; t < int(m_impl->techniques.size()); ++t)
        if (m_impl->TechniqueValid(t)) {
            FillTechnique(m_impl, t, desc);
            return D3D_OK;
        }
    return E_FAIL;
}

HRESULT D3DXEffect::SetTechnique(const char* technique) {
    const int i = m_impl->FindTechnique(technique);
    // Refused between Begin and End: Begin has saved only the states of the technique current at
    // that time, so a pass of another one could change states that End would not put back.
    if (i < 0 || m_impl->inBegin) return D3DERR_INVALIDCALL;
    m_impl->current = i;
    return D3D_OK;
}

HRESULT D3DXEffect::GetTechnique(const char** technique) {
    if (!technique) return D3DERR_INVALIDCALL;
    *technique = m_impl->techniques[size_t(m_impl->current)].name.c_str();
    return D3D_OK;
}

HRESULT D3DXEffect::Validate() { return m_impl->TechniqueValid(m_impl->current) ? D3D_OK : E_FAIL; }

namespace {
// Finds a parameter for the setters and getters. Null stands for a null name, an unknown name and
// a mix of number and texture alike, so callers make one test. The pointer leads into the effect's
// list and stays good while the effect lives.
FxParam* Param(D3DXEffectImpl* fx, const char* name, D3DXPARAMETERTYPE type) {
    const int i = name ? fx->FindParam(name) : -1;
    if (i < 0) return nullptr;
    FxParam& p = fx->params[size_t(i)];
    // Numbers go into any numeric parameter; textures only into textures.
    if ((type == D3DXPT_TEXTURE) != (p.type == D3DXPT_TEXTURE)) return nullptr;
    return &p;
}
}  // namespace

HRESULT D3DXEffect::SetDword(const char* name, DWORD value) {
    FxParam* p = Param(m_impl, name, D3DXPT_DWORD);
    if (!p) return D3DERR_INVALIDCALL;
    p->dword = value;
    // A float holds whole numbers exactly only up to 2^24, so 16777217 reads back through GetFloat
    // as 16777216, while GetDword still returns it exactly.
    p->v[0] = float(value);
    return D3D_OK;
}

HRESULT D3DXEffect::SetFloat(const char* name, float value) {
    FxParam* p = Param(m_impl, name, D3DXPT_FLOAT);
    if (!p) return D3DERR_INVALIDCALL;
    p->v[0] = value;
    // Keeps the dword form in step, for render states and GetDword: 2.7 is stored there as 2 and
    // -1 as 0xFFFFFFFF.
    p->dword = DwordOfFloat(value);
    return D3D_OK;
}

HRESULT D3DXEffect::SetVector(const char* name, const D3DXVECTOR4* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_VECTOR);
    if (!p || !value) return D3DERR_INVALIDCALL;
    // A vector takes the first four of the sixteen numbers, which are the ones WriteConstants
    // copies into a register.
    p->v[0] = value->x;
    p->v[1] = value->y;
    p->v[2] = value->z;
    p->v[3] = value->w;
    return D3D_OK;
}

HRESULT D3DXEffect::SetMatrix(const char* name, const D3DXMATRIX* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_MATRIX);
    if (!p || !value) return D3DERR_INVALIDCALL;
    // Stored row by row. Both readers depend on this order: Apply copies the numbers straight into
    // a D3DMATRIX for a transform, and WriteConstants turns the rows into columns for a shader.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) p->v[r * 4 + c] = value->m[r][c];
    return D3D_OK;
}

HRESULT D3DXEffect::SetTexture(const char* name, GfxBaseTexture* texture) {
    FxParam* p = Param(m_impl, name, D3DXPT_TEXTURE);
    if (!p) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is released. When the same texture is set
    // again and the effect holds its last reference, the other order would destroy it before it
    // was stored.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    return D3D_OK;
}

HRESULT D3DXEffect::GetDword(const char* name, DWORD* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_DWORD);
    if (!p || !value) return D3DERR_INVALIDCALL;
    *value = p->dword;
    return D3D_OK;
}

HRESULT D3DXEffect::GetFloat(const char* name, float* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_FLOAT);
    if (!p || !value) return D3DERR_INVALIDCALL;
    *value = p->v[0];
    return D3D_OK;
}

HRESULT D3DXEffect::GetVector(const char* name, D3DXVECTOR4* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_VECTOR);
    if (!p || !value) return D3DERR_INVALIDCALL;
    value->x = p->v[0];
    value->y = p->v[1];
    value->z = p->v[2];
    value->w = p->v[3];
    return D3D_OK;
}

HRESULT D3DXEffect::GetMatrix(const char* name, D3DXMATRIX* value) {
    FxParam* p = Param(m_impl, name, D3DXPT_MATRIX);
    if (!p || !value) return D3DERR_INVALIDCALL;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) value->m[r][c] = p->v[r * 4 + c];
    return D3D_OK;
}

HRESULT D3DXEffect::Begin(UINT* passes, DWORD /*flags*/) {
    // A second Begin without End is refused because it would save the states already changed by
    // passes and lose the caller's. A lost device is refused until OnResetDevice.
    if (!m_impl->device || m_impl->inBegin || m_impl->lost) return D3DERR_INVALIDCALL;
    m_impl->Save();
    m_impl->inBegin = true;
    if (passes) *passes = UINT(m_impl->techniques[size_t(m_impl->current)].passes.size());
    return D3D_OK;
}

// Passes may be applied in any order and more than once. States are not put back between passes,
// so a pass also sees what the passes before it have set; only End returns the caller's states.
HRESULT D3DXEffect::Pass(UINT pass) {
    if (!m_impl->inBegin) return D3DERR_INVALIDCALL;
    FxTechnique& t = m_impl->techniques[size_t(m_impl->current)];
    if (pass >= t.passes.size()) return D3DERR_INVALIDCALL;
    return m_impl->Apply(t.passes[pass]);
}

// Takes the effect's program off the device before the saved states are put back. Without a
// matching Begin it fails and touches nothing, so states are never restored twice.
HRESULT D3DXEffect::End() {
    if (!m_impl->inBegin) return D3DERR_INVALIDCALL;
    D3DXShaderRunner* runner = m_impl->Runner();
    if (m_impl->runnerBound && runner) runner->Unbind();
    m_impl->runnerBound = false;
    m_impl->Restore();
    m_impl->inBegin = false;
    return D3D_OK;
}

HRESULT D3DXEffect::OnLostDevice() {
    // Programs belong to the device that is being lost, so they are given back now; the translated
    // shader text stays and is enough to make them again.
    m_impl->ReleasePrograms();
    m_impl->lost = true;
    return D3D_OK;
}

HRESULT D3DXEffect::OnResetDevice() {
    m_impl->lost = false;  // programs are made again on first use
    return D3D_OK;
}

// Passing null takes the entry out, and the effects of that device then fall back to a runner of
// their own. The runner is not copied or owned here.
void D3DXSetShaderRunner(GfxDevice* device, D3DXShaderRunner* runner) {
    if (runner) Runners()[device] = runner;
    else Runners().erase(device);
}

// Null when nothing is registered. It does not make the device's own runner, as the effect's
// Runner does.
D3DXShaderRunner* D3DXGetShaderRunner(GfxDevice* device) {
    auto it = Runners().find(device);
    return it == Runners().end() ? nullptr : it->second;
}

namespace {
// Wraps a message in a buffer that the caller receives and has to release. A null errors means
// that no message is wanted and counts as success.
HRESULT MessageBuffer(const std::string& text, ID3DXBuffer** errors) {
    if (!errors) return D3D_OK;
    *errors = nullptr;
    ID3DXBuffer* b = nullptr;
    // One byte more than the text, for the closing zero that the copy takes along, so the buffer
    // can be read as a C string.
    if (DxFailed(D3DXCreateBuffer(DWORD(text.size() + 1), &b)) || !b) return E_OUTOFMEMORY;
    std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    *errors = b;
    return D3D_OK;
}
}  // namespace

HRESULT D3DXCreateEffect(GfxDevice* device, const void* data, UINT size, const char* sourceName, D3DXEffect** effect,
                         ID3DXBuffer** errors) {
    // Cleared before anything can fail, so after the call a non-null buffer means that there is a
    // message. The effect pointer is treated the same way.
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !data) {
        MessageBuffer("no device or no effect text", errors);
        return D3DERR_INVALIDCALL;
    }
    // Tested before the text is copied, so an oversized input costs no memory. Exactly 1048576
    // bytes are still accepted.
    if (size > kMaxEffectBytes) {
        MessageBuffer(std::string(sourceName ? sourceName : "effect") + "(1): effect text too large", errors);
        return D3DXERR_INVALIDDATA;
    }
    // Held by a unique_ptr while parsing, so a failed parse frees the half-filled effect. On
    // success release hands it to the D3DXEffect, whose destructor deletes it.
    auto impl = std::make_unique<D3DXEffectImpl>();
    impl->device = device;
    impl->source = sourceName ? sourceName : "effect";
    // Copied by length, since the data need not end in a zero byte. The parser keeps a reference
    // to this string, so it has to stay alive until Run is done.
    const std::string text(static_cast<const char*>(data), size);
    std::string error;
    Parser parser(text, impl->source, *impl);
    if (!parser.Run(error)) {
        MessageBuffer(error, errors);
        return D3DXERR_INVALIDDATA;
    }
    *effect = new D3DXEffect(impl.release());
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromFile(GfxDevice* device, const char* file, D3DXEffect** effect, ID3DXBuffer** errors) {
    if (errors) *errors = nullptr;
    if (!effect || !file) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    FILE* f = pfs::Open(file, "rb");
    if (!f) {
        MessageBuffer(std::string(file) + ": cannot open file", errors);
        return D3DXERR_INVALIDDATA;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Stops reading a huge file early. At most one block of 4096 bytes lies past the limit by
        // then, and that excess is what makes D3DXCreateEffect report the text as too large.
        if (text.size() > kMaxEffectBytes) break;
    }
    std::fclose(f);
    // The file name goes along as the source name, so parse errors begin with the file and line,
    // in the form "name(12): ...". An empty file arrives as size 0 and fails for having no
    // technique.
    return D3DXCreateEffect(device, text.data(), UINT(text.size()), file, effect, errors);
}
