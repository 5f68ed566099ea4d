// Drawing: the fixed-function state is packed into a program key, one program
// is generated and cached per key, and only state that changed since the last
// draw is sent to GL (uniform groups by change counters, raster state and
// texture bindings by dirty flags against a cache of what GL holds).
#include <algorithm>
#include <cmath>

#include "platform/gfx/GfxDeviceImpl.h"

namespace pgfx {

namespace {

// Unpacks a 0xAARRGGBB colour into r, g, b, a floats from 0 to 1, the order a GL vec4 expects. For
// example 0x80FF0000 gives {1, 0, 0, 0.502}.
void ColorToVec(D3DCOLOR c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Values without a case become GL_ONE. The two BOTH... source modes also land there, so
// ApplyRasterState has to overwrite both factors for them afterwards.
GLenum BlendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

// Serves both the depth and the stencil test. D3DCMP_ALWAYS and out-of-range values share the
// default, so an unset state lets everything pass.
GLenum CompareFunc(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// The names cross over between the two APIs: D3D's INCRSAT and DECRSAT clamp, which is plain
// GL_INCR and GL_DECR, while D3D's INCR and DECR wrap, which needs the _WRAP forms.
GLenum StencilOp(DWORD op) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return GL_ZERO;
        case D3DSTENCILOP_REPLACE: return GL_REPLACE;
        case D3DSTENCILOP_INCRSAT: return GL_INCR;
        case D3DSTENCILOP_DECRSAT: return GL_DECR;
        case D3DSTENCILOP_INVERT: return GL_INVERT;
        case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
        case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

// MIRRORONCE shares GL_MIRRORED_REPEAT, which agrees with it for coordinates from -1 to 1. Unknown
// values repeat.
GLenum AddressMode(DWORD a) {
    switch (a) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}

// Turns a primitive count into a GL mode and a vertex (or index) count. The limit on prims also
// keeps the products small: 0xFFFFF triangles make 3145725 vertices, far inside a UINT. Zero
// primitives still succeed, and strips and fans then report a count of 1 or 2, so callers must
// handle prims == 0 themselves.
bool PrimitiveInfo(D3DPRIMITIVETYPE type, UINT prims, GLenum& mode, UINT& count) {
    if (prims > 0xFFFFF) return false;  // the caps' MaxPrimitiveCount
    switch (type) {
        case D3DPT_POINTLIST: mode = GL_POINTS; count = prims; return true;
        case D3DPT_LINELIST: mode = GL_LINES; count = prims * 2; return true;
        case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; count = prims + 1; return true;
        case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; count = prims * 3; return true;
        case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; count = prims + 2; return true;
        case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; count = prims + 2; return true;
        default: return false;
    }
}

// Inverts by cofactors and writes the result in row-major order. The caller may ignore the return
// value, since a nearly singular matrix still leaves something usable in out.
bool Invert3(const float m[3][3], float out[9]) {
    const float a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                h = m[2][1], i = m[2][2];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-30f) {
        // Indices 0, 4 and 8 are the diagonal, so a world matrix scaled flat to zero yields an
        // identity normal matrix instead of infinities.
        for (int k = 0; k < 9; ++k) out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        return false;
    }
    const float s = 1.0f / det;
    out[0] = A * s;
    out[1] = -(b * i - c * h) * s;
    out[2] = (b * f - c * e) * s;
    out[3] = B * s;
    out[4] = (a * i - c * g) * s;
    out[5] = -(a * f - c * d) * s;
    out[6] = C * s;
    out[7] = -(a * h - b * g) * s;
    out[8] = (a * e - b * d) * s;
    return true;
}

}  // namespace

// Forgets what GL is believed to hold, so the next draw sends its state again. Uniform stamps and
// samplerDirty_ are left alone because those values live in program and sampler objects, not in
// the context's current bindings.
void DeviceImpl::InvalidateGlCache() {
    gl_ = GlCache{};
    // All bits set serves as a name that matches no real texture, which forces a bind on each
    // unit. Zero would not do, because it is a legal binding. boundFbo_ below uses the same
    // marker.
    for (auto& u : gl_.unitTexture) u = ~0u;
    rasterDirty_ = texturesDirty_ = true;
    boundFbo_ = ~0u;
    targetsDirty_ = true;
}

// Program switches have to pass through here. A direct glUseProgram elsewhere would leave
// gl_.program stale, and later uniform uploads could then go to the wrong program.
void DeviceImpl::UseProgram(GLuint program) {
    if (gl_.program != program) {
        glUseProgram(program);
        gl_.program = program;
    }
}

// Rebuilds the world-view and normal matrices and the view-space light list from the raw state. It
// must run before BuildKey, which reads lightData_, and before UploadUniforms, which compares the
// stamps raised here.
void DeviceImpl::RecomputeDerived() {
    // Any set bit raises the stamp, while only bits 0 to 3 select a world matrix to recompute
    // below. A change that affects no world-view product can therefore still get the transform
    // group uploaded again.
    if (matrixDirty_) ++stamp_[UG_TRANSFORM];
    for (int i = 0; i < 4; ++i) {
        if (!(matrixDirty_ & (1u << i))) continue;
        D3DMATRIX wv{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float s = 0;
                // Matrices follow the row-vector convention, so world comes first and view second:
                // v * world * view.
                for (int k = 0; k < 4; ++k) s += world_[i].m[r][k] * view_.m[k][c];
                wv.m[r][c] = s;
            }
        std::memcpy(wv_[i], wv.m, sizeof wv_[i]);
        float m3[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m3[r][c] = wv.m[r][c];
        // Only the upper 3x3 part matters for normals, as translation does not move directions.
        // The result is the plain inverse, and the transposing is settled at upload.
        Invert3(m3, nrm_[i]);
    }
    matrixDirty_ = 0;
    derivedDirty_ = false;
    // Light positions and directions are stored in view space, so whoever changes the view matrix
    // must set lightsDirty_ as well as the matrix bits.
    if (!lightsDirty_) return;
    lightsDirty_ = false;
    ++stamp_[UG_LIGHTS];
    lightData_.clear();
    for (auto& [index, slot] : lights_) {
        if (!slot.enabled) continue;
        const D3DLIGHT8& L = slot.light;
        LightData d{};
        d.type = L.Type;
        const float px = L.Position.x, py = L.Position.y, pz = L.Position.z;
        // A position takes the translation row view_.m[3], whereas the direction below leaves it
        // out, because a direction must only rotate.
        for (int c = 0; c < 3; ++c)
            d.pos[c] = px * view_.m[0][c] + py * view_.m[1][c] + pz * view_.m[2][c] + view_.m[3][c];
        float dir[3];
        for (int c = 0; c < 3; ++c)
            dir[c] = L.Direction.x * view_.m[0][c] + L.Direction.y * view_.m[1][c] + L.Direction.z * view_.m[2][c];
        float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // A zero-length direction cannot be normalized and would divide by zero, so it becomes +z,
        // straight ahead in view space.
        for (int c = 0; c < 3; ++c) d.dir[c] = len > 0 ? dir[c] / len : (c == 2 ? 1.0f : 0.0f);
        const D3DCOLORVALUE* cols[3] = {&L.Diffuse, &L.Specular, &L.Ambient};
        float* outs[3] = {d.dif, d.spe, d.amb};
        for (int k = 0; k < 3; ++k) {
            outs[k][0] = cols[k]->r;
            outs[k][1] = cols[k]->g;
            outs[k][2] = cols[k]->b;
            outs[k][3] = cols[k]->a;
        }
        d.range = L.Range;
        d.att[0] = L.Attenuation0;
        d.att[1] = L.Attenuation1;
        d.att[2] = L.Attenuation2;
        // Theta and Phi are full cone angles, so they are halved before the cosine. A 60 degree
        // cone gives cos(30°) = 0.866, which can be compared directly with a dot product of unit
        // vectors, without an acos per vertex.
        d.spot[0] = std::cos(L.Theta * 0.5f);
        d.spot[1] = std::cos(L.Phi * 0.5f);
        d.spot[2] = L.Falloff;
        lightData_.push_back(d);
        // Eight is the size of the arrays in UploadUniforms and must change together with them.
        // Disabled lights take no place, so the first eight enabled ones in the order of lights_
        // are kept.
        if (lightData_.size() == 8) break;
    }
}

// Reduces the render state, texture stages and vertex layout to what affects the generated source.
// Values that merely feed uniforms, such as colours or the alpha reference, stay out, so changing
// them does not create another program.
void DeviceImpl::BuildKey(const FvfLayout& l, ProgramKey& k) {
    // Fields that do not apply are never written below. Clearing first gives them a fixed value,
    // so equal states compare equal in ProgramKeyEq and hit the same cached program.
    std::memset(&k, 0, sizeof k);
    k.rhw = l.rhw;
    // With the UBYTE4 flag the last beta holds packed matrix indices and is not a weight, so XYZB3
    // with the flag has two weights.
    const int weights = l.betas - (l.lastBetaUbyte4 ? 1 : 0);
    k.betas = uint8_t(std::max(weights, 0));
    k.normal = l.normal;
    k.diffuse = l.diffuse;
    k.specular = l.specular;
    k.psize = l.psize;
    k.texCount = uint8_t(l.texCount);
    for (int i = 0; i < l.texCount; ++i) k.texSize[i] = uint8_t(l.texSize[i]);
    k.specularEnable = rs_[D3DRS_SPECULARENABLE] != 0;
    if (!l.rhw) {
        const DWORD vb = rs_[D3DRS_VERTEXBLEND];
        int m = 1;
        // N weights blend N + 1 matrices, limited by the weights the vertex really carries.
        // 3WEIGHTS with only two weights in the vertex gives min(3, 2) + 1 = 3. Any other blend
        // mode uses a single matrix, and the result never exceeds the four entries of world_.
        if (vb >= D3DVBF_1WEIGHTS && vb <= D3DVBF_3WEIGHTS) m = std::min<int>(int(vb), k.betas) + 1;
        k.blendMatrices = uint8_t(m);
        k.lighting = rs_[D3DRS_LIGHTING] != 0;
        if (k.lighting) {
            k.lightCount = uint8_t(lightData_.size());
            // Types are part of the key, and not just the count, so swapping a point light for a
            // directional one selects another program.
            for (size_t i = 0; i < lightData_.size(); ++i) k.lightTypes[i] = uint8_t(lightData_[i].type);
            k.localViewer = rs_[D3DRS_LOCALVIEWER] != 0;
            k.normalize = rs_[D3DRS_NORMALIZENORMALS] != 0;
            const bool cv = rs_[D3DRS_COLORVERTEX] != 0;
            // Returns 0 for the material colour, 1 for the vertex diffuse and 2 for the vertex
            // specular. A source that names a colour missing from the vertex falls back to the
            // material, so the program never depends on an absent attribute.
            auto src = [&](DWORD v) -> uint8_t {
                if (!cv) return 0;
                if (v == D3DMCS_COLOR1 && l.diffuse) return 1;
                if (v == D3DMCS_COLOR2 && l.specular) return 2;
                return 0;
            };
            k.diffuseSrc = src(rs_[D3DRS_DIFFUSEMATERIALSOURCE]);
            k.ambientSrc = src(rs_[D3DRS_AMBIENTMATERIALSOURCE]);
            k.specularSrc = src(rs_[D3DRS_SPECULARMATERIALSOURCE]);
            k.emissiveSrc = src(rs_[D3DRS_EMISSIVEMATERIALSOURCE]);
        }
    }
    if (rs_[D3DRS_FOGENABLE]) {
        const DWORD table = rs_[D3DRS_FOGTABLEMODE], vert = rs_[D3DRS_FOGVERTEXMODE];
        // Table fog wins over vertex fog. Vertex fog is considered only for untransformed
        // vertices, and if neither applies the specular alpha supplies the factor. The D3DFOG
        // modes occupy 1 to 3, which leaves 4 free for that last case.
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
            k.fogMode = uint8_t(table);
            k.fogTable = 1;
        } else if (!l.rhw && vert >= D3DFOG_EXP && vert <= D3DFOG_LINEAR) {
            k.fogMode = uint8_t(vert);
        } else if (l.specular) {
            k.fogMode = 4;  // the fog factor is the specular colour's alpha
        }
        k.rangeFog = rs_[D3DRS_RANGEFOGENABLE] != 0;
    }
    if (rs_[D3DRS_ALPHATESTENABLE]) {
        const DWORD f = rs_[D3DRS_ALPHAFUNC];
        // ALWAYS and invalid functions become 0, the same value as a disabled test, so these
        // states share one program without a discard.
        k.alphaTest = uint8_t((f >= D3DCMP_NEVER && f < D3DCMP_ALWAYS) ? f : 0);
    }
    k.flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (UINT s = 0; s < GFX_MAX_TEXTURE_STAGES; ++s) {
        const DWORD* t = tss_[s];
        const DWORD op = t[D3DTSS_COLOROP];
        // The cascade ends at the first disabled stage, whatever later stages contain. With stages
        // 0 and 1 active, 2 disabled and 3 set up, stageCount is 2.
        if (op <= D3DTOP_DISABLE || op > D3DTOP_LERP) break;
        StageKey& st = k.stages[s];
        st.colorOp = uint8_t(op);
        // Six bits keep the argument selector together with its complement and alpha-replicate
        // modifiers.
        st.colorArg0 = uint8_t(t[D3DTSS_COLORARG0] & 0x3F);
        st.colorArg1 = uint8_t(t[D3DTSS_COLORARG1] & 0x3F);
        st.colorArg2 = uint8_t(t[D3DTSS_COLORARG2] & 0x3F);
        const DWORD aop = t[D3DTSS_ALPHAOP];
        // A disabled alpha operation does not end the cascade. The stage still runs its colour
        // operation, and DISABLE is recorded for alpha only.
        st.alphaOp = uint8_t((aop > D3DTOP_DISABLE && aop <= D3DTOP_LERP) ? aop : D3DTOP_DISABLE);
        st.alphaArg0 = uint8_t(t[D3DTSS_ALPHAARG0] & 0x3F);
        st.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1] & 0x3F);
        st.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2] & 0x3F);
        st.resultTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        st.hasTexture = textures_[s] != nullptr;
        const DWORD tci = t[D3DTSS_TEXCOORDINDEX];
        // The low word picks the vertex coordinate set and the high word the generator. 0x00020001
        // means set 1 with generator 2, the camera-space position.
        st.coordSet = uint8_t(std::min<DWORD>(tci & 0xFFFF, 7));
        st.coordGen = uint8_t((tci >> 16) & 3);
        // Pre-transformed vertices have no view-space position or normal to generate from, so they
        // use their own coordinates.
        if (l.rhw && st.coordGen) st.coordGen = 0;
        const DWORD tt = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the coordinate count and the projected flag sits above it: COUNT3 |
        // PROJECTED is 0x103, giving a count of 3 and projected set.
        st.ttffCount = uint8_t(std::min<DWORD>(tt & 0xFF, 4));
        st.projected = (tt & D3DTTFF_PROJECTED) != 0;
        k.stageCount = uint8_t(s + 1);
    }
}

