// Skinned meshes: bone influences per vertex, the blended conversion with its
// bone-combination table, and software skinning.
#include "platform/d3dx/D3DXSkinMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/xfile/XFileEnum.h"

using namespace pgfx;

namespace {

// Stores the reason and hands the code back, so a failing path can be a single return statement.
D3DXHRESULT Fail(D3DXHRESULT hr, const std::string& why) {
    D3DXMeshSetLastError(why);
    return hr;
}

// Face numbers in attribute order (stable within one attribute).
std::vector<DWORD> FacesByAttribute(const ID3DXMesh& mesh) {
    const std::vector<DWORD>& attrs = mesh.AttributeData();
    std::vector<DWORD> order(attrs.size());
    std::iota(order.begin(), order.end(), 0u);
    // Faces of one attribute keep their relative order: attributes {1, 0, 1, 0} give the face
    // order {1, 3, 0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return attrs[a] < attrs[b]; });
    return order;
}

// The buffer receives a copy, so the source array may be freed afterwards. A null `out` means the
// caller doesn't want this output; empty data still gives a buffer, of size 0.
void PutBuffer(ID3DXBuffer** out, const void* data, size_t bytes) {
    if (!out) return;
    *out = new ID3DXBuffer(bytes);
    if (bytes) std::memcpy((*out)->GetBufferPointer(), data, bytes);
}

}  // namespace

ULONG ID3DXSkinMesh::Release() {
    // The count is kept in a local because m_refs no longer exists once the object has deleted
    // itself.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

ID3DXSkinMesh::~ID3DXSkinMesh() {
    if (m_mesh) m_mesh->Release();
}

const char* ID3DXSkinMesh::GetBoneName(DWORD bone) const {
    // The text belongs to this object, so the pointer must not be used after the skin mesh is
    // gone.
    return bone < m_boneNames.size() ? m_boneNames[bone].c_str() : nullptr;
}

// Turns the per-bone vertex lists of the file into one influence list per vertex. It adds no
// reference to `mesh`: the caller's own reference passes to the skin mesh, and the destructor
// releases it.
ID3DXSkinMesh* ID3DXSkinMesh::Make(ID3DXMesh* mesh, const D3DXSkinData& skin) {
    auto* s = new ID3DXSkinMesh;
    s->m_mesh = mesh;
    s->m_boneNames = skin.boneNames;
    s->m_influences.assign(mesh->GetNumVertices(), {});
    for (size_t b = 0; b < skin.boneVertices.size(); ++b)
        for (size_t k = 0; k < skin.boneVertices[b].size() && k < skin.boneWeights[b].size(); ++k) {
            const DWORD v = skin.boneVertices[b][k];
            const float w = skin.boneWeights[b][k];
            // Written as !(w > 0) so that a NaN weight is dropped along with zero and negative
            // ones.
            if (v >= s->m_influences.size() || !(w > 0)) continue;
            auto& list = s->m_influences[v];
            // A bone that names the same vertex twice gets one entry with the sum, so 0.25 and 0.5
            // become 0.75. ConvertToBlendedMesh needs this: it takes the weight of a slot from a
            // single matching entry.
            auto it = std::find_if(list.begin(), list.end(), [&](const Influence& i) { return i.bone == b; });
            if (it != list.end()) it->weight += w;
            else list.push_back({DWORD(b), w});
        }
    // Without bones the lists stay empty: FaceBones then finds nothing, and UpdateSkinnedMesh
    // falls back to the unskinned vertex.
    if (!s->m_boneNames.empty())
        for (auto& list : s->m_influences) {
            if (list.empty()) list.push_back({0, 1.0f});
            std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) { return a.bone < b.bone; });
        }
    return s;
}

D3DXHRESULT ID3DXSkinMesh::GetOriginalMesh(ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    m_mesh->AddRef();
    *out = m_mesh;
    return D3D_OK;
}

// Collects the distinct bones of the three corners in the order they are first met. Corners
// weighted to {0, 2}, {2} and {1, 2} give {0, 2, 1}. For the first face of a group this order
// becomes the slot order in ConvertToBlendedMesh.
std::vector<DWORD> ID3DXSkinMesh::FaceBones(DWORD face) const {
    std::vector<DWORD> bones;
    const std::vector<uint16_t>& idx = m_mesh->IndexData();
    for (int k = 0; k < 3; ++k) {
        const size_t v = idx[size_t(face) * 3 + size_t(k)];
        if (v >= m_influences.size()) continue;
        for (const Influence& i : m_influences[v])
            if (std::find(bones.begin(), bones.end(), i.bone) == bones.end()) bones.push_back(i.bone);
    }
    return bones;
}

