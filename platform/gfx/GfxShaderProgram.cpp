// Translated shader programs (effect files): the device wraps the vertex
// shader's main so that its output gets the device's pixel centres and
// z-bias like fixed-function drawing, renames the pixel shader's constants
// apart from the vertex shader's, and adds the alpha test after it.
#include <regex>

#include "platform/gfx/GfxDeviceImpl.h"

namespace pgfx {

namespace {

// Renames the first "void main()" to "void dx_user_main()"; false when absent.
bool RenameMain(std::string& src) {
    // Accepts "void main()" and "void main(void)" with any spacing. The new name has to match the
    // call in both tails below.
    static const std::regex mainDecl(R"(void\s+main\s*\(\s*(void)?\s*\))");
    std::smatch m;
    if (!std::regex_search(src, m, mainDecl)) return false;
    src.replace(size_t(m.position(0)), size_t(m.length(0)), "void dx_user_main()");
    return true;
}

// Appended after the translated source, since it calls the renamed main. Depth is already in GL's
// -w..w range at this point, twice as wide as the device's 0..w, hence the factor 2 on the bias.
const char* kVertexTail = R"(
uniform vec2 dx_vpInv;
uniform float dx_zbias;
void main() {
    dx_user_main();
    gl_Position.x += gl_Position.w * dx_vpInv.x;
    gl_Position.y += gl_Position.w * dx_vpInv.y;
    gl_Position.z -= 2.0 * dx_zbias * gl_Position.w;
}
)";

// The function is chosen by a uniform, with the D3DCMPFUNC numbers and 0 for no test, so one
// linked program serves all compare functions. The translated pixel shader has to declare
// dx_Color.
const char* kFragmentTail = R"(
uniform int dx_alphaFunc;
uniform float dx_alphaRef;
void main() {
    dx_user_main();
    if (dx_alphaFunc != 0) {
        float a8 = floor(clamp(dx_Color.a, 0.0, 1.0) * 255.0 + 0.5);
        bool pass = true;
        if (dx_alphaFunc == 1) pass = false;
        else if (dx_alphaFunc == 2) pass = a8 < dx_alphaRef;
        else if (dx_alphaFunc == 3) pass = a8 == dx_alphaRef;
        else if (dx_alphaFunc == 4) pass = a8 <= dx_alphaRef;
        else if (dx_alphaFunc == 5) pass = a8 > dx_alphaRef;
        else if (dx_alphaFunc == 6) pass = a8 != dx_alphaRef;
        else if (dx_alphaFunc == 7) pass = a8 >= dx_alphaRef;
        if (!pass) discard;
    }
}
)";

}  // namespace

// Returns null and sets error on failure. The checks on the description come before the first GL
// call, so a rejected one leaves no GL object behind. The returned program stays registered in
// shaderPrograms_ until DestroyShaderProgram.
GfxShaderProgram* DeviceImpl::CreateShaderProgram(const GfxShaderProgramDesc& desc, std::string& error) {
    error.clear();
    if (desc.fragmentGlsl.empty()) {
        error = "a pixel shader is needed with a vertex shader on this device";
        return nullptr;
    }
    std::string vs = desc.vertexGlsl, fs = desc.fragmentGlsl;
    if (!RenameMain(vs) || !RenameMain(fs)) {
        error = "shader source without main()";
        return nullptr;
    }
    // The pixel shader's constants get their own name: one program cannot hold
    // two uniforms "c" of different sizes.
    static const std::regex pixelConst(R"((^|[^A-Za-z0-9_])c\[)");
    // $1 puts back the character before the name. "c[3]" becomes "dx_pc[3]", while "abc[3]" is
    // left alone because a letter precedes the c.
    fs = std::regex_replace(fs, pixelConst, "$1dx_pc[");
    vs += kVertexTail;
    fs += kFragmentTail;
    int extent = 0;
    for (const GfxShaderInput& in : desc.inputs) {
        if (in.reg < 0 || in.reg > 15 || in.offset < 0 || in.components < 1 || in.components > 4 || in.stream != 0) {
            error = "vertex input outside what the device offers";
            return nullptr;
        }
        // The extent is the number of bytes a vertex must have for all inputs: three floats at
        // offset 12 need 24, and a packed colour at offset 24 raises that to 28.
        extent = std::max(extent, in.offset + (in.color ? 4 : 4 * in.components));
    }
    MakeCurrent();
    GLuint prog = LinkProgram(vs.c_str(), fs.c_str());
    if (!prog) {
        error = "shader program does not compile or link (see the standard error)";
        return nullptr;
    }
    auto* p = new GfxShaderProgram();
    p->program = prog;
    p->inputs = desc.inputs;
    p->extent = extent;
    // A uniform that the linked program does not use gets location -1, and GL ignores glUniform
    // calls on it, so no location needs a test.
    p->uC = glGetUniformLocation(prog, "c");
    p->uPC = glGetUniformLocation(prog, "dx_pc");
    p->uFlip = glGetUniformLocation(prog, "dx_flipY");
    p->uVpInv = glGetUniformLocation(prog, "dx_vpInv");
    p->uZBias = glGetUniformLocation(prog, "dx_zbias");
    p->uAlphaFunc = glGetUniformLocation(prog, "dx_alphaFunc");
    p->uAlphaRef = glGetUniformLocation(prog, "dx_alphaRef");
    // glUniform calls act on the program in use, so it is bound before the samplers are tied to
    // their units once for its lifetime.
    UseProgram(prog);
    for (int s = 0; s < 8; ++s) {
        std::string n = "s" + std::to_string(s);
        glUniform1i(glGetUniformLocation(prog, n.c_str()), s);
    }
    // Rows are stored top first: the picture is upside down for GL.
    glUniform1f(p->uFlip, -1.0f);
    shaderPrograms_.push_back(p);
    return p;
}