// Returns the cached program for a key, generating and linking it on first use. The pointer stays
// valid while programs_ holds the entry, because the map owns the heap object through a
// unique_ptr.
Program* DeviceImpl::GetProgram(const ProgramKey& key) {
    auto it = programs_.find(key);
    if (it != programs_.end()) return it->second.get();
    auto p = std::make_unique<Program>();
    std::string vs, fs;
    GenerateProgramSource(key, vs, fs);
    p->program = LinkProgram(vs.c_str(), fs.c_str());
    // A failed link is cached too, with program 0. PrepareDraw then refuses draws with this key
    // without generating and linking the source again each time.
    if (p->program) {
        GLuint g = p->program;
        auto loc = [&](const char* n) { return glGetUniformLocation(g, n); };
        // Uniforms that the source lacks or the linker drops get location -1, which the glUniform
        // calls ignore. UploadUniforms can therefore set a whole group without asking which
        // members exist.
        p->uWV = loc("uWV");
        p->uNrm = loc("uNrm");
        p->uProj = loc("uProj");
        p->uVp = loc("uVp");
        p->uVpInv = loc("uVpInv");
        p->uZBias = loc("uZBias");
        p->uLPos = loc("uLPos");
        p->uLDir = loc("uLDir");
        p->uLDif = loc("uLDif");
        p->uLSpe = loc("uLSpe");
        p->uLAmb = loc("uLAmb");
        p->uLRange = loc("uLRange");
        p->uLAtt = loc("uLAtt");
        p->uLSpot = loc("uLSpot");
        p->uMatDif = loc("uMatDif");
        p->uMatAmb = loc("uMatAmb");
        p->uMatSpe = loc("uMatSpe");
        p->uMatEmi = loc("uMatEmi");
        p->uMatPow = loc("uMatPow");
        p->uAmbient = loc("uAmbient");
        p->uFogColor = loc("uFogColor");
        p->uFogParams = loc("uFogParams");
        p->uAlphaRef = loc("uAlphaRef");
        p->uTFactor = loc("uTFactor");
        p->uPointSize = loc("uPointSize");
        p->uTexMat = loc("uTexMat");
        p->uBumpMat = loc("uBumpMat");
        // glUniform1i acts on the current program, so this one has to be made current first. Stage
        // s always samples from unit s, which is why these uniforms are set once and never again.
        UseProgram(g);
        for (int s = 0; s < key.stageCount; ++s) {
            std::string n = "uS" + std::to_string(s);
            glUniform1i(loc(n.c_str()), s);
        }
    }
    Program* raw = p.get();
    programs_.emplace(key, std::move(p));
    return raw;
}