D3DXHRESULT ID3DXSkinMesh::GetMaxFaceInfluences(DWORD* out) const {
    if (!out) return D3DERR_INVALIDCALL;
    // Starting at 1 keeps a mesh without bones at one influence.
    DWORD most = 1;
    for (DWORD f = 0; f < m_mesh->GetNumFaces(); ++f) most = std::max(most, DWORD(FaceBones(f).size()));
    *out = most;
    return D3D_OK;
}

// Checks the influence count, groups the faces, copies the vertices group by group and then builds
// the table. The mesh, count, table and vertex remap are cleared first and filled only after the
// last step that can return an error.
D3DXHRESULT ID3DXSkinMesh::ConvertToBlendedMesh(DWORD options, const DWORD*, DWORD* adjacencyOut,
                                                DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
                                                DWORD* faceRemap, ID3DXBuffer** vertexRemap, ID3DXMesh** out) {
    if (!out || !numBoneCombinations || !boneCombinationTable) return D3DERR_INVALIDCALL;
    *out = nullptr;
    *boneCombinationTable = nullptr;
    *numBoneCombinations = 0;
    if (vertexRemap) *vertexRemap = nullptr;
    if (m_boneNames.empty()) return Fail(D3DERR_INVALIDCALL, "the skin mesh has no bones");

    GfxDevice* device = nullptr;
    m_mesh->GetDevice(&device);
    DWORD maxMatrices = 4;
    D3DCAPS8 caps{};
    if (device && DxSucceeded(device->GetDeviceCaps(&caps))) maxMatrices = caps.MaxVertexBlendMatrices;
    // Gives back the reference that GetDevice added; the device is fetched again when the mesh is
    // created.
    if (device) device->Release();
    DWORD influences = 1;
    GetMaxFaceInfluences(&influences);
    // The fixed limit of 4 comes from the vertex format chosen below, which goes no further than
    // three stored weights plus the implied one.
    if (influences > maxMatrices || influences > 4)
        return Fail(D3DXERR_TOOMANYINFLUENCES, "a face is weighted to more bones than the device blends");

    // Group the faces.
    struct Group {
        DWORD attrib;
        std::vector<DWORD> bones, faces;
    };
    std::vector<Group> groups;
    const std::vector<DWORD>& attrs = m_mesh->AttributeData();
    for (DWORD f : FacesByAttribute(*m_mesh)) {
        const std::vector<DWORD> need = FaceBones(f);
        // Only the newest group is tried. With 2 influences, faces of one attribute needing {0,
        // 1}, {1} and {1, 2} give two groups: the second face fits into {0, 1}, while the third
        // would make it {0, 1, 2} and so opens {1, 2}.
        Group* g = groups.empty() ? nullptr : &groups.back();
        if (g && g->attrib == attrs[f]) {
            // The merge works on a copy, so a group that would grow too large keeps its old bone
            // list.
            std::vector<DWORD> merged = g->bones;
            for (DWORD b : need)
                if (std::find(merged.begin(), merged.end(), b) == merged.end()) merged.push_back(b);
            if (merged.size() <= influences) g->bones = std::move(merged);
            else g = nullptr;
        } else {
            g = nullptr;
        }
        if (!g) {
            // A face's own bones fit into a new group, since `influences` is the maximum over all
            // faces. The push may move the vector's storage, so `g` is fetched again afterwards.
            groups.push_back({attrs[f], need, {}});
            g = &groups.back();
        }
        g->faces.push_back(f);
    }

    // Lay the vertices out.
    const d3dxmesh::FvfLayout src = d3dxmesh::LayoutOf(m_mesh->GetFVF());
    // The last weight is not stored, so 2 influences give XYZB1, 3 give XYZB2 and 4 give XYZB3.
    // The position formats lie 2 apart in the FVF bits, hence the factor.
    const DWORD positionBits = influences == 1 ? D3DFVF_XYZ : DWORD(D3DFVF_XYZB1 + 2 * (influences - 2));
    const DWORD fvf = positionBits | D3DFVF_NORMAL | D3DFVF_TEX1;
    const d3dxmesh::FvfLayout dst = d3dxmesh::LayoutOf(fvf);
    std::vector<uint8_t> verts;
    std::vector<uint16_t> idx;
    // `origin` maps each new vertex to its source vertex and `faceOrigin` each new face to its
    // source face; they become the two remap outputs.
    std::vector<DWORD> newAttrs, origin, faceOrigin;
    std::vector<D3DXATTRIBUTERANGE> table;
    const std::vector<uint8_t>& sv = m_mesh->VertexData();
    const std::vector<uint16_t>& si = m_mesh->IndexData();
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const Group& g = groups[gi];
        // The range starts where the previous group ended. Its id is the group number, not the
        // source attribute, which is kept in the table's AttribId. The vertex count is known only
        // after the faces are done.
        D3DXATTRIBUTERANGE r{DWORD(gi), DWORD(newAttrs.size()), DWORD(g.faces.size()), DWORD(origin.size()), 0};
        // Maps a source vertex to its copy in this group, -1 if there is none yet. Starting afresh
        // for each group is what duplicates shared vertices; the weights depend on the group's
        // slots, so one copy could not serve two groups.
        std::vector<int> local(m_mesh->GetNumVertices(), -1);
        for (DWORD f : g.faces) {
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = si[size_t(f) * 3 + size_t(k)];
                if (local[v] < 0) {
                    // Checked before the number is handed out, so the highest index is 65534 and
                    // fits the 16-bit index buffer.
                    if (origin.size() >= 65535) return Fail(D3DXERR_INVALIDDATA, "blended mesh has more than 65535 vertices");
                    local[v] = int(origin.size());
                    origin.push_back(v);
                    // Zero filled, so a normal or texture coordinate that the source lacks ends up
                    // as 0. Only the first texture coordinate set is carried over.
                    std::vector<uint8_t> out(dst.stride, 0);
                    const uint8_t* in = sv.data() + size_t(v) * src.stride;
                    std::memcpy(out.data(), in, 12);
                    if (src.normal >= 0) std::memcpy(out.data() + dst.normal, in + src.normal, 12);
                    if (src.texCount > 0) std::memcpy(out.data() + dst.tex[0], in + src.tex[0], 8);
                    // The sum is above 0, because Make gives each vertex at least one positive
                    // weight when the mesh has bones.
                    float total = 0;
                    for (const Influence& i : m_influences[v]) total += i.weight;
                    // With 3 influences, slots {0, 2, 5} and weights 1, 1 and 2, the vertex stores
                    // 0.25 and 0.25, leaving 0.5 implied for bone 5. In a group with fewer bones
                    // than slots the stored weights already add up to 1, so the empty last slot
                    // gets about 0.
                    for (DWORD s = 0; s + 1 < influences; ++s) {
                        float w = 0;
                        if (s < g.bones.size())
                            for (const Influence& i : m_influences[v])
                                if (i.bone == g.bones[s]) w = i.weight / total;
                        std::memcpy(out.data() + 12 + 4 * s, &w, 4);
                    }
                    verts.insert(verts.end(), out.begin(), out.end());
                }
                idx.push_back(uint16_t(local[v]));
            }
            newAttrs.push_back(DWORD(gi));
            faceOrigin.push_back(f);
        }
        r.VertexCount = DWORD(origin.size()) - r.VertexStart;
        table.push_back(r);
    }

    ID3DXMesh* m = nullptr;
    GfxDevice* dev = nullptr;
    m_mesh->GetDevice(&dev);
    // The two reordering options are masked off: the attribute table, the bone table and both
    // remaps rely on the order laid out above.
    D3DXHRESULT hr = ID3DXMesh::Create(DWORD(newAttrs.size()), DWORD(origin.size()), options & ~D3DXMESHOPT_ATTRSORT &
                                           ~D3DXMESHOPT_VERTEXCACHE, fvf, dev, &m);
    if (dev) dev->Release();
    if (DxFailed(hr)) return hr;
    m->Assign(std::move(verts), std::move(idx), std::move(newAttrs));
    // Copied rather than moved, because the loop below still reads the ranges.
    m->AttributeTable() = table;

    // The table: entries, then the bone ids of each.
    const size_t head = groups.size() * sizeof(D3DXBONECOMBINATION);
    // One allocation holds all entries followed by all bone ids. With 3 groups and 2 influences
    // there are six ids, and group 2 owns ids 4 and 5.
    auto* buf = new ID3DXBuffer(head + groups.size() * influences * sizeof(DWORD));
    auto* base = static_cast<uint8_t*>(buf->GetBufferPointer());
    auto* combos = reinterpret_cast<D3DXBONECOMBINATION*>(base);
    auto* ids = reinterpret_cast<DWORD*>(base + head);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        D3DXBONECOMBINATION& c = combos[gi];
        c.AttribId = groups[gi].attrib;
        c.FaceStart = table[gi].FaceStart;
        c.FaceCount = table[gi].FaceCount;
        c.VertexStart = table[gi].VertexStart;
        c.VertexCount = table[gi].VertexCount;
        // Points into the same buffer, so a copied entry is usable only while the buffer lives.
        c.BoneId = ids + gi * influences;
        for (DWORD s = 0; s < influences; ++s)
            c.BoneId[s] = s < groups[gi].bones.size() ? groups[gi].bones[s] : D3DX_NO_BONE;
    }
    if (adjacencyOut) m->GenerateAdjacency(0.0f, adjacencyOut);
    // The caller's array needs room for one entry per face; entry n is the source number of new
    // face n.
    if (faceRemap) std::copy(faceOrigin.begin(), faceOrigin.end(), faceRemap);
    PutBuffer(vertexRemap, origin.data(), origin.size() * sizeof(DWORD));
    *numBoneCombinations = DWORD(groups.size());
    *boneCombinationTable = buf;
    *out = m;
    return D3D_OK;
}