// The list is searched before the pointer is followed, so null or a program already removed is
// ignored.
void DeviceImpl::DestroyShaderProgram(GfxShaderProgram* program) {
    auto it = std::find(shaderPrograms_.begin(), shaderPrograms_.end(), program);
    if (it == shaderPrograms_.end()) return;
    shaderPrograms_.erase(it);
    if (shaderProgram_ == program) {
        shaderProgram_ = nullptr;
        keyDirty_ = true;
    }
    MakeCurrent();
    // GL may hand out the same program name again; without this reset the cached name could match
    // a new program that is not bound.
    if (gl_.program == program->program) gl_.program = ~0u;
    glDeleteProgram(program->program);
    delete program;
}

// Null or an unregistered program selects fixed-function drawing. vn and pn count four-float
// registers: at most 96 and 8 are copied, and the rest stay zero instead of keeping older values.
void DeviceImpl::BindShaderProgram(GfxShaderProgram* program, const float* vc, int vn, const float* pc, int pn) {
    if (program && std::find(shaderPrograms_.begin(), shaderPrograms_.end(), program) == shaderPrograms_.end())
        program = nullptr;
    shaderProgram_ = program;
    gl_.attrBuffer = ~0u;
    if (!program) {
        keyDirty_ = true;
        texturesDirty_ = true;
        return;
    }
    std::memset(vsConst_, 0, sizeof vsConst_);
    std::memset(psConst_, 0, sizeof psConst_);
    if (vc && vn > 0) std::memcpy(vsConst_, vc, sizeof(float) * 4 * size_t(std::min(vn, 96)));
    if (pc && pn > 0) std::memcpy(psConst_, pc, sizeof(float) * 4 * size_t(std::min(pn, 8)));
    // Every program remembers the stamp of its last upload, so a program that was bound earlier
    // also notices that its constants are out of date.
    ++constStamp_;
    texturesDirty_ = true;
}

int DeviceImpl::VertexExtent() const {
    if (shaderProgram_) return std::max(shaderProgram_->extent, 1);
    return layout_.valid ? layout_.size : 0;
}

bool DeviceImpl::PrepareShaderDraw() {
    GfxShaderProgram* p = shaderProgram_;
    UseProgram(p->program);
    if (p->constStamp != constStamp_) {
        glUniform4fv(p->uC, 96, vsConst_);
        glUniform4fv(p->uPC, 8, psConst_);
        p->constStamp = constStamp_;
    }
    // Clip space is 2 units wide, so 1 / width is half a pixel: in a 640 wide viewport, 2 / 640
    // would be a whole one.
    glUniform2f(p->uVpInv, 1.0f / float(viewport_.Width), 1.0f / float(viewport_.Height));
    glUniform1f(p->uZBias, float(rs_[D3DRS_ZBIAS] & 0xFF) * kZBiasUnit);
    const DWORD func = rs_[D3DRS_ALPHATESTENABLE] ? rs_[D3DRS_ALPHAFUNC] : 0;
    // ALWAYS, like a value out of range, becomes 0, which skips the test in the shader.
    glUniform1i(p->uAlphaFunc, (func >= D3DCMP_NEVER && func < D3DCMP_ALWAYS) ? GLint(func) : 0);
    glUniform1f(p->uAlphaRef, float(rs_[D3DRS_ALPHAREF] & 0xFF));
    if (rasterDirty_) ApplyRasterState();
    if (texturesDirty_) {
        // A zeroed key that lists every stage and sets only hasTexture makes ApplyTextures cover
        // all slots, without fixed-function stage settings.
        ProgramKey all;
        std::memset(&all, 0, sizeof all);
        all.stageCount = GFX_MAX_TEXTURE_STAGES;
        for (UINT s = 0; s < GFX_MAX_TEXTURE_STAGES; ++s) all.stages[s].hasTexture = textures_[s] != nullptr;
        ApplyTextures(all);
        texturesDirty_ = true;  // the fixed-function program binds its own set next
    }
    return true;
}

void DeviceImpl::SetupInput(const FvfLayout& layout, GLuint buffer, UINT stride) {
    if (!shaderProgram_) {
        SetupAttributes(layout, buffer, 0, stride);
        return;
    }
    BindArrayBuffer(buffer);
    // Arrays left enabled by an earlier layout would still be read from their old pointers, so all
    // 16 that an input can name are turned off first.
    for (GLuint i = 0; i < 16; ++i) glDisableVertexAttribArray(i);
    for (const GfxShaderInput& in : shaderProgram_->inputs) {
        glEnableVertexAttribArray(GLuint(in.reg));
        // A D3DCOLOR is 0xAARRGGBB, which little-endian memory holds as B, G, R, A; GL_BGRA
        // restores the order.
        if (in.color)
            glVertexAttribPointer(GLuint(in.reg), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                  reinterpret_cast<const void*>(size_t(in.offset)));
        else
            glVertexAttribPointer(GLuint(in.reg), in.components, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                  reinterpret_cast<const void*>(size_t(in.offset)));
    }
    gl_.attrBuffer = ~0u;
}

}  // namespace pgfx
