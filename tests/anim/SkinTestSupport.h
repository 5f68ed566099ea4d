/*
 * Lets tests load and draw skinned models into memory and then inspect what reached the device.
 * SkinData fills a temporary data folder and hands its RecordingDevice to the texture and effect
 * managers; calls made on that device then show up in its log in call order, and each draw keeps a
 * copy of the states in force at that moment. Binary re-encodes text models, so the same fixture
 * can be loaded in both forms. A derived fixture must run SkinData::SetUp before its own steps and
 * SkinData::TearDown after them.
 */
#pragma once
// What the skinned-model suites share: a recording device (memory vertex and
// index buffers, every state, transform, material, texture and draw kept in
// one event log), a data folder with the skin fixtures and their textures,
// and walks over a loaded tree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileWriter.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/MemoryBuffers.h"
#include "tests/support/TempDir.h"
#include "tests/world/FakeTextureDevice.h"
#include "world/effects/EffectMgr.h"
#include "world/texture/ETextureMgr.h"

namespace skintest {

using namespace pgfx;

using MemoryVB = testgfx::MemoryVertexBuffer;
using MemoryIB = testgfx::MemoryIndexBuffer;

// One draw as the device saw it.
struct Draw {
    // Start index and primitive count as passed to the draw call; the index range covered is three
    // times the count for a triangle list.
    UINT firstIndex, triangles;
    std::map<DWORD, DWORD> rs;                          // render states at the draw
    std::map<std::pair<DWORD, DWORD>, DWORD> ts;        // stage states at the draw
    // A plain pointer without a reference: once the texture is deleted it may only be compared,
    // not followed.
    GfxBaseTexture* stage0;
    D3DMATERIAL8 material;
};

// Setters write to one log, so the order between different kinds of call can be checked. A call is
// logged even when it sets the value already in force, which makes redundant calls countable.
class RecordingDevice : public testgfx::FakeDevice {
public:
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override {
        FakeDevice::GetDeviceCaps(caps);
        // Replaces the base device's figure, so a test can choose how many blend matrices are
        // reported by setting the field before the caps are read.
        caps->MaxVertexBlendMatrices = blendMatrices;
        return D3D_OK;
    }
    // Usage, format and pool are ignored; the caller receives a new buffer and has to release it.
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, GfxVertexBuffer** out) override {
        *out = new MemoryVB(length);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT, D3DPOOL, GfxIndexBuffer** out) override {
        *out = new MemoryIB(length);
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        // Numbers are decimal: setting D3DRS_CULLMODE (22) to D3DCULL_CW (2) logs "rs 22=2".
        log.push_back("rs " + std::to_string(s) + "=" + std::to_string(v));
        return FakeDevice::SetRenderState(s, v);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        log.push_back("ts " + std::to_string(stage) + "." + std::to_string(t) + "=" + std::to_string(v));
        return FakeDevice::SetTextureStageState(stage, t, v);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        // The log tells only which transform was set, such as "transform 256" for the first world
        // matrix; the latest value is kept in transforms.
        log.push_back("transform " + std::to_string(s));
        transforms[s] = *m;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
        // A transform never set reads as all zeros, not identity. The count check keeps this read
        // from adding an entry to the map.
        if (transforms.count(s)) *m = transforms[s];
        else std::memset(m, 0, sizeof *m);
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL8* m) override {
        material = *m;
        log.push_back("material");
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, GfxBaseTexture* t) override {
        log.push_back("texture " + std::to_string(stage));
        return FakeDevice::SetTexture(stage, t);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT start, UINT count) override {
        log.push_back("draw");
        // The initialiser follows the field order of Draw, so the two must change together. The
        // maps are copied, which keeps later state changes out of earlier draws.
        draws.push_back({start, count, render, stage_, stages[0], material});
        return D3D_OK;
    }
    // Empties the records only. States, transforms and material stay, as they would on a device
    // between two draws.
    void Clear() {
        log.clear();
        draws.clear();
    }
    // How many log entries equal `entry`.
    int Count(const std::string& entry) const {
        int n = 0;
        for (const std::string& e : log) n += e == entry;
        return n;
    }

    DWORD blendMatrices = 4;
    std::vector<std::string> log;
    std::vector<Draw> draws;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL8 material{};
};

inline std::string Tga(uint32_t w, uint32_t h, uint32_t argb) {
    // Widening w first keeps the product from wrapping at 32 bits.
    std::vector<uint32_t> pix(size_t(w) * h, argb);
    return imgwrite::Tga(w, h, pix, {2, 32, false, false, 8, 24, ""});
}

// The .x file at `rel` (a fixture file name) written in the binary encoding.
inline std::string Binary(const std::string& text) {
    // Takes the file's text, not its name. The expectations do not stop the function, so after a
    // failure the test goes on with whatever bytes were produced.
    xfile::Document doc;
    std::string error;
    EXPECT_TRUE(xfile::Parse(text.data(), text.size(), doc, error)) << error;
    xfile::WriteOptions o;
    o.binary = true;
    std::vector<uint8_t> out;
    EXPECT_TRUE(xfile::Write(doc, o, out, error)) << error;
    return std::string(out.begin(), out.end());
}