D3DXHRESULT ID3DXSkinMesh::GenerateSkinnedMesh(DWORD options, float minWeight, const DWORD*, DWORD* adjacencyOut,
                                               DWORD* faceRemap, ID3DXBuffer** vertexRemap, ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (vertexRemap) *vertexRemap = nullptr;
    const std::vector<DWORD> order = FacesByAttribute(*m_mesh);
    std::vector<uint16_t> idx;
    std::vector<DWORD> attrs;
    std::vector<D3DXATTRIBUTERANGE> table;
    const std::vector<uint16_t>& si = m_mesh->IndexData();
    const std::vector<DWORD>& sa = m_mesh->AttributeData();
    for (DWORD f : order) {
        // Each change of attribute opens a range. Sorted attributes 0, 0, 2 give a range of two
        // faces from 0 and one of a single face from 2. The vertices are not regrouped, so each
        // range spans the whole vertex buffer.
        if (table.empty() || table.back().AttribId != sa[f])
            table.push_back({sa[f], DWORD(attrs.size()), 0, 0, m_mesh->GetNumVertices()});
        ++table.back().FaceCount;
        idx.insert(idx.end(), {si[size_t(f) * 3], si[size_t(f) * 3 + 1], si[size_t(f) * 3 + 2]});
        attrs.push_back(sa[f]);
    }
    GfxDevice* dev = nullptr;
    m_mesh->GetDevice(&dev);
    ID3DXMesh* m = nullptr;
    D3DXHRESULT hr = ID3DXMesh::Create(m_mesh->GetNumFaces(), m_mesh->GetNumVertices(),
                                       (options & ~D3DXMESH_MANAGED) | D3DXMESH_SYSTEMMEM, m_mesh->GetFVF(), dev, &m);
    if (dev) dev->Release();
    if (DxFailed(hr)) return hr;
    // The vertices are a copy of the source, so the mesh shows the unskinned shape until the first
    // UpdateSkinnedMesh.
    m->Assign(m_mesh->VertexData(), std::move(idx), std::move(attrs));
    m->AttributeTable() = table;
    // Kept on the skin mesh, not on the new mesh: the latest successful call sets the threshold
    // for later updates of any output mesh.
    m_minWeight = minWeight;
    if (adjacencyOut) m->GenerateAdjacency(0.0f, adjacencyOut);
    if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
    if (vertexRemap) {
        // Vertices keep their numbers here, so the remap is the identity.
        std::vector<DWORD> same(m_mesh->GetNumVertices());
        std::iota(same.begin(), same.end(), 0u);
        PutBuffer(vertexRemap, same.data(), same.size() * sizeof(DWORD));
    }
    *out = m;
    return D3D_OK;
}

