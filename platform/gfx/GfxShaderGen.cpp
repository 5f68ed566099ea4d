// GLSL generated from the fixed-function state: transform and vertex blending,
// per-vertex lighting with the device's attenuation, range and spot cone,
// texture coordinate generation and transforms, the texture stage cascade,
// specular add, alpha test and fog.
#include <cstdio>

#include "platform/gfx/GfxInternal.h"

namespace pgfx {

// Folds the raw bytes of the key in one at a time, xor first and multiply after, so a byte's
// position matters as well as its value. Padding bytes count too: a key should be zeroed before
// its fields are set, as PrepareShaderDraw does with memset, or two keys with equal fields could
// hash differently.
size_t ProgramKeyHash::operator()(const ProgramKey& k) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return size_t(h);
}

namespace {

// Passes the same number eight times, so a format may repeat %d up to eight times for one index;
// the spot cone line below uses five. snprintf cuts text that does not fit the 256 bytes, so
// longer pieces of source have to be split over several calls.
std::string Fmt(const char* f, int a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, a, a, a, a, a, a, a);
    return buf;
}

// Expression of a stage argument (colour or alpha use).
std::string Arg(uint8_t arg, int stage, bool alpha) {
    std::string base;
    // The low four bits pick the source and the bits above modify it. Example for stage 1: 0x32
    // selects "tex1", the replicate bit makes it "vec4(tex1.a)", and the complement bit then gives
    // "(vec4(1.0) - vec4(tex1.a))". The result stays a vec4, so Op can put either swizzle on it.
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: base = "vDiffuse"; break;
        case D3DTA_CURRENT: base = "cur"; break;
        case D3DTA_TEXTURE: base = "tex" + std::to_string(stage); break;
        case D3DTA_TFACTOR: base = "uTFactor"; break;
        case D3DTA_SPECULAR: base = "vSpecular"; break;
        case D3DTA_TEMP: base = "tmp"; break;
        default: base = "cur"; break;
    }
    if (alpha || (arg & D3DTA_ALPHAREPLICATE)) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// Expression of a texture operation on arguments a0 (arg0), a1, a2; the
// swizzle selects .rgb or .a.
std::string Op(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, const char* sw,
               int stage) {
    // The parentheses make the swizzle apply to the whole argument, which may itself be an
    // expression such as a complement.
    auto s = [&](const std::string& x) { return "(" + x + ")." + sw; };
    std::string t = "tex" + std::to_string(stage);
    // The returned text is neither wrapped in parentheses nor limited to 0..1. The caller puts it
    // inside clamp(), which is where a MODULATE4X result of 1.5 becomes 1.0.
    switch (op) {
        case D3DTOP_SELECTARG1: return s(a1);
        case D3DTOP_SELECTARG2: return s(a2);
        case D3DTOP_MODULATE: return s(a1) + " * " + s(a2);
        case D3DTOP_MODULATE2X: return s(a1) + " * " + s(a2) + " * 2.0";
        case D3DTOP_MODULATE4X: return s(a1) + " * " + s(a2) + " * 4.0";
        case D3DTOP_ADD: return s(a1) + " + " + s(a2);
        case D3DTOP_ADDSIGNED: return s(a1) + " + " + s(a2) + " - 0.5";
        case D3DTOP_ADDSIGNED2X: return "(" + s(a1) + " + " + s(a2) + " - 0.5) * 2.0";
        case D3DTOP_SUBTRACT: return s(a1) + " - " + s(a2);
        case D3DTOP_ADDSMOOTH: return s(a1) + " + " + s(a2) + " - " + s(a1) + " * " + s(a2);
        // mix(x, y, t) is x * (1 - t) + y * t, so a2 comes first to make alpha the weight of a1:
        // an alpha of 0.25 gives a quarter of a1 and three quarters of a2.
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + s(a2) + ", " + s(a1) + ", vDiffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + s(a2) + ", " + s(a1) + ", " + t + ".a)";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + s(a2) + ", " + s(a1) + ", uTFactor.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM: return s(a1) + " + " + s(a2) + " * (1.0 - " + t + ".a)";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + s(a2) + ", " + s(a1) + ", cur.a)";
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return s(a1) + " + (" + a1 + ").a * " + s(a2);
        case D3DTOP_MODULATECOLOR_ADDALPHA: return s(a1) + " * " + s(a2) + " + (" + a1 + ").a";
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - (" + a1 + ").a) * " + s(a2) + " + " + s(a1);
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + s(a1) + ") * " + s(a2) + " + (" + a1 + ").a";
        case D3DTOP_DOTPRODUCT3:
            // Equals the dot product of both arguments expanded from 0..1 to -1..1, since each
            // expansion contributes a factor of 2. The scalar is spread over a vec4 so that .rgb
            // and .a both work on it.
            return "vec4(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5))." + sw;
        case D3DTOP_MULTIPLYADD: return s(a0) + " + " + s(a1) + " * " + s(a2);
        case D3DTOP_LERP: return "mix(" + s(a2) + ", " + s(a1) + ", " + s(a0) + ")";
        // Bump mapping and premodulation leave the current value as it is.
        default: return "cur." + std::string(sw);
    }
}

