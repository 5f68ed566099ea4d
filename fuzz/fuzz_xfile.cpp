// Random bytes into the .x reader and everything built on it: the typed
// object readers, mesh building with clean-up, welding, validation and
// optimisation, and the writer. Bad input is refused; nothing is read or
// written outside its buffers and nothing loops without end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"
#include "platform/xfile/XFileWriter.h"

using pgfx::DWORD;

namespace {

// Takes one mesh object through loading, cleaning, welding, validation and optimisation. Each
// interface obtained here is released once on the way out.
void ExerciseMesh(const xfile::DataObject& obj) {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adj = nullptr;
    ID3DXBuffer* mats = nullptr;
    DWORD nm = 0;
    D3DXSkinData skin;
    if (DxFailed(D3DXLoadMeshFromXof(obj, D3DXMESH_SYSTEMMEM, nullptr, &adj, &mats, &nm, &mesh, &skin))) return;
    // Three entries per face. The same array serves as input and output of the steps below, so it
    // keeps describing the current mesh.
    DWORD* a = static_cast<DWORD*>(adj->GetBufferPointer());
    ID3DXMesh* clean = nullptr;
    // On success the cleaned mesh takes the place of the loaded one, which is released at once. On
    // failure the loaded mesh goes on unchanged.
    if (DxSucceeded(D3DXCleanMesh(mesh, a, &clean, a, nullptr))) {
        mesh->Release();
        mesh = clean;
    }
    D3DXWeldVertices(mesh, nullptr, a, a, nullptr, nullptr);
    if (DxSucceeded(D3DXValidMesh(mesh, a))) {
        ID3DXMesh* work = nullptr;
        // The optimiser rewrites its mesh in place, so it works on a clone.
        if (DxSucceeded(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x312, nullptr, &work))) {
            std::vector<DWORD> temp(size_t(work->GetNumFaces()) * 3);
            work->OptimizeInplace(D3DXMESHOPT_ATTRSORT, a, temp.data(), nullptr, nullptr);
            // The second pass takes as input the adjacency that the first one wrote into temp,
            // since the faces may have moved.
            work->OptimizeInplace(0x7000000, temp.data(), nullptr, nullptr, nullptr);
            work->Release();
        }
    }
    mesh->Release();
    adj->Release();
    if (mats) mats->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xfile::Document doc;
    std::string err;
    if (!xfile::Parse(data, size, doc, err)) return 0;
    // An explicit stack walks the object tree, so deep nesting in the input costs heap memory and
    // not call stack. At most 4096 objects are visited.
    std::vector<const xfile::DataObject*> stack(doc.top.begin(), doc.top.end());
    size_t visited = 0;
    while (!stack.empty() && visited++ < 4096) {
        const xfile::DataObject* o = stack.back();
        stack.pop_back();
        if (o->Is("Mesh")) {
            xfile::MeshData m;
            if (xfile::ReadMesh(*o, m, err)) ExerciseMesh(*o);
        } else if (o->Is("Frame")) {
            xfile::FrameData f;
            xfile::ReadFrame(*o, f, err);
        } else if (o->Is("AnimationSet")) {
            xfile::AnimationSetData s;
            xfile::ReadAnimationSet(*o, s, err);
        }
        // Looks up the member declared last, the one with all the others of its template before
        // it.
        if (o->tmpl && !o->tmpl->members.empty()) {
            xfile::MemberView mv;
            xfile::FindMember(*o, o->tmpl->members.back().name.c_str(), mv);
        }
        // References are not followed: they may point at an object reached elsewhere or back up
        // the tree, which would repeat work or go round in circles.
        for (const xfile::Child& c : o->children)
            if (!c.isReference && c.object) stack.push_back(c.object);
    }
    xfile::WriteOptions opt;
    opt.templates = doc.DeclaredTemplates();
    std::vector<uint8_t> out;
    // What the writer produced goes through the parser again. The result is not checked; the
    // second parse only has to end normally.
    if (xfile::Write(doc, opt, out, err)) {
        xfile::Document again;
        xfile::Parse(out.data(), out.size(), again, err);
    }
    return 0;
}