// Uploads the groups whose counter differs from the one this program saw last. Stamps are kept per
// program because GL stores uniform values per program: after a switch, a program may be several
// changes behind. Expects p to be current and lastKey_ to be its key.
void DeviceImpl::UploadUniforms(Program& p) {
    if (p.stamp[UG_TRANSFORM] != stamp_[UG_TRANSFORM]) {
        const GLsizei n = std::max<GLsizei>(1, lastKey_.blendMatrices);
        // Sent untransposed, so GLSL sees the transpose of the row-vector matrix, and matrix *
        // column vector there equals v * M here. wv_ is contiguous, so a single call covers all
        // blend matrices.
        glUniformMatrix4fv(p.uWV, n, GL_FALSE, &wv_[0][0]);
        bool normals = lastKey_.lighting;
        for (int st = 0; st < lastKey_.stageCount; ++st)
            normals = normals || lastKey_.stages[st].coordGen == 1 || lastKey_.stages[st].coordGen == 3;
        // GL_TRUE hands GLSL the inverse itself. Multiplied by a column vector, it acts as the
        // inverse transpose does for row vectors, which keeps normals perpendicular under uneven
        // scaling.
        if (normals) glUniformMatrix3fv(p.uNrm, n, GL_TRUE, &nrm_[0][0]);
        glUniformMatrix4fv(p.uProj, 1, GL_FALSE, &proj_.m[0][0]);
        p.stamp[UG_TRANSFORM] = stamp_[UG_TRANSFORM];
    }
    if (p.stamp[UG_MISC] != stamp_[UG_MISC]) {
        glUniform4f(p.uVp, float(viewport_.X), float(viewport_.Y), float(viewport_.Width), float(viewport_.Height));
        glUniform2f(p.uVpInv, 1.0f / float(viewport_.Width), 1.0f / float(viewport_.Height));
        glUniform1f(p.uZBias, float(rs_[D3DRS_ZBIAS] & 0xFF) * kZBiasUnit);
        // The reference stays on a 0 to 255 scale, unlike the colours, so the generated alpha test
        // has to compare on that scale.
        glUniform1f(p.uAlphaRef, float(rs_[D3DRS_ALPHAREF] & 0xFF));
        float tf[4];
        ColorToVec(rs_[D3DRS_TEXTUREFACTOR], tf);
        glUniform4fv(p.uTFactor, 1, tf);
        // Float render states are stored as raw bits in a DWORD, so they are reinterpreted, not
        // converted. The fog values and bump matrices below work the same way.
        glUniform1f(p.uPointSize, std::clamp(GfxBitsFloat(rs_[D3DRS_POINTSIZE]), 1.0f, 64.0f));
        p.stamp[UG_MISC] = stamp_[UG_MISC];
    }
    if (p.stamp[UG_MATERIAL] != stamp_[UG_MATERIAL]) {
        glUniform4fv(p.uMatDif, 1, &material_.Diffuse.r);
        glUniform4fv(p.uMatAmb, 1, &material_.Ambient.r);
        glUniform4fv(p.uMatSpe, 1, &material_.Specular.r);
        glUniform4fv(p.uMatEmi, 1, &material_.Emissive.r);
        glUniform1f(p.uMatPow, material_.Power);
        float amb[4];
        ColorToVec(rs_[D3DRS_AMBIENT], amb);
        glUniform4fv(p.uAmbient, 1, amb);
        p.stamp[UG_MATERIAL] = stamp_[UG_MATERIAL];
    }
    if (p.stamp[UG_FOG] != stamp_[UG_FOG]) {
        float fc[4];
        ColorToVec(rs_[D3DRS_FOGCOLOR], fc);
        glUniform4fv(p.uFogColor, 1, fc);
        const float start = GfxBitsFloat(rs_[D3DRS_FOGSTART]), end = GfxBitsFloat(rs_[D3DRS_FOGEND]);
        const float span = end - start;
        // The reciprocal is computed once here so that linear fog needs no division per vertex or
        // pixel: start 10 and end 60 give 0.02. Equal start and end give 0 to avoid dividing by
        // zero.
        glUniform4f(p.uFogParams, start, end, GfxBitsFloat(rs_[D3DRS_FOGDENSITY]), span != 0.0f ? 1.0f / span : 0.0f);
        p.stamp[UG_FOG] = stamp_[UG_FOG];
    }
    if (p.stamp[UG_LIGHTS] != stamp_[UG_LIGHTS]) {
        const GLsizei n = GLsizei(lightData_.size());
        if (n > 0) {
            // Turns the list of light structures into one tightly packed array per uniform, as
            // glUniform*v expects. Only the first n entries are filled and sent, so the
            // uninitialized rest is never read.
            float pos[8][3], dir[8][3], dif[8][4], spe[8][4], amb[8][4], range[8], att[8][3], spot[8][3];
            for (GLsizei i = 0; i < n; ++i) {
                const LightData& d = lightData_[size_t(i)];
                std::memcpy(pos[i], d.pos, sizeof pos[i]);
                std::memcpy(dir[i], d.dir, sizeof dir[i]);
                std::memcpy(dif[i], d.dif, sizeof dif[i]);
                std::memcpy(spe[i], d.spe, sizeof spe[i]);
                std::memcpy(amb[i], d.amb, sizeof amb[i]);
                range[i] = d.range;
                std::memcpy(att[i], d.att, sizeof att[i]);
                std::memcpy(spot[i], d.spot, sizeof spot[i]);
            }
            glUniform3fv(p.uLPos, n, &pos[0][0]);
            glUniform3fv(p.uLDir, n, &dir[0][0]);
            glUniform4fv(p.uLDif, n, &dif[0][0]);
            glUniform4fv(p.uLSpe, n, &spe[0][0]);
            glUniform4fv(p.uLAmb, n, &amb[0][0]);
            glUniform1fv(p.uLRange, n, range);
            glUniform3fv(p.uLAtt, n, &att[0][0]);
            glUniform3fv(p.uLSpot, n, &spot[0][0]);
        }
        p.stamp[UG_LIGHTS] = stamp_[UG_LIGHTS];
    }
    if (p.stamp[UG_TEXMATRIX] != stamp_[UG_TEXMATRIX]) {
        glUniformMatrix4fv(p.uTexMat, 8, GL_FALSE, &texMat_[0].m[0][0]);
        float bump[8][4];
        for (UINT st = 0; st < GFX_MAX_TEXTURE_STAGES; ++st)
            for (int i = 0; i < 4; ++i) bump[st][i] = GfxBitsFloat(tss_[st][D3DTSS_BUMPENVMAT00 + i]);
        glUniform4fv(p.uBumpMat, 8, &bump[0][0]);
        p.stamp[UG_TEXMATRIX] = stamp_[UG_TEXMATRIX];
    }
}

