// .x parsing throughput (text and binary) and the mesh cache's point: a mesh
// loaded from its "!opt\" file against the first build from its .x.
#include <benchmark/benchmark.h>

#include <unistd.h>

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
        xfile::DataObject* o = doc.NewObject();
        o->tmpl = doc.FindTemplate(t);
        return o;
    };
    auto u32 = [](xfile::DataObject* o, uint32_t v) {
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
    const int side = n + 1;
    xfile::DataObject* mesh = obj("Mesh");
    u32(mesh, uint32_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            f32(mesh, float(x) * 0.5f);
            f32(mesh, float((x * 7 + y * 3) % 5) * 0.1f);
            f32(mesh, float(y) * 0.5f);
        }
    u32(mesh, uint32_t(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t a = uint32_t(y * side + x);
            u32(mesh, 4);
            u32(mesh, a);
            u32(mesh, a + uint32_t(side));
            u32(mesh, a + uint32_t(side) + 1);
            u32(mesh, a + 1);
        }
    xfile::DataObject* normals = obj("MeshNormals");
    u32(normals, uint32_t(side * side));
    for (int i = 0; i < side * side; ++i) {
        f32(normals, 0);
        f32(normals, 1);
        f32(normals, 0);
    }
    u32(normals, uint32_t(n * n));
    for (size_t k = 1 + size_t(side * side) * 3 + 1; k < mesh->data.size(); ++k) normals->data.push_back(mesh->data[k]);
    add(mesh, normals);
    xfile::DataObject* uv = obj("MeshTextureCoords");
    u32(uv, uint32_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            f32(uv, float(x) / float(n));
            f32(uv, float(y) / float(n));
        }
    add(mesh, uv);
    xfile::DataObject* list = obj("MeshMaterialList");
    u32(list, 4);
    u32(list, uint32_t(n * n));
    for (int f = 0; f < n * n; ++f) u32(list, uint32_t((f / n + f) % 4));
    for (int m = 0; m < 4; ++m) {
        xfile::DataObject* mat = obj("Material");
        for (float v : {1.0f, 1.0f, 1.0f, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f32(mat, v);
        add(list, mat);
    }
    add(mesh, list);
    doc.top.push_back(mesh);
    xfile::WriteOptions opt;
    opt.binary = binary;
    std::vector<uint8_t> out;
    std::string err;
    xfile::Write(doc, opt, out, err);
    return out;
}

void Parse(benchmark::State& state, bool binary) {
    std::vector<uint8_t> bytes = GridFile(int(state.range(0)), binary);
    for (auto _ : state) {
        xfile::Document doc;
        std::string err;
        bool ok = xfile::Parse(bytes.data(), bytes.size(), doc, err);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file_bytes"] = double(bytes.size());
}

void BM_ParseText(benchmark::State& state) { Parse(state, false); }
void BM_ParseBinary(benchmark::State& state) { Parse(state, true); }
BENCHMARK(BM_ParseText)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinary)->Arg(120)->Unit(benchmark::kMillisecond);

// A scratch data directory with the grid as meshes\grid.x and an "!opt" folder.
struct DataDir {
    std::filesystem::path root;
    explicit DataDir(int n) {
        root = std::filesystem::temp_directory_path() / ("xfile-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "meshes");
        std::filesystem::create_directories(root / "!opt");
        pfs::SetDataRoot(root.string().c_str());
        xfile::WriteWholeFile("meshes\\grid.x", GridFile(n, false));
    }
    ~DataDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_MeshFromX(benchmark::State& state) {
    DataDir dir(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        pfs::Delete("!opt\\meshes_grid.xy.x");
        EMeshMgr mgr;
        state.ResumeTiming();
        int slot = mgr.AddMesh("meshes\\grid.x", 0, 1);
        benchmark::DoNotOptimize(slot);
        state.PauseTiming();
        mgr.DeleteAll();
        state.ResumeTiming();
    }
}

void BM_MeshFromCache(benchmark::State& state) {
    DataDir dir(int(state.range(0)));
    {
        EMeshMgr first;
        first.AddMesh("meshes\\grid.x", 0, 1);  // writes the cache
        first.DeleteAll();
    }
    for (auto _ : state) {
        EMeshMgr mgr;
        int slot = mgr.AddMesh("meshes\\grid.x", 0, 1);
        benchmark::DoNotOptimize(slot);
        state.PauseTiming();
        mgr.DeleteAll();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_MeshFromX)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshFromCache)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