D3DXHRESULT ID3DXSkinMesh::UpdateSkinnedMesh(const D3DXMATRIX* bones, const D3DXMATRIX*, ID3DXMesh* out) {
    // Both vertex arrays are walked with one stride and one vertex count, so the formats and
    // counts must agree. `bones` must hold a matrix for each bone number the influences name.
    if (!bones || !out || out->GetFVF() != m_mesh->GetFVF() || out->GetNumVertices() != m_mesh->GetNumVertices())
        return D3DERR_INVALIDCALL;
    const d3dxmesh::FvfLayout lay = d3dxmesh::LayoutOf(m_mesh->GetFVF());
    const std::vector<uint8_t>& in = m_mesh->VertexData();
    std::vector<uint8_t>& dst = out->VertexData();
    for (size_t v = 0; v < m_influences.size(); ++v) {
        // Reads from the source mesh each time, so repeated updates do not build on one another.
        // Only position and normal are written; other vertex fields stay as they are in `out`.
        const uint8_t* s = in.data() + v * lay.stride;
        uint8_t* d = dst.data() + v * lay.stride;
        D3DXVECTOR3 p, n(0, 0, 0), sp(0, 0, 0), sn(0, 0, 0);
        std::memcpy(&p, s, 12);
        if (lay.normal >= 0) std::memcpy(&n, s + lay.normal, 12);
        // Weights below the threshold are left out and the rest scaled back to a sum of 1. With
        // 0.7, 0.2 and 0.1 and a threshold of 0.15 the total is 0.9, and the two remaining bones
        // count about 0.78 and 0.22.
        float total = 0;
        for (const Influence& i : m_influences[v])
            if (i.weight >= m_minWeight) total += i.weight;
        for (const Influence& i : m_influences[v]) {
            if (i.weight < m_minWeight || !(total > 0)) continue;
            const float w = i.weight / total;
            D3DXVECTOR3 tp, tn;
            D3DXVec3TransformCoord(&tp, &p, &bones[i.bone]);
            D3DXVec3TransformNormal(&tn, &n, &bones[i.bone]);
            sp += tp * w;
            sn += tn * w;
        }
        // No influence passed the threshold, or the vertex has none: it keeps its source position
        // and normal direction.
        if (!(total > 0)) sp = p, sn = n;
        std::memcpy(d, &sp, 12);
        if (lay.normal >= 0) {
            // A weighted sum of differently turned normals is shorter than 1, and scaling in a
            // matrix changes the length too.
            D3DXVec3Normalize(&sn, &sn);
            std::memcpy(d + lay.normal, &sn, 12);
        }
    }
    out->MarkChanged();
    return D3D_OK;
}