// Compares each wanted value with gl_ and calls GL only on a difference. Parameters of a disabled
// feature are skipped and get compared once the feature is on again, so this must rerun after each
// change of a state it reads.
void DeviceImpl::ApplyRasterState() {
    const bool blend = rs_[D3DRS_ALPHABLENDENABLE] != 0;
    if (gl_.blend != int(blend)) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        gl_.blend = blend;
    }
    if (blend) {
        GLenum src = BlendFactor(rs_[D3DRS_SRCBLEND]), dst = BlendFactor(rs_[D3DRS_DESTBLEND]);
        // The BOTH modes define both factors through SRCBLEND alone, so DESTBLEND is ignored for
        // them.
        if (rs_[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) { src = GL_SRC_ALPHA; dst = GL_ONE_MINUS_SRC_ALPHA; }
        if (rs_[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) { src = GL_ONE_MINUS_SRC_ALPHA; dst = GL_SRC_ALPHA; }
        if (gl_.blendSrc != src || gl_.blendDst != dst) {
            glBlendFunc(src, dst);
            gl_.blendSrc = src;
            gl_.blendDst = dst;
        }
        GLenum eq = GL_FUNC_ADD;
        switch (rs_[D3DRS_BLENDOP]) {
            case D3DBLENDOP_SUBTRACT: eq = GL_FUNC_SUBTRACT; break;
            case D3DBLENDOP_REVSUBTRACT: eq = GL_FUNC_REVERSE_SUBTRACT; break;
            case D3DBLENDOP_MIN: eq = GL_MIN; break;
            case D3DBLENDOP_MAX: eq = GL_MAX; break;
            default: break;
        }
        if (gl_.blendEq != eq) {
            glBlendEquation(eq);
            gl_.blendEq = eq;
        }
    }
    // Without a depth surface both tests are switched off, whatever the render states say.
    const FormatInfo* dsf = depthStencil_ ? FindFormat(depthStencil_->format) : nullptr;
    const bool depthTest = dsf && rs_[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (gl_.depthTest != int(depthTest)) {
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        gl_.depthTest = depthTest;
    }
    // With the GL depth test disabled, depth writes stop as well, so the function and mask need no
    // update in that case.
    if (depthTest) {
        GLenum f = CompareFunc(rs_[D3DRS_ZFUNC]);
        if (gl_.depthFunc != f) {
            glDepthFunc(f);
            gl_.depthFunc = f;
        }
        const int mask = rs_[D3DRS_ZWRITEENABLE] != 0;
        if (gl_.depthMask != mask) {
            glDepthMask(mask ? GL_TRUE : GL_FALSE);
            gl_.depthMask = mask;
        }
    }
    // The surface must really have stencil bits: D24S8 qualifies, while D24X8 and D16 turn the
    // test off.
    const bool stencil = dsf && dsf->stencilBits > 0 && rs_[D3DRS_STENCILENABLE] != 0;
    if (gl_.stencilTest != int(stencil)) {
        stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
        gl_.stencilTest = stencil;
    }
    if (stencil) {
        GLenum f = CompareFunc(rs_[D3DRS_STENCILFUNC]);
        GLint ref = GLint(rs_[D3DRS_STENCILREF] & 0xFF);
        GLuint mask = rs_[D3DRS_STENCILMASK] & 0xFF;
        if (gl_.stencilFunc != f || gl_.stencilRef != ref || gl_.stencilMask != mask) {
            glStencilFunc(f, ref, mask);
            gl_.stencilFunc = f;
            gl_.stencilRef = ref;
            gl_.stencilMask = mask;
        }
        GLenum sf = StencilOp(rs_[D3DRS_STENCILFAIL]), zf = StencilOp(rs_[D3DRS_STENCILZFAIL]),
               sp = StencilOp(rs_[D3DRS_STENCILPASS]);
        if (gl_.sFail != sf || gl_.sZFail != zf || gl_.sPass != sp) {
            glStencilOp(sf, zf, sp);
            gl_.sFail = sf;
            gl_.sZFail = zf;
            gl_.sPass = sp;
        }
        GLuint wm = rs_[D3DRS_STENCILWRITEMASK] & 0xFF;
        if (gl_.stencilWrite != wm) {
            glStencilMask(wm);
            gl_.stencilWrite = wm;
        }
    }
    // Front faces are clockwise on screen; rows are stored top first, which
    // makes them counter-clockwise for GL.
    const DWORD cull = rs_[D3DRS_CULLMODE];
    const int cullOn = cull == D3DCULL_CW || cull == D3DCULL_CCW;
    if (gl_.cull != cullOn) {
        cullOn ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        gl_.cull = cullOn;
    }
    if (cullOn) {
        // Culling counter-clockwise faces in D3D terms keeps the clockwise ones, which are GL's
        // front faces here, so GL_BACK is dropped. glFrontFace needs no cache entry of its own, as
        // it is only ever given GL_CCW.
        GLenum face = cull == D3DCULL_CCW ? GL_BACK : GL_FRONT;
        if (gl_.cullFace != face) {
            glFrontFace(GL_CCW);
            glCullFace(face);
            gl_.cullFace = face;
        }
    }
    const DWORD fill = rs_[D3DRS_FILLMODE];
    GLenum pm = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (gl_.polygonMode != pm) {
        glPolygonMode(GL_FRONT_AND_BACK, pm);
        gl_.polygonMode = pm;
    }
    const DWORD cw = rs_[D3DRS_COLORWRITEENABLE];
    const bool alphaTarget = renderTarget_ && FindFormat(renderTarget_->format)->hasAlpha;
    // The D3D bits are red 1, green 2, blue 4 and alpha 8. Alpha writes are masked for targets
    // without alpha because an X8R8G8B8 surface is stored as GL_RGBA8 and does have an alpha
    // channel to overwrite. A state of 15 then becomes 7.
    const int cm = int(cw & 7) | ((alphaTarget && (cw & 8)) ? 8 : 0);
    if (gl_.colorMask != cm) {
        glColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
        gl_.colorMask = cm;
    }
    const int multisample = rs_[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    if (gl_.multisample != multisample) {
        multisample ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
        gl_.multisample = multisample;
    }
    const int dither = rs_[D3DRS_DITHERENABLE] != 0;
    if (gl_.dither != dither) {
        dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
        gl_.dither = dither;
    }
    // Y is passed without flipping, because rows are stored top first and GL's row 0 is therefore
    // the top of the image.
    const GLint vp[4] = {GLint(viewport_.X), GLint(viewport_.Y), GLint(viewport_.Width), GLint(viewport_.Height)};
    if (std::memcmp(vp, gl_.vp, sizeof vp) != 0) {
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        std::memcpy(gl_.vp, vp, sizeof vp);
    }
    if (gl_.depthRange[0] != viewport_.MinZ || gl_.depthRange[1] != viewport_.MaxZ) {
        glDepthRange(viewport_.MinZ, viewport_.MaxZ);
        gl_.depthRange[0] = viewport_.MinZ;
        gl_.depthRange[1] = viewport_.MaxZ;
    }
    rasterDirty_ = false;
}

// Binds textures and updates samplers for the stages the program uses. PrepareDraw requests this
// after each program change, since another key may use stages that were skipped before.
void DeviceImpl::ApplyTextures(const ProgramKey& key) {
    const AdapterInfo& a = Adapter();
    for (int s = 0; s < key.stageCount; ++s) {
        // A skipped stage keeps its samplerDirty_ flag, so its pending sampler changes are applied
        // once it has a texture.
        if (!key.stages[s].hasTexture) continue;
        auto* tex = static_cast<TextureImpl*>(textures_[s]);
        const GLuint name = tex->Gl();
        if (gl_.unitTexture[s] != name) {
            glActiveTexture(GLenum(GL_TEXTURE0 + s));
            glBindTexture(GL_TEXTURE_2D, name);
            gl_.unitTexture[s] = name;
        }
        if (samplerDirty_[s]) {
            const DWORD* t = tss_[s];
            const GLuint smp = samplers_[s];
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(AddressMode(t[D3DTSS_ADDRESSU])));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(AddressMode(t[D3DTSS_ADDRESSV])));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, GLint(AddressMode(t[D3DTSS_ADDRESSW])));
            // Anisotropic and higher filter values count as linear here. The anisotropy level is
            // set separately below.
            const bool magLinear = t[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
            const bool minLinear = t[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
            const DWORD mip = t[D3DTSS_MIPFILTER];
            GLenum minf = minLinear ? GL_LINEAR : GL_NEAREST;
            // The first part of the GL name is the filter within a level, the second the one
            // between levels. Linear minification with point mipmapping gives
            // GL_LINEAR_MIPMAP_NEAREST. Without a mip filter only the base level is sampled.
            if (mip == D3DTEXF_POINT) minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (mip >= D3DTEXF_LINEAR) minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(minf));
            glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, GfxBitsFloat(t[D3DTSS_MIPMAPLODBIAS]));
            // MAXMIPLEVEL names the most detailed level allowed, which is a lower bound on the
            // LOD: 2 keeps levels 0 and 1 from being used.
            glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(t[D3DTSS_MAXMIPLEVEL]));
            float border[4];
            ColorToVec(t[D3DTSS_BORDERCOLOR], border);
            glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
            if (a.anisotropy) {
                const bool aniso = t[D3DTSS_MINFILTER] == D3DTEXF_ANISOTROPIC || t[D3DTSS_MAGFILTER] == D3DTEXF_ANISOTROPIC;
                // Other filters set the level back to 1, otherwise a sampler would keep the
                // anisotropy of an earlier setting.
                float level = aniso ? std::clamp(float(t[D3DTSS_MAXANISOTROPY]), 1.0f, a.maxAnisotropy) : 1.0f;
                glSamplerParameterf(smp, 0x84FE /* TEXTURE_MAX_ANISOTROPY */, level);
            }
            samplerDirty_[s] = false;
        }
    }
    texturesDirty_ = false;
}

