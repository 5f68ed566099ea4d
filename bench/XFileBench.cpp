// .x parsing throughput (text and binary) against the Open Asset Import
// Library on the same files (with no post-processing asked), and the mesh
// cache's point: a mesh loaded from its "!opt\" file against the first build
// from its .x. The files: a grid of 200 x 200 quads, and the largest mesh of
// the sample data when the build's data folder holds it.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileWriter.h"
#include "world/mesh/EMeshMgr.h"

namespace {

// A grid of n x n quads with normals, texture coordinates and four materials.
std::vector<uint8_t> GridFile(int n, bool binary) {
    xfile::Document doc;
    auto obj = [&](const char* t) {
        // Objects come from the document and are linked by raw pointer; nothing here deletes them.
        xfile::DataObject* o = doc.NewObject();
        o->tmpl = doc.FindTemplate(t);
        return o;
    };
    auto u32 = [](xfile::DataObject* o, uint32_t v) {
        // The type tag and the value field go together: a DWord is put in `u`, a Float in `d`.
        xfile::Item it;
        it.type = xfile::Prim::DWord;
        it.u = v;
        o->data.push_back(it);
    };
    auto f32 = [](xfile::DataObject* o, float v) {
        xfile::Item it;
        it.type = xfile::Prim::Float;
        it.d = v;
        o->data.push_back(it);
    };
    auto add = [](xfile::DataObject* p, xfile::DataObject* c) {
        xfile::Child ch;
        ch.object = c;
        p->children.push_back(ch);
    };
    // n quads in a row need n + 1 vertices, so n = 200 gives 201 x 201 = 40401 vertices and 40000
    // faces.
    const int side = n + 1;
    xfile::DataObject* mesh = obj("Mesh");
    u32(mesh, uint32_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            f32(mesh, float(x) * 0.5f);
            // The height repeats through five steps from 0 to 0.4, so the surface is not flat: x =
            // 1, y = 0 gives 7 % 5 = 2 and a height of 0.2.
            f32(mesh, float((x * 7 + y * 3) % 5) * 0.1f);
            f32(mesh, float(y) * 0.5f);
        }
    u32(mesh, uint32_t(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // `a` is the quad's corner with the lowest index, and the corner one row further on is
            // `side` higher. With n = 200, x = 1, y = 1 the face is 4; 202, 403, 404, 203.
            uint32_t a = uint32_t(y * side + x);
            u32(mesh, 4);
            u32(mesh, a);
            u32(mesh, a + uint32_t(side));
            u32(mesh, a + uint32_t(side) + 1);
            u32(mesh, a + 1);
        }
    // One normal per vertex, all straight up whatever the height, in the same order as the
    // vertices so that the face indices can be shared.
    xfile::DataObject* normals = obj("MeshNormals");
    u32(normals, uint32_t(side * side));
    for (int i = 0; i < side * side; ++i) {
        f32(normals, 0);
        f32(normals, 1);
        f32(normals, 0);
    }
    u32(normals, uint32_t(n * n));
    // The normals' faces are the mesh's own, copied item by item. The start skips the vertex
    // count, three floats per vertex and the face count: 1 + 121203 + 1 = 121205 for n = 200. Any
    // item added to the mesh before its faces moves this offset.
    for (size_t k = 1 + size_t(side * side) * 3 + 1; k < mesh->data.size(); ++k) normals->data.push_back(mesh->data[k]);
    add(mesh, normals);
    xfile::DataObject* uv = obj("MeshTextureCoords");
    u32(uv, uint32_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Dividing by n, not by `side`, makes the last column and row reach exactly 1.
            f32(uv, float(x) / float(n));
            f32(uv, float(y) / float(n));
        }
    add(mesh, uv);
    xfile::DataObject* list = obj("MeshMaterialList");
    u32(list, 4);
    // The material count and the face count come first, then one index per face. For n = 200, face
    // 20150 is column 150, row 100: 300 / 200 = 1 plus 200 / 200 * 2 = 2 gives material 3. The
    // integer divisions must run left to right for this.
    u32(list, uint32_t(n * n));
    // One material per quarter, so that the attribute sort copies only the
    // vertices on the borders between them.
    for (int f = 0; f < n * n; ++f) u32(list, uint32_t((f % n) * 2 / n + (f / n) * 2 / n * 2));
    for (int m = 0; m < 4; ++m) {
        xfile::DataObject* mat = obj("Material");
        // In the order of the Material template: face colour with alpha, power, specular colour,
        // emissive colour.
        for (float v : {1.0f, 1.0f, 1.0f, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f32(mat, v);
        add(list, mat);
    }
    add(mesh, list);
    // Only the mesh goes to the top level; the normals, coordinates and material list are reached
    // as its children, and the materials as children of the list.
    doc.top.push_back(mesh);
    xfile::WriteOptions opt;
    opt.binary = binary;
    std::vector<uint8_t> out;
    std::string err;
    xfile::Write(doc, opt, out, err);
    return out;
}

// The sample data's largest mesh, in the encoding asked for (read and
// written again by our writer); empty when the data folder is not there.
std::vector<uint8_t> SampleFile(bool binary) {
    std::vector<uint8_t> bytes;
    std::filesystem::path best;
    std::error_code ec;
    const std::filesystem::path data = std::filesystem::path(GAME_BINARY_DIR) / "data";
    uintmax_t size = 0;
    // The error code form keeps a missing data folder from throwing: the loop does not run and the
    // result stays empty.
    for (auto it = std::filesystem::recursive_directory_iterator(data, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string dir = it->path().parent_path().string();
        // Meshes under an "!opt" folder are cache output and are passed over. The strict
        // comparison keeps the first of equally large files and never picks an empty one.
        if (it->path().extension() == ".x" && dir.find("!opt") == std::string::npos && it->file_size() > size) {
            size = it->file_size();
            best = it->path();
        }
    }
    if (best.empty()) return bytes;
    FILE* f = std::fopen(best.string().c_str(), "rb");
    if (!f) return bytes;
    std::vector<uint8_t> raw(static_cast<size_t>(size));
    const bool read = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    std::fclose(f);
    xfile::Document doc;
    std::string err;
    if (!read || !xfile::Parse(raw.data(), raw.size(), doc, err)) return bytes;
    xfile::WriteOptions opt;
    opt.binary = binary;
    // The templates the source file declares itself are handed to the writer together with its
    // objects.
    opt.templates = doc.DeclaredTemplates();
    xfile::Write(doc, opt, bytes, err);
    return bytes;
}

// The file of one benchmark: 0 = the grid, 1 = the sample mesh.
const std::vector<uint8_t>& File(int which, bool binary) {
    // Each of the four files is built on first use and kept until the program ends, so the
    // returned reference stays valid. An empty result is not remembered: the next call tries
    // again.
    static std::vector<uint8_t> files[2][2];
    std::vector<uint8_t>& f = files[which][binary];
    if (f.empty()) f = which == 0 ? GridFile(200, binary) : SampleFile(binary);
    return f;
}

void Ours(benchmark::State& state, int which, bool binary) {
    // Fetched before the timed loop, so building or reading the file is not measured.
    const std::vector<uint8_t>& bytes = File(which, binary);
    if (bytes.empty()) {
        state.SkipWithError("the sample data is not in the build's data folder");
        return;
    }
    for (auto _ : state) {
        // A new document for each pass, so its construction and destruction count in the time, as
        // the importer's do in the rival run.
        xfile::Document doc;
        std::string err;
        bool ok = xfile::Parse(bytes.data(), bytes.size(), doc, err);
        if (!ok) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(ok);
    }
    // Passes times file size gives the bytes per second; the text and binary forms each count
    // their own size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Assimp(benchmark::State& state, int which, bool binary) {
    const std::vector<uint8_t>& bytes = File(which, binary);
    if (bytes.empty()) {
        state.SkipWithError("the sample data is not in the build's data folder");
        return;
    }
    for (auto _ : state) {
        // The importer owns the scene and frees it at the end of each pass. The name before `::`
        // is looked up among namespaces and types only, so this function's own name does not hide
        // the library's.
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing; the "x" hint stands in for the file extension
        // that a memory block lacks.
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "x");
        if (!scene) state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The function and capture names form "Ours/grid_text" and the like, which the ratio table at the
// end refers to; rename both together.
BENCHMARK_CAPTURE(Ours, grid_text, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, grid_text, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, grid_binary, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, grid_binary, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, sample_text, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, sample_text, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, sample_binary, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, sample_binary, 1, true)->Unit(benchmark::kMillisecond);

// A scratch data directory with the grid as meshes\grid.x and an "!opt" folder.
struct DataDir {
    std::filesystem::path root;
    explicit DataDir(int n) {
        // The process id keeps two benchmark runs at the same time out of each other's folder.
        root = std::filesystem::temp_directory_path() / ("xfile-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "meshes");
        std::filesystem::create_directories(root / "!opt");
        // Must come before the write, whose path is relative to the data root, and after the
        // folders exist.
        pfs::SetDataRoot(root.string().c_str());
        xfile::WriteWholeFile("meshes\\grid.x", GridFile(n, false));
    }
    ~DataDir() {
        // With an error code a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_MeshFromX(benchmark::State& state) {
    DataDir dir(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Without the cache file the load has to go through the .x again on each pass. The name is
        // the mesh path with its backslash turned into an underscore, and must stay the one the
        // cache uses.
        pfs::Delete("!opt\\meshes_grid.xy.x");
        EMeshMgr mgr;
        state.ResumeTiming();
        int slot = mgr.AddMesh("meshes\\grid.x", 0, 1);
        if (slot < 0) state.SkipWithError("the mesh did not load");
        benchmark::DoNotOptimize(slot);
        state.PauseTiming();
        // Emptied with the clock stopped, so that releasing the mesh is not counted as loading.
        mgr.DeleteAll();
        state.ResumeTiming();
    }
}

void BM_MeshFromCache(benchmark::State& state) {
    DataDir dir(int(state.range(0)));
    {
        // This manager is gone before the timing starts; the timed ones are new, so they hold no
        // mesh from it.
        EMeshMgr first;
        first.AddMesh("meshes\\grid.x", 0, 1);  // writes the cache
        first.DeleteAll();
    }
    // Without this check a missing cache would quietly time the slow path under the cache's name.
    if (!pfs::Exists("!opt\\meshes_grid.xy.x")) {
        state.SkipWithError("no cache file was written");
        return;
    }
    for (auto _ : state) {
        EMeshMgr mgr;
        int slot = mgr.AddMesh("meshes\\grid.x", 0, 1);
        if (slot < 0) state.SkipWithError("the mesh did not load");
        benchmark::DoNotOptimize(slot);
        state.PauseTiming();
        mgr.DeleteAll();
        state.ResumeTiming();
    }
}

// The argument is the grid size and also becomes part of the name, "BM_MeshFromX/200", which the
// ratio table uses.
BENCHMARK(BM_MeshFromX)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshFromCache)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({
    {"grid text parse, ours over assimp", "Assimp/grid_text", "Ours/grid_text", 2},
    {"grid binary parse, ours over assimp", "Assimp/grid_binary", "Ours/grid_binary", 3},
    {"sample mesh text parse, ours over assimp", "Assimp/sample_text", "Ours/sample_text", 2},
    {"sample mesh binary parse, ours over assimp", "Assimp/sample_binary", "Ours/sample_binary", 3},
    {"grid mesh from cache over first load", "BM_MeshFromX/200", "BM_MeshFromCache/200", 5},
})