inline std::string ReadFixture(const std::string& name) {
    // Opened as binary to keep line ends and sizes exact. A file that can't be opened gives an
    // empty string, not a failure.
    std::ifstream f(std::filesystem::path(GAME_FIXTURES_DIR) / "skin" / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Whether the console holds this line; all its lines.
inline bool Printed(const std::string& line) {
    // Compares whole lines, and only those still in the scroll buffer.
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (line == Console::Line(i)) return true;
    return false;
}
inline std::string Lines() {
    std::string s;
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (*Console::Line(i)) s += std::string(Console::Line(i)) + "\n";
    return s;
}

// A data folder with every skin fixture (text, and binary as "<name>.bin.x"),
// four textures and their substitute list; the texture manager started on a
// recording device. Console and memory tags start empty.
class SkinData : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the first change, so TearDown can put the global settings back for the next
        // test.
        saved = g_Settings;
        g_Settings.SystemDebug = 1;
        Console::Reset();
        MemTracker::Reset();
        liveB = {g_iLiveDirectB, g_iLiveIndirectB};
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(GAME_FIXTURES_DIR) / "skin")) {
            const std::string name = e.path().filename().string(), text = ReadFixture(name);
            dir.write("skin/" + name, text);
            // These two stay text only, since Binary expects its input to parse. For the others
            // the last two characters are cut, so "two_bones.x" gives "two_bones.bin.x"; fixture
            // names must therefore end in ".x".
            if (name != "truncated.x" && name != "count_past_data.x")
                dir.write("skin/" + name.substr(0, name.size() - 2) + ".bin.x", Binary(text));
        }
        dir.write("textures/red.tga", Tga(4, 4, 0xFFE01010));
        dir.write("textures/blue.tga", Tga(4, 4, 0xFF1020E0));
        dir.write("textures/sub_a.tga", Tga(4, 4, 0xFF808080));
        dir.write("textures/sub_a2.tga", Tga(4, 4, 0xFF707070));
        dir.write("textures/sub_b.tga", Tga(4, 4, 0xFF606060));
        dir.write("textures/sub_b2.tga", Tga(4, 4, 0xFF505050));
        dir.write("textures/net.tga", Tga(4, 4, 0x80406040));
        dir.write("textures/gun.tga", Tga(4, 4, 0xFF303030));
        dir.write("textures/gun_shine.tga", Tga(4, 4, 0xFFFFFFFF));
        dir.write("scripts/texture_substitutes.txt",
                  "texture sub_a.tga\nsubstitute sub_a2.tga\ntexture sub_b.tga\nsubstitute sub_b2.tga\n");
        dir.write("scripts/textures.txt", "texture net.tga\ntransparent\n\ntexture gun.tga\nweapon gun_shine.tga\n");
        // The managers start last: the textures and scripts must already be on disk, and the
        // device set, when the lists are read.
        TextureMgr.SetDevice(&dev);
        g_EffectMgr.SetDevice(&dev);
        TextureMgr.ReadSubstitutes();
        TextureMgr.Init();
    }
    void TearDown() override {
        // Textures are deleted while their device is still set; dev itself outlives this call.
        TextureMgr.DeleteAll();
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        g_EffectMgr.SetDevice(nullptr);
        g_Settings = saved;
    }
    testsupport::TempDataDir dir{"skin"};
    RecordingDevice dev;
    GlobalSettings saved;
    std::pair<int, int> liveB;
};

// Depth first, a frame's own meshes before those of its children. Siblings of f are not visited,
// and the pointers still belong to the tree.
inline std::vector<ZCMeshNode*> Meshes(ZCFrameNode* f) {
    std::vector<ZCMeshNode*> out;
    std::function<void(ZCFrameNode*)> walk = [&](ZCFrameNode* n) {
        for (ZCObject* m = n->m_MeshList.m_pFirstChild; m; m = m->m_pNext) out.push_back(static_cast<ZCMeshNode*>(m));
        for (ZCObject* c = n->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c));
    };
    walk(f);
    return out;
}

// "name[child,child[...]]" of the frame tree, with "+mesh" per mesh.
inline std::string Tree(ZCFrameNode* f) {
    // Frame A with mesh m and children B and C gives "A+m[B,C]"; a frame without children gets no
    // brackets.
    std::string s = f->m_szName;
    for (ZCObject* m = f->m_MeshList.m_pFirstChild; m; m = m->m_pNext) s += "+" + static_cast<ZCMeshNode*>(m)->m_Name;
    if (f->m_pFirstChild) {
        s += "[";
        for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext)
            s += Tree(static_cast<ZCFrameNode*>(c)) + (c->m_pNext ? "," : "");
        s += "]";
    }
    return s;
}

}  // namespace skintest