D3DXHRESULT D3DXLoadSkinMeshFromXof(xfile::IDirectXFileData* meshObject, DWORD options, GfxDevice* device,
                                    ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                    ID3DXBuffer** boneNames, ID3DXBuffer** boneTransforms, ID3DXSkinMesh** skinMesh) {
    if (!meshObject || !skinMesh) return D3DERR_INVALIDCALL;
    *skinMesh = nullptr;
    if (boneNames) *boneNames = nullptr;
    if (boneTransforms) *boneTransforms = nullptr;
    ID3DXMesh* mesh = nullptr;
    D3DXSkinData skin;
    // Adjacency, materials and their count are filled by the mesh loader itself. The reference to
    // `mesh` passes to the skin mesh at the end, so it is not released here.
    D3DXHRESULT hr = D3DXLoadMeshFromXof(meshObject->Object(), options, device, adjacency, materials, numMaterials,
                                         &mesh, &skin);
    if (DxFailed(hr)) return hr;
    if (boneNames) {
        // Room for the pointer array plus each text with its terminator: "a" and "hip" need two
        // pointers and 2 + 4 bytes.
        size_t bytes = skin.boneNames.size() * sizeof(char*);
        for (const std::string& n : skin.boneNames) bytes += n.size() + 1;
        auto* b = new ID3DXBuffer(bytes);
        auto* base = static_cast<uint8_t*>(b->GetBufferPointer());
        char** ptrs = reinterpret_cast<char**>(base);
        char* text = reinterpret_cast<char*>(base + skin.boneNames.size() * sizeof(char*));
        for (size_t i = 0; i < skin.boneNames.size(); ++i) {
            ptrs[i] = text;
            std::memcpy(text, skin.boneNames[i].c_str(), skin.boneNames[i].size() + 1);
            text += skin.boneNames[i].size() + 1;
        }
        *boneNames = b;
    }
    PutBuffer(boneTransforms, skin.boneOffsets.data(), skin.boneOffsets.size() * sizeof(D3DXMATRIX));
    *skinMesh = ID3DXSkinMesh::Make(mesh, skin);
    return D3D_OK;
}
