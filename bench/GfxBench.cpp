// 10,000 small indexed draws with a world-matrix change between each, once
// through the graphics device and once as plain GL calls (own program, own
// buffers, a uniform per draw) in a second context on the same window. The
// ratio (device time / plain GL time) is the device's overhead.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>

#include "bench/GfxBenchDevice.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/SdlWindow.h"

using namespace pgfx;

namespace {

// Translation lays these out as 100 columns by 100 rows; another count changes how far up the grid
// reaches.
constexpr int kDraws = 10000;

// Sixteen bytes with the colour at offset 12. Both the device's vertex format and the plain
// attribute pointers rely on this layout.
struct Vertex {
    float x, y, z;
    uint32_t color;
};

// Holds both sides' resources. The base class makes the window and device first and frees them
// last, so the buffers here are released while the device still exists. ok turns true only at the
// end of the constructor.
struct Setup : gfxbench::BenchDevice {
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    SDL_GLContext plain = nullptr;
    GLuint prog = 0, vao = 0, vbo = 0, ibo = 0;
    GLint uMvp = -1;
    bool ok = false;

    Setup() : BenchDevice("GfxBenchClass", "gfx bench", 256) {
        if (!dev) return;
        // Each quad is 0.02 wide in clip space, about 2.6 pixels in the 256-pixel window, so
        // little of the time goes to filling pixels.
        const Vertex quad[4] = {{-0.01f, 0.01f, 0.5f, 0xFFFF8040u}, {0.01f, 0.01f, 0.5f, 0xFFFF8040u},
                                {-0.01f, -0.01f, 0.5f, 0xFFFF8040u}, {0.01f, -0.01f, 0.5f, 0xFFFF8040u}};
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        dev->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb);
        dev->CreateIndexBuffer(sizeof idx, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
        BYTE* data = nullptr;
        // Offset and size of 0 lock the whole buffer.
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        vb->Unlock();
        ib->Lock(0, 0, &data, 0);
        std::memcpy(data, idx, sizeof idx);
        ib->Unlock();

        SDL_Window* win = psys::GetSdlWindow(hwnd);
        // Remembered so the device finds its own context current again once the plain set-up is
        // done.
        SDL_GLContext devCtx = SDL_GL_GetCurrentContext();
        plain = SDL_GL_CreateContext(win);
        if (!plain) return;
        SDL_GL_MakeCurrent(win, plain);
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=3) in vec4 c;\n"
                         "uniform mat4 uMvp; out vec4 vc;\nvoid main(){ vc = c; gl_Position = uMvp * vec4(p, 1.0); }\n";
        const char* fs = "#version 330 core\nin vec4 vc; out vec4 o;\nvoid main(){ o = vc; }\n";
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        prog = glCreateProgram();
        glAttachShader(prog, v);
        glAttachShader(prog, f);
        glLinkProgram(prog);
        uMvp = glGetUniformLocation(prog, "uMvp");
        // The vertex array records the attribute pointers and the index buffer binding made below,
        // so PlainGl has to bind only this one object before drawing.
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof idx, idx, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(3);
        // The colour is a 32-bit ARGB value, stored blue first on a little-endian machine; GL_BGRA
        // puts the channels back in order. 0xFFFF8040 reaches the shader as red 1.0, green about
        // 0.5 and blue about 0.25.
        glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
        // The viewport belongs to the context, so it is set while the plain one is current.
        glViewport(0, 0, 256, 256);
        SDL_GL_MakeCurrent(win, devCtx);
        ok = true;
    }
    ~Setup() {
        if (plain) SDL_GL_DeleteContext(plain);
        if (vb) vb->Release();
        if (ib) ib->Release();
    }
};

// Row 3 holds the offset, as for row vectors. Draw 250 is column 50 of row 2, so it lands at x = 0
// and y = -0.912; the grid runs from -0.95 to 0.931 on both axes.
D3DMATRIX Translation(int i) {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.m[3][0] = float(i % 100) * 0.019f - 0.95f;
    m.m[3][1] = float(i / 100) * 0.019f - 0.95f;
    return m;
}

double ThroughDevice(Setup& s) {
    GfxDevice* d = s.dev;
    // With lighting and depth testing off, each quad shows its vertex colour and none is rejected
    // for depth, as in the plain program.
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->SetStreamSource(0, s.vb, sizeof(Vertex));
    d->SetIndices(s.ib, 0);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    // State set-up and the clear call come before the clock starts, so the loop and the finish are
    // what is timed.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kDraws; ++i) {
        D3DMATRIX w = Translation(i);
        d->SetTransform(D3DTS_WORLD, &w);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
    }
    // Waits for the queued draws to complete. Without it the time would cover little more than
    // handing over the commands.
    glFinish();
    auto t1 = std::chrono::steady_clock::now();
    d->EndScene();
    return std::chrono::duration<double>(t1 - t0).count();
}

double PlainGl(Setup& s) {
    SDL_Window* win = psys::GetSdlWindow(s.hwnd);
    SDL_GLContext devCtx = SDL_GL_GetCurrentContext();
    // Context switches stay outside the timed part, here and at the end.
    SDL_GL_MakeCurrent(win, s.plain);
    glUseProgram(s.prog);
    glBindVertexArray(s.vao);
    glClear(GL_COLOR_BUFFER_BIT);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kDraws; ++i) {
        D3DMATRIX w = Translation(i);
        // No transpose is needed: a row-vector matrix stored by rows has the same memory layout as
        // the column-vector matrix GL expects, with the offset in elements 12 to 14.
        glUniformMatrix4fv(s.uMvp, 1, GL_FALSE, &w.m[0][0]);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
    auto t1 = std::chrono::steady_clock::now();
    SDL_GL_MakeCurrent(win, devCtx);
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_TenThousandIndexedDraws(benchmark::State& state) {
    // Built on first use and kept until the program ends, so window, device and shader creation
    // are not timed.
    static Setup s;
    if (!s.ok) {
        state.SkipWithError("no graphics device");
        return;
    }
    double dev = 0, gl = 0;
    int runs = 0;
    for (auto _ : state) {
        // The two ways take turns within each iteration, so a slow spell of the machine tends to
        // touch both sums.
        dev += ThroughDevice(s);
        gl += PlainGl(s);
        ++runs;
    }
    state.counters["device_ms"] = dev / runs * 1000.0;
    state.counters["plain_gl_ms"] = gl / runs * 1000.0;
    state.counters["ratio"] = gl > 0 ? dev / gl : 0.0;
    std::printf("10000 indexed draws: device %.2f ms, plain GL %.2f ms, ratio %.2f\n", dev / runs * 1000.0,
                gl / runs * 1000.0, gl > 0 ? dev / gl : 0.0);
}
// Five iterations make 50,000 draws on each side; the counters are averages over them.
BENCHMARK(BM_TenThousandIndexedDraws)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
