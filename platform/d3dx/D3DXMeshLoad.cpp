// Building meshes from .x data: every Mesh of a file merged into one mesh
// (placed by its frames), or one Mesh object with its bone data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"

using namespace pgfx;

namespace {

// Turns parsed .x meshes into a single mesh with 16-bit indices, one material list and, for a
// single Mesh object, its skin data. The entry points clear their outputs and read each Mesh into
// a MeshData, and CollectFrame walks nested frames to work out where those meshes sit. Each result
// becomes a Part, and BuildMesh merges the parts in order, rebasing vertex and material indices as
// it goes. Loading from a file first tries LoadSavedMesh and parses the bytes the general way when
// that declines. A Part does not own its data, so the MeshData must stay alive until BuildMesh
// returns.
struct Part {
    const xfile::MeshData* data;
    float world[16];
    // When false, positions are copied bit for bit and normals keep the length they have in the
    // file.
    bool placed;  // false: identity
};

void Identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Row-vector product: a point goes through a first, then b.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // Collected in a local first, so out may be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::copy(r, r + 16, out);
}

// Packs RGBA floats with alpha in the top byte, then red, green and blue. For example (1, 0.5, 0,
// 1) gives 0xFFFF8000, since 0.5 * 255 + 0.5 truncates to 128.
DWORD PackColor(const float* rgba) {
    auto c = [](float v) {
        // Written as a negated test so that a NaN also becomes 0; converting one to unsigned would
        // be undefined.
        if (!(v > 0)) return 0u;
        if (v >= 1) return 255u;
        return unsigned(v * 255.0f + 0.5f);
    };
    return c(rgba[3]) << 24 | c(rgba[0]) << 16 | c(rgba[1]) << 8 | c(rgba[2]);
}

HRESULT Fail(HRESULT hr, const std::string& why) {
    D3DXMeshSetLastError(why);
    return hr;
}