// Brings GL in line with the device state before a draw; false means nothing may be drawn. The
// order matters: derived data feeds the key, the key picks the program, and the program must be
// current before its uniforms are set. A custom shader leaves for its own path once the
// framebuffer is bound.
bool DeviceImpl::PrepareDraw(const FvfLayout& layout) {
    if (!renderTarget_) return false;
    BindFramebufferForDraw();
    if (!boundFbo_) return false;
    if (shaderProgram_) return PrepareShaderDraw();
    if (derivedDirty_) {
        const size_t before = lightData_.size();
        RecomputeDerived();
        // The light count is part of the key, so a different number of active lights needs another
        // program even if no other state changed.
        if (lightData_.size() != before) keyDirty_ = true;
    }
    // SetupAttributes records the vertex format of the last draw in gl_.attrFvf, so a new format
    // rebuilds the key here. An unchanged key skips the lookup in programs_ altogether.
    if (keyDirty_ || !lastProgram_ || gl_.attrFvf != fvf_) {
        ProgramKey key;
        BuildKey(layout, key);
        if (!lastProgram_ || !ProgramKeyEq()(key, lastKey_)) {
            lastProgram_ = GetProgram(key);
            lastKey_ = key;
            texturesDirty_ = true;
        }
        keyDirty_ = false;
    }
    if (!lastProgram_->program) return false;
    UseProgram(lastProgram_->program);
    UploadUniforms(*lastProgram_);
    if (rasterDirty_) ApplyRasterState();
    if (texturesDirty_) ApplyTextures(lastKey_);
    return true;
}