// The text refers to names that the fragment shader must already have in scope: the local a8, a
// whole number from 0 to 255, and the uniform uAlphaRef on the same scale. ALWAYS and unknown
// codes yield "true", so nothing is discarded.
const char* CompareExpr(uint8_t func) {
    switch (func) {
        case D3DCMP_NEVER: return "false";
        case D3DCMP_LESS: return "a8 < uAlphaRef";
        case D3DCMP_EQUAL: return "a8 == uAlphaRef";
        case D3DCMP_LESSEQUAL: return "a8 <= uAlphaRef";
        case D3DCMP_GREATER: return "a8 > uAlphaRef";
        case D3DCMP_NOTEQUAL: return "a8 != uAlphaRef";
        case D3DCMP_GREATEREQUAL: return "a8 >= uAlphaRef";
        default: return "true";
    }
}

// The literals 1 and 2 are D3DMCS_COLOR1 and D3DMCS_COLOR2; other values fall back to the material
// uniform named by the caller.
const char* MaterialExpr(uint8_t src, const char* material) {
    if (src == 1) return "aDiffuse";
    if (src == 2) return "aSpecular";
    return material;
}

}  // namespace

// Builds both sources from the key alone and replaces what the strings held. Choices in the key
// become different text, while changing values such as matrices and colours stay uniforms, so one
// program can serve many draws. The two halves must keep agreeing on stageCount and on the names
// and qualifiers of the varyings.
void GenerateProgramSource(const ProgramKey& k, std::string& vs, std::string& fs) {
    const char* colorQual = k.flat ? "flat " : "";
    std::string common = "#version 330 core\n";
    vs = common;
    vs += "layout(location = 0) in vec4 aPos;\n";
    vs += "layout(location = 1) in vec4 aWeights;\n";
    vs += "layout(location = 2) in vec3 aNormal;\n";
    vs += "layout(location = 3) in vec4 aDiffuse;\n";
    vs += "layout(location = 4) in vec4 aSpecular;\n";
    vs += "layout(location = 5) in float aPsize;\n";
    for (int i = 0; i < 8; ++i)
        vs += "layout(location = " + std::to_string(6 + i) + ") in vec4 aTex" + std::to_string(i) + ";\n";
    // The array sizes here and below limit the key: at most 4 blend matrices, 8 lights and 8
    // stages. The loops write constant indices, and one past the end would not compile.
    vs += "uniform mat4 uWV[4];\nuniform mat3 uNrm[4];\nuniform mat4 uProj;\n";
    vs += "uniform vec4 uVp;\nuniform vec2 uVpInv;\nuniform float uZBias;\nuniform float uPointSize;\n";
    vs += "uniform vec3 uLPos[8];\nuniform vec3 uLDir[8];\nuniform vec4 uLDif[8];\nuniform vec4 uLSpe[8];\n";
    vs += "uniform vec4 uLAmb[8];\nuniform float uLRange[8];\nuniform vec3 uLAtt[8];\nuniform vec3 uLSpot[8];\n";
    vs += "uniform vec4 uMatDif, uMatAmb, uMatSpe, uMatEmi;\nuniform float uMatPow;\nuniform vec4 uAmbient;\n";
    vs += "uniform vec4 uFogParams;\nuniform mat4 uTexMat[8];\n";
    vs += std::string(colorQual) + "out vec4 vDiffuse;\n" + colorQual + "out vec4 vSpecular;\n";
    vs += "out float vFog;\nout float vEyeZ;\n";
    for (int s = 0; s < k.stageCount; ++s) vs += Fmt("out vec4 vT%d;\n", s);
    vs += "void main() {\n";
    // Declared before the branch because the texture coordinate code after it may name eye and N
    // for either kind of vertex; a pre-transformed vertex leaves them zero.
    vs += "  vec3 eye = vec3(0.0);\n  vec3 N = vec3(0.0);\n";
    if (k.rhw) {
        // aPos.w holds 1/w for a pre-transformed vertex. Zero is taken as w = 1 to avoid the
        // division.
        vs += "  float w = (aPos.w != 0.0) ? 1.0 / aPos.w : 1.0;\n";
        // Adds half a pixel, because the device puts pixel centres on integers and GL on halves.
        // In a 640 wide viewport at 0, x = 0 becomes 0.5 / 640 * 2 - 1, the centre of the first
        // column.
        vs += "  vec2 ndc = ((aPos.xy + 0.5) - uVp.xy) / uVp.zw * 2.0 - 1.0;\n";
        // Multiplying by w cancels the later perspective divide but keeps w itself, so the
        // varyings are still interpolated with perspective.
        vs += "  gl_Position = vec4(ndc * w, ((aPos.z - uZBias) * 2.0 - 1.0) * w, w);\n";
        vs += "  vEyeZ = w;\n";
        vs += k.diffuse ? "  vDiffuse = aDiffuse;\n" : "  vDiffuse = vec4(1.0);\n";
        vs += k.specular ? "  vSpecular = aSpecular;\n" : "  vSpecular = vec4(0.0);\n";
        // The distance formulas are not used for pre-transformed vertices; specular alpha is the
        // fog factor instead, and without a specular colour the factor is 1.
        vs += (k.fogMode == 4 || (k.fogMode && !k.fogTable)) && k.specular ? "  vFog = aSpecular.a;\n"
                                                                             : "  vFog = 1.0;\n";
    } else {
        vs += "  vec4 p = vec4(aPos.xyz, 1.0);\n";
        if (k.blendMatrices <= 1) {
            vs += "  eye = (uWV[0] * p).xyz;\n";
            if (k.normal) vs += "  N = uNrm[0] * aNormal;\n";
        } else {
            vs += "  float wsum = 0.0;\n  float wt;\n";
            // The last matrix gets whatever weight is left, so the weights add up to 1 and n
            // matrices need only n - 1 stored values. With three matrices and weights 0.5 and 0.3
            // the last one counts 0.2.
            for (int i = 0; i < k.blendMatrices; ++i) {
                if (i + 1 < k.blendMatrices)
                    vs += Fmt("  wt = aWeights[%d]; wsum += wt;\n", i);
                else
                    vs += "  wt = 1.0 - wsum;\n";
                vs += Fmt("  eye += wt * (uWV[%d] * p).xyz;\n", i);
                if (k.normal) vs += Fmt("  N += wt * (uNrm[%d] * aNormal);\n", i);
            }
        }
        // Normalizing a zero vector is undefined in GLSL, so a zero normal is left as it is.
        if (k.normalize && k.normal) vs += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
        vs += "  vec4 clip = uProj * vec4(eye, 1.0);\n";
        // Depth 0..w of the device becomes -w..w; pixel centres sit on integer
        // coordinates; rows are stored top first.
        vs += "  clip.z = (clip.z - uZBias * clip.w) * 2.0 - clip.w;\n";
        // Both offsets are scaled by w because they are added before the perspective divide. y is
        // negated first, so that its half-pixel offset is not turned round with it.
        vs += "  clip.x += clip.w * uVpInv.x;\n  clip.y = -clip.y + clip.w * uVpInv.y;\n";
        vs += "  gl_Position = clip;\n";
        vs += "  vEyeZ = eye.z;\n";
        if (k.lighting) {
            std::string md = MaterialExpr(k.diffuseSrc, "uMatDif"), ma = MaterialExpr(k.ambientSrc, "uMatAmb");
            std::string ms = MaterialExpr(k.specularSrc, "uMatSpe"), me = MaterialExpr(k.emissiveSrc, "uMatEmi");
            vs += "  vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
            // V points from the vertex to the viewer at the origin of eye space. A vertex exactly
            // at the origin, or a viewer that is not local, uses the fixed direction towards -z.
            vs += k.localViewer ? "  vec3 V = (dot(eye, eye) > 0.0) ? normalize(-eye) : vec3(0.0, 0.0, -1.0);\n"
                                : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
            // The light loop is unrolled into the source, one braced block per light, so L, att, d
            // and dist can be declared again each time and a light type costs no run-time test.
            for (int i = 0; i < k.lightCount; ++i) {
                vs += "  {\n    vec3 L; float att = 1.0;\n";
                if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
                    vs += Fmt("    L = -uLDir[%d];\n", i);
                } else {
                    vs += Fmt("    vec3 d = uLPos[%d] - eye; float dist = length(d);\n", i);
                    vs += "    L = (dist > 0.0) ? d / dist : vec3(0.0, 0.0, -1.0);\n";
                    vs += Fmt("    if (dist > uLRange[%d]) att = 0.0;\n", i);
                    // The lower bound avoids a division by zero when all three factors are 0.
                    // Example: factors 1, 0 and 0.01 at distance 10 give 1 / (1 + 0 + 1) = 0.5.
                    vs += Fmt("    else att = 1.0 / max(uLAtt[%d].x + uLAtt[%d].y * dist + uLAtt[%d].z * dist * dist, 1e-30);\n", i);
                    if (k.lightTypes[i] == D3DLIGHT_SPOT) {
                        vs += Fmt("    float rho = dot(-L, uLDir[%d]);\n", i);
                        vs += Fmt("    if (rho <= uLSpot[%d].y) att = 0.0;\n", i);
                        // rho is a cosine, so a larger value is nearer the axis. Between the cones
                        // the light fades: with x = 0.9, y = 0.7, z = 1 and rho = 0.8 the factor
                        // is 0.5. When x equals y, the test above and this one leave no rho for
                        // the division, so its divisor cannot be zero here.
                        vs += Fmt("    else if (rho <= uLSpot[%d].x) att *= pow((rho - uLSpot[%d].y) / (uLSpot[%d].x - uLSpot[%d].y), uLSpot[%d].z);\n", i);
                    }
                }
                // Ambient is added before the facing test, so it also reaches surfaces turned away
                // from the light, though attenuation still applies.
                vs += Fmt("    amb += uLAmb[%d].rgb * att;\n", i);
                vs += "    float nl = dot(N, L);\n    if (nl > 0.0 && att > 0.0) {\n";
                vs += Fmt("      dif += uLDif[%d].rgb * (nl * att);\n", i);
                if (k.specularEnable) {
                    vs += "      vec3 H = normalize(L + V);\n";
                    vs += "      float nh = max(dot(N, H), 0.0);\n";
                    // A power of 0 is answered with 1.0 directly, because pow(0, 0) is undefined
                    // in GLSL.
                    vs += Fmt("      spe += uLSpe[%d].rgb * ((uMatPow > 0.0 ? pow(nh, uMatPow) : 1.0) * att);\n", i);
                }
                vs += "    }\n  }\n";
            }
            vs += "  vec4 md = " + md + ";\n";
            // The light sums may exceed 1 and are limited here, before interpolation. Lighting
            // does not touch alpha, which comes from the diffuse source alone.
            vs += "  vDiffuse = vec4(clamp(" + me + ".rgb + " + ma + ".rgb * (uAmbient.rgb + amb) + md.rgb * dif, 0.0, 1.0), md.a);\n";
            vs += "  vSpecular = vec4(clamp(" + ms + ".rgb * spe, 0.0, 1.0), " + ms + ".a);\n";
        } else {
            vs += k.diffuse ? "  vDiffuse = aDiffuse;\n" : "  vDiffuse = vec4(1.0);\n";
            vs += k.specular ? "  vSpecular = aSpecular;\n" : "  vSpecular = vec4(0.0);\n";
        }
        // Vertex fog factor: 1 = no fog, 0 = all fog colour.
        if (k.fogMode && !k.fogTable) {
            // Range fog measures the true distance to the vertex, plain fog only its depth. In the
            // linear form, y = 100 and w = 0.02 give 0.5 at distance 75, and 1 at 50 or nearer.
            vs += k.rangeFog ? "  float fd = length(eye);\n" : "  float fd = eye.z;\n";
            if (k.fogMode == D3DFOG_LINEAR)
                vs += "  vFog = clamp((uFogParams.y - fd) * uFogParams.w, 0.0, 1.0);\n";
            else if (k.fogMode == D3DFOG_EXP)
                vs += "  vFog = clamp(exp(-fd * uFogParams.z), 0.0, 1.0);\n";
            else if (k.fogMode == D3DFOG_EXP2)
                vs += "  vFog = clamp(exp(-(fd * uFogParams.z) * (fd * uFogParams.z)), 0.0, 1.0);\n";
            else
                vs += k.specular ? "  vFog = aSpecular.a;\n" : "  vFog = 1.0;\n";
        } else {
            vs += "  vFog = 1.0;\n";
        }
    }
    vs += "  gl_PointSize = " + std::string(k.psize ? "aPsize" : "uPointSize") + ";\n";
    // Texture coordinates of each stage.
    for (int s = 0; s < k.stageCount; ++s) {
        const StageKey& st = k.stages[s];
        std::string in;
        if (st.coordGen == 1) {
            in = "vec4(N, 1.0)";
        } else if (st.coordGen == 2) {
            in = "vec4(eye, 1.0)";
        } else if (st.coordGen == 3) {
            // The variable carries the stage number because it is declared in the scope of main,
            // where two reflecting stages would otherwise clash.
            vs += Fmt("  vec3 R%d = (dot(eye, eye) > 0.0) ? reflect(normalize(eye), N) : vec3(0.0);\n", s);
            in = Fmt("vec4(R%d, 1.0)", s);
        } else {
            int set = st.coordSet;
            // A set the vertex does not have counts as size 0. Shorter sets get a 1 right after
            // their last component, so the matching column of the texture matrix acts as a
            // translation: (u, v) becomes (u, v, 1, 0).
            int n = set < k.texCount ? k.texSize[set] : 0;
            std::string a = "aTex" + std::to_string(set);
            if (n == 0) in = "vec4(0.0, 0.0, 1.0, 0.0)";
            else if (n == 1) in = "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
            else if (n == 2) in = "vec4(" + a + ".xy, 1.0, 0.0)";
            else if (n == 3) in = "vec4(" + a + ".xyz, 1.0)";
            else in = a;
        }
        if (st.ttffCount)
            vs += "  vT" + std::to_string(s) + " = uTexMat[" + std::to_string(s) + "] * " + in + ";\n";
        else
            vs += "  vT" + std::to_string(s) + " = " + in + ";\n";
    }
    vs += "}\n";

    // ---- fragment ------------------------------------------------------------
    fs = common;
    fs += std::string(colorQual) + "in vec4 vDiffuse;\n" + colorQual + "in vec4 vSpecular;\n";
    fs += "in float vFog;\nin float vEyeZ;\n";
    for (int s = 0; s < k.stageCount; ++s) fs += Fmt("in vec4 vT%d;\nuniform sampler2D uS%d;\n", s);
    fs += "uniform vec4 uTFactor;\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n";
    fs += "uniform vec4 uBumpMat[8];\n";
    fs += "out vec4 oColor;\n";
    // cur starts as the diffuse colour, so a first stage that reads CURRENT sees it, and with no
    // stages at all the diffuse colour is the result.
    fs += "void main() {\n  vec4 cur = vDiffuse;\n  vec4 tmp = vec4(0.0);\n";
    for (int s = 0; s < k.stageCount; ++s) {
        const StageKey& st = k.stages[s];
        std::string ss = std::to_string(s);
        // A bump-map stage before this one moves its coordinates by the
        // stage's 2x2 matrix times the (du, dv) it read.
        const bool bumped = s > 0 && k.stages[s - 1].colorOp == D3DTOP_BUMPENVMAP;
        if (st.hasTexture) {
            std::string c = "vT" + ss + ".xy";
            if (bumped) c = "(vT" + ss + ".xy + bump" + std::to_string(s - 1) + ")";
            // Divides by the last component that the transform yields: with a count of 3, (2, 4,
            // 2) samples at (1, 2). A count of 2 leaves one coordinate, so v is fixed at 0.
            // Coordinates moved by a bump stage are not divided.
            if (st.projected && st.ttffCount >= 2 && !bumped) {
                const char* comp = st.ttffCount == 2 ? "y" : st.ttffCount == 3 ? "z" : "w";
                if (st.ttffCount == 2)
                    c = "vec2(vT" + ss + ".x / vT" + ss + ".y, 0.0)";
                else
                    c = "(vT" + ss + ".xy / vT" + ss + "." + comp + ")";
            }
            fs += "  vec4 tex" + ss + " = texture(uS" + ss + ", " + c + ");\n";
        } else {
            // A stage without a texture reads opaque white.
            fs += "  vec4 tex" + ss + " = vec4(1.0);\n";
        }
        if (st.colorOp == D3DTOP_BUMPENVMAP) {
            // u' = u + m00 du + m10 dv, v' = v + m01 du + m11 dv; the current colour passes.
            fs += "  vec2 bump" + ss + " = vec2(uBumpMat[" + ss + "].x * tex" + ss + ".r + uBumpMat[" + ss +
                  "].z * tex" + ss + ".g, uBumpMat[" + ss + "].y * tex" + ss + ".r + uBumpMat[" + ss + "].w * tex" +
                  ss + ".g);\n";
            // Skips the alpha operation too, so cur passes on whole. The bump variable stands
            // outside any braces, which lets the next stage read it.
            continue;
        }
        std::string target = st.resultTemp ? "tmp" : "cur";
        std::string c = Op(st.colorOp, Arg(st.colorArg0, s, false), Arg(st.colorArg1, s, false),
                           Arg(st.colorArg2, s, false), "rgb", s);
        // Each stage is limited to 0..1 before the next one reads it. The braces keep rc and ra
        // local to the stage.
        fs += "  {\n    vec3 rc = clamp(" + c + ", 0.0, 1.0);\n";
        if (st.alphaOp != D3DTOP_DISABLE) {
            std::string a = Op(st.alphaOp, Arg(st.alphaArg0, s, true), Arg(st.alphaArg1, s, true),
                               Arg(st.alphaArg2, s, true), "a", s);
            fs += "    float ra = clamp(" + a + ", 0.0, 1.0);\n";
        } else {
            fs += "    float ra = " + target + ".a;\n";
        }
        // The dot product also replaces alpha, whatever the alpha operation gave.
        if (st.colorOp == D3DTOP_DOTPRODUCT3) fs += "    ra = rc.r;\n";
        // Written only after rc and ra are both known, so the alpha expression still reads cur as
        // it was before this stage.
        fs += "    " + target + " = vec4(rc, ra);\n  }\n";
    }
    if (k.specularEnable) fs += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    if (k.alphaTest) {
        // Rounds alpha to the nearest of 256 steps so that the equality tests are meaningful: 0.5
        // becomes floor(128.0) = 128.
        fs += "  float a8 = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        fs += std::string("  if (!(") + CompareExpr(k.alphaTest) + ")) discard;\n";
    }
    if (k.fogMode) {
        if (k.fogTable) {
            fs += "  float fd = vEyeZ;\n  float f;\n";
            if (k.fogMode == D3DFOG_LINEAR) fs += "  f = (uFogParams.y - fd) * uFogParams.w;\n";
            else if (k.fogMode == D3DFOG_EXP) fs += "  f = exp(-fd * uFogParams.z);\n";
            else fs += "  f = exp(-(fd * uFogParams.z) * (fd * uFogParams.z));\n";
            fs += "  f = clamp(f, 0.0, 1.0);\n";
        } else {
            fs += "  float f = clamp(vFog, 0.0, 1.0);\n";
        }
        // f = 1 keeps the pixel and f = 0 gives pure fog colour. Alpha is left alone, so blending
        // is not changed by fog.
        fs += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, f);\n";
    }
    fs += "  oColor = cur;\n}\n";
}

}  // namespace pgfx