// Works in two passes: the first finds the vertex components needed by the parts together, the
// second appends each part's vertices and triangles. The outputs are written after the mesh has
// been created, so a failure return leaves them as the caller set them. Passing skin requires
// exactly one part.
HRESULT BuildMesh(const std::vector<Part>& parts, DWORD options, GfxDevice* device, ID3DXBuffer** adjacency,
                  ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh, D3DXSkinData* skin) {
    if (parts.empty()) return Fail(D3DXERR_LOADEDMESHASNODATA, "the file holds no mesh");
    bool normals = false, colors = false;
    int texSets = 0;
    // The merged format is the union of what the parts carry. A part lacking a component gets zero
    // normals or texture coordinates, or opaque white as its colour.
    for (const Part& p : parts) {
        normals = normals || p.data->hasNormals;
        colors = colors || p.data->hasColors;
        texSets = std::max(texSets, p.data->texSets);
    }
    DWORD fvf = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0) | (colors ? D3DFVF_DIFFUSE : 0) |
                (DWORD(texSets) << D3DFVF_TEXCOUNT_SHIFT);
    d3dxmesh::FvfLayout lay = d3dxmesh::LayoutOf(fvf);
    const uint32_t stride = lay.stride;

    std::vector<uint8_t> verts;
    std::vector<uint16_t> idx;
    std::vector<DWORD> attrs;
    // Not offset by base, so with several parts the same value can occur once per part.
    std::vector<DWORD> origin;  // file position index per vertex (of its own part)
    // Pointers into the parts' own material vectors, in the order that matBase counts them.
    std::vector<const xfile::MaterialData*> mats;
    for (const Part& part : parts) {
        const xfile::MeshData& md = *part.data;
        const size_t base = verts.size() / stride;
        // Taken before this part's materials are added. If earlier parts brought 2 materials, this
        // part's material 0 becomes attribute 2.
        const DWORD matBase = DWORD(mats.size());
        const size_t np = md.VertexCount();
        // Vertices: one per file position, plus one more for each further
        // normal that a position gets at some face corner.
        std::vector<DWORD> posNormal(np, D3DX_UNUSED_FACE);
        std::vector<std::pair<DWORD, DWORD>> extra;  // (position, normal) of the added vertices
        std::unordered_map<uint64_t, DWORD> split;
        // Vertex chosen for each face corner, counted from the start of this part; base is added
        // when the indices are written.
        std::vector<DWORD> cornerVertex(md.faceIndices.size());
        for (size_t c = 0; c < md.faceIndices.size(); ++c) {
            DWORD p = md.faceIndices[c];
            if (!md.hasNormals) {
                cornerVertex[c] = p;
                continue;
            }
            DWORD n = md.normalIndices[c];
            // The first normal seen at a position claims the vertex with the position's own
            // number, so a mesh with one normal per position gains no vertices.
            if (posNormal[p] == D3DX_UNUSED_FACE) posNormal[p] = n;
            if (posNormal[p] == n) {
                cornerVertex[c] = p;
                continue;
            }
            // Position and normal together identify an added vertex. With np = 4, position 2 seen
            // first with normal 5 stays vertex 2; a corner with normal 7 creates vertex 4, and
            // later corners with the same pair reuse it.
            uint64_t key = uint64_t(p) << 32 | n;
            auto it = split.find(key);
            if (it == split.end()) {
                it = split.emplace(key, DWORD(np + extra.size())).first;
                extra.emplace_back(p, n);
            }
            cornerVertex[c] = it->second;
        }
        const size_t count = np + extra.size();
        // Counts all parts so far, split vertices included. The limit keeps the highest index at
        // 65534, so the uint16_t casts below lose nothing.
        if (base + count > 65535) return Fail(D3DXERR_INVALIDDATA, "mesh has more than 65535 vertices");
        // The zero fill is what remains wherever a part has no normal or fewer texture sets than
        // the merged format.
        verts.resize((base + count) * stride, 0);
        for (size_t i = 0; i < count; ++i) {
            DWORD p = i < np ? DWORD(i) : extra[i - np].first;
            DWORD n = i < np ? posNormal[i] : extra[i - np].second;
            uint8_t* d = verts.data() + (base + i) * stride;
            float pos[3] = {md.positions[p * 3], md.positions[p * 3 + 1], md.positions[p * 3 + 2]};
            if (part.placed) {
                const float* m = part.world;
                float t[3];
                for (int k = 0; k < 3; ++k) t[k] = pos[0] * m[k] + pos[1] * m[4 + k] + pos[2] * m[8 + k] + m[12 + k];
                std::copy(t, t + 3, pos);
            }
            std::memcpy(d, pos, 12);
            // A position used by no face corner still holds the marker here; it must not be used
            // as an index into normals, so that normal stays zero.
            if (lay.normal >= 0 && md.hasNormals && n != D3DX_UNUSED_FACE) {
                float nv[3] = {md.normals[n * 3], md.normals[n * 3 + 1], md.normals[n * 3 + 2]};
                if (part.placed) {
                    const float* m = part.world;
                    float t[3];
                    // A normal is a direction, so the translation row is left out. It is rescaled
                    // to unit length because the frame may scale, and a zero result is kept to
                    // avoid dividing by zero.
                    for (int k = 0; k < 3; ++k) t[k] = nv[0] * m[k] + nv[1] * m[4 + k] + nv[2] * m[8 + k];
                    float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                    if (len > 0)
                        for (float& x : t) x /= len;
                    std::copy(t, t + 3, nv);
                }
                std::memcpy(d + lay.normal, nv, 12);
            }
            if (lay.diffuse >= 0) {
                DWORD c = md.hasColors ? PackColor(&md.colors[p * 4]) : 0xFFFFFFFFu;
                std::memcpy(d + lay.diffuse, &c, 4);
            }
            // Runs over this part's own sets, which never exceed the merged count, so each one has
            // a slot in the layout.
            for (int s = 0; s < md.texSets; ++s) std::memcpy(d + lay.tex[s], &md.texcoords[s][p * 2], 8);
            origin.push_back(p);
        }
        // Faces, fanned into triangles.
        for (size_t f = 0; f < md.FaceCount(); ++f) {
            DWORD s = md.faceStart[f], e = md.faceStart[f + 1];
            // Corners 0 to 4 give (0,1,2), (0,2,3) and (0,3,4). Faces with fewer than three
            // corners yield nothing, and comparing k + 1 with e avoids the unsigned wrap that e -
            // 1 would have for an empty face at 0.
            for (DWORD k = s + 1; k + 1 < e; ++k) {
                idx.push_back(uint16_t(base + cornerVertex[s]));
                idx.push_back(uint16_t(base + cornerVertex[k]));
                idx.push_back(uint16_t(base + cornerVertex[k + 1]));
                attrs.push_back(matBase + md.faceMaterial[f]);
            }
        }
        for (const xfile::MaterialData& m : md.materials) mats.push_back(&m);
    }

    ID3DXMesh* m = nullptr;
    // Made empty: the geometry is handed over whole just below (its vertex
    // count was checked above).
    HRESULT hr = D3DXCreateMeshFVF(0, 0, options, fvf, device, &m);
    if (DxFailed(hr)) return hr;
    m->Assign(std::move(verts), std::move(idx), std::move(attrs));

    if (materials) *materials = d3dxmesh::MaterialBuffer(mats);
    if (numMaterials) *numMaterials = DWORD(mats.size());
    if (adjacency) {
        // Three DWORDs per triangle, one for each edge. The mesh must already hold its geometry
        // from Assign.
        ID3DXBuffer* b = new ID3DXBuffer(size_t(m->GetNumFaces()) * 12);
        m->GenerateAdjacency(0.0f, static_cast<DWORD*>(b->GetBufferPointer()));
        *adjacency = b;
    }
    if (skin) {
        *skin = D3DXSkinData();
        skin->vertexOrigin = origin;
        const xfile::MeshData& md = *parts.front().data;
        // The reverse of origin. The file gives weights per position, so each must reach every
        // vertex split from it: if position 2 became vertices 2 and 4, both receive its weight.
        std::vector<std::vector<DWORD>> byPosition(md.VertexCount());
        for (size_t v = 0; v < origin.size(); ++v) byPosition[origin[v]].push_back(DWORD(v));
        std::vector<DWORD> perVertex(origin.size(), 0);
        for (const xfile::SkinWeightsData& w : md.skinWeights) {
            skin->boneNames.push_back(w.boneName);
            D3DXMATRIX off;
            std::memcpy(&off, w.offset, 64);
            skin->boneOffsets.push_back(off);
            std::vector<DWORD> vs;
            std::vector<float> ws;
            for (size_t k = 0; k < w.vertices.size(); ++k)
                for (DWORD v : byPosition[w.vertices[k]]) {
                    vs.push_back(v);
                    ws.push_back(w.weights[k]);
                    ++perVertex[v];
                }
            skin->boneVertices.push_back(std::move(vs));
            skin->boneWeights.push_back(std::move(ws));
        }
        DWORD most = 0;
        for (DWORD c : perVertex) most = std::max(most, c);
        // The file's own skin header wins when present; otherwise this is the largest number of
        // weight entries counted on one vertex.
        skin->maxVertexInfluences = md.hasSkinHeader ? DWORD(md.maxWeightsPerVertex) : most;
    }
    *mesh = m;
    // Clears the text of any earlier failure.
    D3DXMeshSetLastError("");
    return D3D_OK;
}