// Describes the vertex layout to GL, or returns early if buffer, offset, stride and format all
// match the last call. Locations are fixed: 0 position, 1 weights, 2 normal, 3 diffuse, 4
// specular, 5 point size and 6 to 13 texture coordinates, and the shaders must use the same
// numbers.
void DeviceImpl::SetupAttributes(const FvfLayout& l, GLuint buffer, size_t base, UINT stride) {
    if (gl_.attrBuffer == buffer && gl_.attrOffset == base && gl_.attrStride == stride && gl_.attrFvf == fvf_) return;
    // glVertexAttribPointer captures the array buffer bound at the time of the call, so the bind
    // has to come first.
    BindArrayBuffer(buffer);
    auto ptr = [&](GLuint index, GLint size, GLenum type, GLboolean norm, int off) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(base + size_t(off)));
    };
    ptr(0, l.rhw ? 4 : 3, GL_FLOAT, GL_FALSE, l.offPos);
    // The packed index beta is left out as in BuildKey, and the cap of 4 is the most components
    // one GL attribute can hold.
    const int weights = std::min(l.betas - (l.lastBetaUbyte4 ? 1 : 0), 4);
    // Absent attributes must be disabled explicitly. An array left enabled from an earlier format
    // would go on reading at its old offset and stride.
    if (weights > 0) ptr(1, weights, GL_FLOAT, GL_FALSE, l.offBeta);
    else glDisableVertexAttribArray(1);
    if (l.normal) ptr(2, 3, GL_FLOAT, GL_FALSE, l.offNormal);
    else glDisableVertexAttribArray(2);
    // A D3DCOLOR lies in memory as B, G, R, A bytes. GL_BGRA as the size swaps red and blue on
    // fetch, and it requires normalized to be true.
    if (l.diffuse) ptr(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.offDiffuse);
    else glDisableVertexAttribArray(3);
    if (l.specular) ptr(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.offSpecular);
    else glDisableVertexAttribArray(4);
    if (l.psize) ptr(5, 1, GL_FLOAT, GL_FALSE, l.offPsize);
    else glDisableVertexAttribArray(5);
    for (int i = 0; i < 8; ++i) {
        if (i < l.texCount) ptr(GLuint(6 + i), l.texSize[i], GL_FLOAT, GL_FALSE, l.offTex[i]);
        else glDisableVertexAttribArray(GLuint(6 + i));
    }
    gl_.attrBuffer = buffer;
    gl_.attrOffset = base;
    gl_.attrStride = stride;
    gl_.attrFvf = fvf_;
}

// Issues the GL call only. The caller must have checked the ranges, run PrepareDraw and set the
// vertex input. indexOffset is a byte offset into the bound element buffer, and GL adds baseVertex
// to each index.
HRESULT DeviceImpl::DrawCommon(D3DPRIMITIVETYPE type, UINT prims, bool indexed, UINT startVertex, UINT,
                               int baseVertex, GLenum indexType, size_t indexOffset) {
    GLenum mode;
    UINT count;
    if (!PrimitiveInfo(type, prims, mode, count)) return D3DERR_INVALIDCALL;
    if (indexed)
        glDrawElementsBaseVertex(mode, GLsizei(count), indexType, reinterpret_cast<const void*>(indexOffset), baseVertex);
    else
        glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    return D3D_OK;
}

// Checks everything before MakeCurrent, so a rejected call leaves GL untouched. An empty draw
// succeeds even without a stream.
HRESULT DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT prims) {
    GLenum mode;
    UINT count;
    if (!PrimitiveInfo(type, prims, mode, count)) return D3DERR_INVALIDCALL;
    if (prims == 0) return D3D_OK;
    if (!stream_) return D3DERR_INVALIDCALL;
    const FvfLayout& l = layout_;
    const int extent = VertexExtent();
    if (extent == 0 || streamStride_ < UINT(extent)) return D3DERR_INVALIDCALL;
    // The last vertex needs only its extent, not a full stride. Start 10, 6 vertices, stride 32
    // and extent 24 need 15 * 32 + 24 = 504 bytes. The sum is done in 64 bits so a huge
    // startVertex cannot wrap around and pass.
    if (uint64_t(startVertex + uint64_t(count) - 1) * streamStride_ + UINT(extent) > stream_->Size())
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (!PrepareDraw(l)) return D3DERR_INVALIDCALL;
    SetupInput(l, stream_->Gl(), streamStride_);
    return DrawCommon(type, prims, false, startVertex, 0, 0, 0, 0);
}