// Descends depth first, appending meshes in file order. On false, error is set and parts may be
// partly filled, so the caller must drop them.
bool CollectFrame(const xfile::DataObject& frame, const float parent[16], bool parentPlaced,
                  std::vector<std::unique_ptr<xfile::MeshData>>& store, std::vector<Part>& parts, std::string& error) {
    float world[16];
    std::copy(parent, parent + 16, world);
    bool placed = parentPlaced;
    // A separate pass ahead of the children, so the matrix applies even to meshes written before
    // it in the frame. The first matrix found is the one used.
    for (const xfile::Child& c : frame.children)
        if (!c.isReference && c.object && c.object->Is("FrameTransformMatrix")) {
            float local[16];
            if (!xfile::ReadMatrix(*c.object, local, error)) return false;
            // The frame's own matrix acts first, then the parent's. With a local shift of 5 under
            // a parent scale of 2, x = 1 becomes 6 and then 12.
            Multiply(local, parent, world);
            placed = true;
            break;
        }
    for (const xfile::Child& c : frame.children) {
        // Children given by reference are not followed, so a mesh is placed where it is defined.
        if (c.isReference || !c.object) continue;
        if (c.object->Is("Mesh")) {
            // Held by pointer so that the address kept in Part survives growth of the store
            // vector.
            store.push_back(std::make_unique<xfile::MeshData>());
            if (!xfile::ReadMesh(*c.object, *store.back(), error)) return false;
            Part p{store.back().get(), {}, placed};
            std::copy(world, world + 16, p.world);
            parts.push_back(p);
        } else if (c.object->Is("Frame")) {
            if (!CollectFrame(*c.object, world, placed, store, parts, error)) return false;
        }
    }
    return true;
}

}  // namespace

// Sizes everything first, then fills a single allocation. The texture name pointers lead into the
// same buffer, so they are valid just as long as it is.
ID3DXBuffer* d3dxmesh::MaterialBuffer(const std::vector<const xfile::MaterialData*>& mats) {
    if (mats.empty()) return nullptr;
    size_t bytes = mats.size() * sizeof(D3DXMATERIAL);
    for (const xfile::MaterialData* md : mats)
        if (!md->textureFile.empty()) bytes += md->textureFile.size() + 1;
    ID3DXBuffer* b = new ID3DXBuffer(bytes);
    uint8_t* base = static_cast<uint8_t*>(b->GetBufferPointer());
    D3DXMATERIAL* out = reinterpret_cast<D3DXMATERIAL*>(base);
    char* names = reinterpret_cast<char*>(base + mats.size() * sizeof(D3DXMATERIAL));
    for (size_t i = 0; i < mats.size(); ++i) {
        const xfile::MaterialData& md = *mats[i];
        D3DMATERIAL8& d = out[i].MatD3D;
        d.Diffuse = {md.diffuse[0], md.diffuse[1], md.diffuse[2], md.diffuse[3]};
        // The .x Material has no ambient colour, and its specular and emissive colours have no
        // alpha, hence the fixed values here.
        d.Ambient = {0, 0, 0, 0};
        d.Specular = {md.specular[0], md.specular[1], md.specular[2], 1.0f};
        d.Emissive = {md.emissive[0], md.emissive[1], md.emissive[2], 1.0f};
        d.Power = md.power;
        out[i].pTextureFilename = nullptr;
        if (!md.textureFile.empty()) {
            // The copy includes the terminating NUL, matching the extra byte per name in the size
            // above.
            std::memcpy(names, md.textureFile.c_str(), md.textureFile.size() + 1);
            out[i].pTextureFilename = names;
            names += md.textureFile.size() + 1;
        }
    }
    return b;
}