// The two unnamed parameters, the caller's vertex range, are ignored. The limits come from the
// index data itself.
HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT, UINT, UINT startIndex, UINT prims) {
    GLenum mode;
    UINT count;
    if (!PrimitiveInfo(type, prims, mode, count)) return D3DERR_INVALIDCALL;
    if (prims == 0) return D3D_OK;
    if (!stream_ || !indices_) return D3DERR_INVALIDCALL;
    const FvfLayout& l = layout_;
    const int extent = VertexExtent();
    if (extent == 0 || streamStride_ < UINT(extent)) return D3DERR_INVALIDCALL;
    const UINT isz = indices_->IndexSize();
    if ((uint64_t(startIndex) + count) * isz > indices_->Size()) return D3DERR_INVALIDCALL;
    const UINT vbSize = stream_->Size();
    // Counts the vertices that fit, the last one needing only its extent: 100 bytes, extent 24 and
    // stride 32 give 76 / 32 + 1 = 3. The test below first takes the maximum of the whole index
    // buffer and looks at the drawn range only if that is too high, so a bad index outside the
    // range does not block the draw.
    const uint64_t vertices = vbSize >= UINT(extent) ? (vbSize - UINT(extent)) / streamStride_ + 1 : 0;
    // Indices never reach past the vertex buffer.
    if (uint64_t(baseVertex_) + indices_->MaxIndex(0, ~0u) >= vertices &&
        uint64_t(baseVertex_) + indices_->MaxIndex(startIndex, count) >= vertices)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (!PrepareDraw(l)) return D3DERR_INVALIDCALL;
    SetupInput(l, stream_->Gl(), streamStride_);
    // The draw reads from the bound element buffer, so the index buffer must be in place by now.
    // Its offset and base vertex are passed to DrawCommon.
    indices_->Gl();
    return DrawCommon(type, prims, true, 0, startIndex, int(baseVertex_),
                      isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, size_t(startIndex) * isz);
}

HRESULT DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT prims, const void* vertices, UINT stride) {
    GLenum mode;
    UINT count;
    if (!PrimitiveInfo(type, prims, mode, count) || !vertices) return D3DERR_INVALIDCALL;
    const FvfLayout& l = layout_;
    const int extent = VertexExtent();
    if (extent == 0 || stride < UINT(extent)) return D3DERR_INVALIDCALL;
    // D3D8 leaves stream 0 unset after a draw from user memory. This happens even for an empty
    // draw, but not when the arguments were rejected above.
    if (stream_) stream_->Release();
    stream_ = nullptr;
    // Must come before the size computation: an empty list has count 0, and count - 1 would wrap
    // around.
    if (prims == 0) return D3D_OK;
    MakeCurrent();
    if (!PrepareDraw(l)) return D3DERR_INVALIDCALL;
    // Reads no further than the last vertex's extent, since the caller's memory may end there.
    // Four vertices with stride 32 and extent 24 take 3 * 32 + 24 = 120 bytes.
    const size_t bytes = size_t(count - 1) * stride + size_t(extent);
    BindArrayBuffer(upVertexBuffer_);
    // glBufferData gives the buffer new storage, so earlier draws still pending keep their data.
    // The buffer name stays the same.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
    SetupInput(l, upVertexBuffer_, stride);
    return DrawCommon(type, prims, false, 0, 0, 0, 0, 0);
}

HRESULT DeviceImpl::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT prims,
                                           const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                           UINT stride) {
    GLenum mode;
    UINT count;
    if (!PrimitiveInfo(type, prims, mode, count) || !indices || !vertices) return D3DERR_INVALIDCALL;
    if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    const FvfLayout& l = layout_;
    const int extent = VertexExtent();
    if (extent == 0 || stride < UINT(extent)) return D3DERR_INVALIDCALL;
    if (stream_) stream_->Release();
    stream_ = nullptr;
    if (indices_) indices_->Release();
    indices_ = nullptr;
    if (prims == 0) return D3D_OK;
    const UINT isz = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // Indices count from the start of the vertex array, not from minIndex, so vertices 0 to limit
    // - 1 are all uploaded. minIndex 4 with 8 vertices uploads 12.
    const uint64_t limit = uint64_t(minIndex) + vertexCount;
    const uint8_t* ip = static_cast<const uint8_t*>(indices);
    for (UINT i = 0; i < count; ++i) {
        // Each index is checked before anything is uploaded, because one at or above limit would
        // make GL fetch beyond the uploaded vertices.
        if (ReadIndex(ip + size_t(i) * isz, isz) >= limit) return D3DERR_INVALIDCALL;
    }
    if (limit == 0) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (!PrepareDraw(l)) return D3DERR_INVALIDCALL;
    const size_t bytes = size_t(limit - 1) * stride + size_t(extent);
    BindArrayBuffer(upVertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
    SetupInput(l, upVertexBuffer_, stride);
    BindElementBuffer(upIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * isz), indices, GL_STREAM_DRAW);
    return DrawCommon(type, prims, true, 0, 0, 0, isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, 0);
}

}  // namespace pgfx