// Reads the whole file, then takes the direct route for files in the saved layout. A refusal there
// leaves the outputs untouched, so the same bytes can go to the general reader, with the path
// passed along for its messages.
D3DXHRESULT D3DXLoadMeshFromX(const char* file, DWORD options, GfxDevice* device, ID3DXBuffer** adjacency,
                              ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh) {
    if (!file || !mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (numMaterials) *numMaterials = 0;
    std::vector<uint8_t> bytes;
    if (!xfile::ReadWholeFile(file, bytes)) return Fail(D3DERR_NOTFOUND, std::string(file) + ": cannot open");
    if (d3dxmesh::LoadSavedMesh(bytes.data(), bytes.size(), options, device, adjacency, materials, numMaterials,
                                mesh)) {
        D3DXMeshSetLastError("");
        return D3D_OK;
    }
    return D3DXLoadMeshFromXInMemory(bytes.data(), bytes.size(), options, device, adjacency, materials,
                                     numMaterials, mesh, file);
}

// The file argument serves error messages alone; nothing is opened. One unreadable mesh or frame
// fails the whole load, even if earlier ones were read.
D3DXHRESULT D3DXLoadMeshFromXInMemory(const void* data, size_t size, DWORD options, GfxDevice* device,
                                      ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                      ID3DXMesh** mesh, const char* file) {
    if (!data || !mesh) return D3DERR_INVALIDCALL;
    if (!file) file = "(memory)";
    *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (numMaterials) *numMaterials = 0;
    xfile::Document doc;
    std::string error;
    if (!xfile::Parse(static_cast<const uint8_t*>(data), size, doc, error))
        return Fail(D3DXERR_INVALIDDATA, std::string(file) + ": " + error);
    std::vector<std::unique_ptr<xfile::MeshData>> store;
    std::vector<Part> parts;
    float id[16];
    Identity(id);
    // Top-level objects other than Mesh and Frame are passed over. A Mesh outside any frame has no
    // transform.
    for (const xfile::DataObject* o : doc.top) {
        bool ok = true;
        if (o->Is("Mesh")) {
            store.push_back(std::make_unique<xfile::MeshData>());
            ok = xfile::ReadMesh(*o, *store.back(), error);
            Part p{store.back().get(), {}, false};
            Identity(p.world);
            if (ok) parts.push_back(p);
        } else if (o->Is("Frame")) {
            ok = CollectFrame(*o, id, false, store, parts, error);
        }
        if (!ok) return Fail(D3DXERR_INVALIDDATA, std::string(file) + ": " + error);
    }
    HRESULT hr = BuildMesh(parts, options, device, adjacency, materials, numMaterials, mesh, nullptr);
    // BuildMesh does not know the source, so its name is put in front here, as in "a.x: the file
    // holds no mesh".
    if (DxFailed(hr)) D3DXMeshSetLastError(std::string(file) + ": " + D3DXGetLastMeshError());
    return hr;
}

// Builds from one Mesh object without applying any frame transform, so positions stay in the
// mesh's own space. This is the route that can return skin data, and its single part meets
// BuildMesh's condition for that.
D3DXHRESULT D3DXLoadMeshFromXof(const xfile::DataObject& meshObject, DWORD options, GfxDevice* device,
                                ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                ID3DXMesh** mesh, D3DXSkinData* skin) {
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (numMaterials) *numMaterials = 0;
    if (!meshObject.Is("Mesh")) return Fail(D3DERR_INVALIDCALL, "not a Mesh object");
    xfile::MeshData md;
    std::string error;
    if (!xfile::ReadMesh(meshObject, md, error)) return Fail(D3DXERR_INVALIDDATA, error);
    std::vector<Part> parts{Part{&md, {}, false}};
    Identity(parts[0].world);
    return BuildMesh(parts, options, device, adjacency, materials, numMaterials, mesh, skin);
}
