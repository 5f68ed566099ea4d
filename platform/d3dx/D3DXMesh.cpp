// Mesh objects: storage, vertex formats, locks, device buffers and drawing,
// cloning, adjacency, optimisation, clean-up, welding, validation, normals
// and bounds.
#include "platform/d3dx/D3DXMesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>

#include <meshoptimizer.h>

#include "platform/d3dx/D3DXMeshFvf.h"

using namespace pgfx;

namespace d3dxmesh {

// Turns a vertex format code into byte offsets by laying the parts out in one fixed order:
// position and blend weights, normal, point size, two colours, then texture sets. Position, normal
// and one 2-float texture set give normal at 12, texture at 24 and a stride of 32. An early return
// leaves the layout without its valid mark, which callers such as Create test before they use the
// stride.
FvfLayout LayoutOf(uint32_t fvf) {
    FvfLayout l;
    uint32_t off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: l.positionFloats = 3; break;
        case D3DFVF_XYZRHW: l.positionFloats = 4; break;
        case D3DFVF_XYZB1: l.positionFloats = 4; l.weightFloats = 1; break;
        case D3DFVF_XYZB2: l.positionFloats = 5; l.weightFloats = 2; break;
        case D3DFVF_XYZB3: l.positionFloats = 6; l.weightFloats = 3; break;
        case D3DFVF_XYZB4: l.positionFloats = 7; l.weightFloats = 4; break;
        case D3DFVF_XYZB5: l.positionFloats = 8; l.weightFloats = 5; break;
        default: return l;  // a mesh needs positions
    }
    // The weights are counted in positionFloats as well, so they sit straight after x, y, z. For
    // XYZB2 that is 5 floats, so the next part starts at byte 20 and the weights take bytes 12 to
    // 19.
    off = uint32_t(l.positionFloats) * 4;
    if (fvf & D3DFVF_NORMAL) { l.normal = int(off); off += 12; }
    if (fvf & D3DFVF_PSIZE) { l.psize = int(off); off += 4; }
    if (fvf & D3DFVF_DIFFUSE) { l.diffuse = int(off); off += 4; }
    if (fvf & D3DFVF_SPECULAR) { l.specular = int(off); off += 4; }
    uint32_t tc = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (tc > 8) return l;
    l.texCount = int(tc);
    for (uint32_t i = 0; i < tc; ++i) {
        // Each texture set has a two-bit size code from bit 16 upwards, and the codes do not run
        // in order of size: 0 means 2 floats, 1 means 3, 2 means 4 and 3 means 1. A plain format
        // with zero size bits therefore gets the usual 2 floats.
        uint32_t code = (fvf >> (16 + 2 * i)) & 3;
        int dim = code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
        l.tex[i] = int(off);
        l.texDim[i] = dim;
        off += uint32_t(dim) * 4;
    }
    // Bits this library does not know make the code unusable.
    uint32_t known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                     D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4;
    // Size bits count as known just for the sets the format has. A size code left over for a set
    // beyond the texture count makes the whole format invalid.
    for (uint32_t i = 0; i < tc; ++i) known |= 3u << (16 + 2 * i);
    if (fvf & ~known) return l;
    l.stride = off;
    l.valid = true;
    return l;
}

}  // namespace d3dxmesh

using d3dxmesh::FvfLayout;
using d3dxmesh::LayoutOf;

namespace {

// One marker serves several tables: an edge without a neighbour, an empty hash slot, a vertex with
// no new number and a face that was dropped.
constexpr DWORD kNone = D3DX_UNUSED_FACE;

// Relies on the position being the first thing in a vertex, as LayoutOf lays it out. The pointer
// goes straight into the vector, so it must not be kept across a change of the vector's size.
const float* PositionOf(const std::vector<uint8_t>& v, uint32_t stride, size_t i) {
    return reinterpret_cast<const float*>(v.data() + i * stride);
}

void ReadFloat3(const uint8_t* p, float out[3]) { std::memcpy(out, p, 12); }

// Point representatives: the first vertex at the same position (within eps).
std::vector<DWORD> PointReps(const ID3DXMesh& m, float eps) {
    const DWORD n = m.GetNumVertices();
    const uint32_t stride = m.GetNumBytesPerVertex();
    const std::vector<uint8_t>& v = m.VertexData();
    std::vector<DWORD> rep(n);
    // An epsilon of zero or less selects exact matching by hash. Vertices are visited in ascending
    // order and the table keeps the first at each point, so a representative is the lowest vertex
    // number there and is its own representative.
    if (eps <= 0) {
        // Exact positions through an open-addressed table of the first vertex
        // at each point.
        size_t cap = 16;
        while (cap < size_t(n) * 2) cap *= 2;
        std::vector<DWORD> table(cap, kNone);
        for (DWORD i = 0; i < n; ++i) {
            float p[3];
            ReadFloat3(v.data() + size_t(i) * stride, p);
            if (p[0] == 0) p[0] = 0;  // -0 and +0 are one point
            if (p[1] == 0) p[1] = 0;
            if (p[2] == 0) p[2] = 0;
            // The hash works on the raw bits, while the comparison further down works on floats.
            // Equal floats must have equal bits here, which is why zeros were made uniform first.
            // A NaN coordinate equals nothing, so such a vertex stays its own representative.
            uint32_t b[3];
            std::memcpy(b, p, 12);
            uint64_t h = (uint64_t(b[0]) * 73856093u) ^ (uint64_t(b[1]) * 19349663u) ^ (uint64_t(b[2]) * 83492791u);
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 32;
            rep[i] = i;
            // Linear probing: a taken slot with a different position moves on to the next one and
            // wraps at the end of the table. The search ends at a match or at the first empty
            // slot, which vertex i then takes.
            for (size_t slot = size_t(h) & (cap - 1);; slot = (slot + 1) & (cap - 1)) {
                const DWORD j = table[slot];
                if (j == kNone) {
                    table[slot] = i;
                    break;
                }
                float q[3];
                ReadFloat3(v.data() + size_t(j) * stride, q);
                if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
                    rep[i] = j;
                    break;
                }
            }
        }
        return rep;
    }
    std::vector<DWORD> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto px = [&](DWORD i) { return PositionOf(v, stride, i)[0]; };
    // Sorting by x lets the inner loop stop early. Ties go to the lower vertex number, which keeps
    // the order the same from run to run.
    std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return px(a) < px(b) || (px(a) == px(b) && a < b); });
    for (DWORD i = 0; i < n; ++i) rep[i] = i;
    for (size_t a = 0; a < order.size(); ++a) {
        DWORD i = order[a];
        const float* p = PositionOf(v, stride, i);
        for (size_t b = a; b-- > 0;) {
            DWORD j = order[b];
            const float* q = PositionOf(v, stride, j);
            // Going back through the order, x can only get smaller, so once the gap exceeds eps no
            // earlier vertex can be close enough either.
            if (p[0] - q[0] > eps) break;
            if (std::fabs(p[1] - q[1]) <= eps && std::fabs(p[2] - q[2]) <= eps && rep[j] < rep[i]) rep[i] = rep[j];
        }
    }
    return rep;
}

// Faces around each vertex, in compressed rows.
struct VertexFaces {
    // The faces of vertex v are faces[start[v]] up to, but not including, faces[start[v + 1]]. For
    // that, start has one entry more than there are vertices.
    std::vector<DWORD> start, faces;
};

// Counting sort in two passes: count the corners per vertex one place to the right, sum up, then
// fill. For the triangles 0 1 2 and 2 1 3, start becomes 0, 1, 3, 5, 6 and vertex 1 owns entries 1
// and 2, faces 0 and 1. Scanning corners in order leaves each row ascending, which the binary
// search in FanOfCorners needs. A face that repeats a vertex is listed once per corner.
VertexFaces FacesOfVertices(const std::vector<uint16_t>& idx, DWORD numVertices) {
    VertexFaces vf;
    vf.start.assign(size_t(numVertices) + 1, 0);
    for (uint16_t i : idx)
        if (i < numVertices) ++vf.start[size_t(i) + 1];
    for (size_t k = 1; k < vf.start.size(); ++k) vf.start[k] += vf.start[k - 1];
    vf.faces.resize(vf.start.back());
    std::vector<DWORD> fill(vf.start.begin(), vf.start.end() - 1);
    for (size_t c = 0; c < idx.size(); ++c)
        if (idx[c] < numVertices) vf.faces[fill[idx[c]]++] = DWORD(c / 3);
    return vf;
}

bool FaceHas(const std::vector<uint16_t>& idx, DWORD face, DWORD v) {
    return idx[face * 3] == v || idx[face * 3 + 1] == v || idx[face * 3 + 2] == v;
}

// For each vertex, the fan its faces form through the adjacency: returns, per
// corner, the fan number of that corner's vertex (0 = the first fan).
std::vector<DWORD> FanOfCorners(const std::vector<uint16_t>& idx, DWORD numVertices, const DWORD* adj,
                                size_t* bowties) {
    const DWORD nf = DWORD(idx.size() / 3);
    VertexFaces vf = FacesOfVertices(idx, numVertices);
    std::vector<DWORD> fan(idx.size(), 0);
    std::vector<DWORD> parent;
    size_t count = 0;
    for (DWORD v = 0; v < numVertices; ++v) {
        DWORD s = vf.start[v], e = vf.start[v + 1];
        // A vertex with fewer than two faces cannot have a second fan, so its corners keep the 0
        // they were given at the start.
        if (e - s < 2) continue;
        parent.resize(e - s);
        for (DWORD k = 0; k < e - s; ++k) parent[k] = k;
        // Union-find over the faces of this one vertex, numbered from 0 within its row. Halving
        // the path on the way up keeps later lookups short.
        auto find = [&](DWORD x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        for (DWORD k = s; k < e; ++k) {
            DWORD f = vf.faces[k];
            for (int j = 0; j < 3; ++j) {
                DWORD g = adj[f * 3 + DWORD(j)];
                // The loop looks at all three edges of f, including the one opposite v. A
                // neighbour across that edge joins the fan just when it uses v itself. Markers and
                // face numbers out of range are passed over, so adjacency from a caller needs no
                // earlier check here.
                if (g == kNone || g >= nf || !FaceHas(idx, g, v)) continue;
                // g is among the faces of v, which are listed in ascending order.
                auto at = std::lower_bound(vf.faces.begin() + s, vf.faces.begin() + e, g);
                if (at == vf.faces.begin() + e || *at != g) continue;
                DWORD q = DWORD(at - vf.faces.begin());
                DWORD a = find(k - s), b = find(q - s);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
        // Number the fans in order of their first face.
        std::vector<DWORD> label(e - s, kNone);
        DWORD next = 0;
        for (DWORD k = 0; k < e - s; ++k) {
            DWORD r = find(k);
            if (label[r] == kNone) label[r] = next++;
            DWORD f = vf.faces[s + k];
            for (int j = 0; j < 3; ++j)
                if (idx[f * 3 + DWORD(j)] == v) fan[f * 3 + DWORD(j)] = label[r];
        }
        // Counts the surplus fans, not the vertices: a vertex where three separate fans meet adds
        // 2. A result of zero means that no vertex joins faces that are not linked through the
        // adjacency.
        if (next > 1) count += next - 1;
    }
    if (bowties) *bowties = count;
    return fan;
}

// Reorders a run of faces for the vertex cache with meshoptimizer's linear-
// time optimiser, on the run's own vertex numbers. The optimiser hands back
// triangles, each with its corners as given; they are matched to the faces
// they came from so that the face order stays an exact remap.
void OrderForVertexCache(const std::vector<uint16_t>& idx, DWORD numVertices, DWORD* faces, DWORD count,
                         std::vector<DWORD>& stamp, DWORD& stampValue, std::vector<uint32_t>& local) {
    // The faces array is written in one copy at the very end, so each early return leaves the run
    // in its old order. The indices must already be below numVertices, because they address stamp
    // and local directly.
    if (count < 3) return;
    if (stamp.size() < numVertices) {
        stamp.assign(numVertices, 0);
        local.resize(numVertices);
    }
    // Raising the stamp makes the entries of earlier runs stale at once, so the tables need no
    // clearing for each attribute group. When the counter wraps to 0 it would match old or fresh
    // entries, so the table is cleared and counting restarts at 1.
    if (++stampValue == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        stampValue = 1;
    }
    std::vector<unsigned int> in(size_t(count) * 3), out(in.size());
    DWORD used = 0;
    for (DWORD f = 0; f < count; ++f)
        for (DWORD k = 0; k < 3; ++k) {
            const DWORD v = idx[size_t(faces[f]) * 3 + k];
            // The first use of a vertex in this run gives it the next small number. The optimiser
            // then works on 0 to used - 1 and its cost depends on the run, not on the size of the
            // whole mesh.
            if (stamp[v] != stampValue) {
                stamp[v] = stampValue;
                local[v] = used++;
            }
            in[f * 3 + k] = local[v];
        }
    // Faces already in a good order (as a mesh optimised before has them)
    // stay where they are: every vertex is fetched at least once, so an order
    // that fetches each about once and a half per use has little to gain.
    const float before = meshopt_analyzeVertexCache(in.data(), in.size(), used, 16, 0, 0).acmr;
    // The ratio is vertices transformed per triangle with a 16-entry cache, so the test compares
    // total transforms with 1.5 times the vertices used. With 100 vertices and 180 faces the limit
    // is about 0.83; a run that needs 120 transforms has about 0.67 and is left alone.
    if (before <= 1.5f * float(used) / float(count)) return;
    meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), used);
    const float after = meshopt_analyzeVertexCache(out.data(), out.size(), used, 16, 0, 0).acmr;
    // A gain of about one per cent or less is not worth a new face order, so the run stays as it
    // is.
    if (before <= after * 1.01f) return;
    // Each output triangle is matched to a face of the run that starts with
    // its first corner and has its other two, taken once each.
    std::vector<DWORD> start(size_t(used) + 1, 0), list(count);
    // Faces are bucketed by their first corner with the same count, sum and fill steps as in
    // FacesOfVertices, so each output triangle is compared with a few candidates and not with the
    // whole run.
    for (DWORD f = 0; f < count; ++f) ++start[in[f * 3] + 1];
    for (DWORD v = 0; v < used; ++v) start[v + 1] += start[v];
    std::vector<DWORD> fill(start.begin(), start.end() - 1);
    for (DWORD f = 0; f < count; ++f) list[fill[in[f * 3]]++] = f;
    std::vector<DWORD> order(count);
    for (DWORD t = 0; t < count; ++t) {
        const unsigned int* tri = &out[t * 3];
        DWORD found = kNone;
        for (DWORD k = start[tri[0]]; k < start[tri[0] + 1]; ++k) {
            const DWORD f = list[k];
            // Setting a matched entry to kNone uses it up. Two identical faces thus match two
            // output triangles one to one, and order stays a true permutation of the run.
            if (f != kNone && in[f * 3 + 1] == tri[1] && in[f * 3 + 2] == tri[2]) {
                found = f;
                list[k] = kNone;
                break;
            }
        }
        if (found == kNone) return;  // not a reordering: keep the faces as they are
        order[t] = faces[found];
    }
    std::copy(order.begin(), order.end(), faces);
}

// The text is kept per thread, so a failure on one thread does not replace the message another is
// about to read. The pointer from D3DXGetLastMeshError holds until the same thread sets a new
// text. Successful calls in the mesh code do not clear it.
thread_local std::string t_lastError;

}  // namespace

void D3DXMeshSetLastError(const std::string& text) { t_lastError = text; }
const char* D3DXGetLastMeshError() { return t_lastError.c_str(); }

// ------------------------------------------------------------------ buffer

ULONG ID3DXBuffer::Release() {
    // The count is copied to a local because the object may be gone by the time the value is
    // returned.
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

D3DXHRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = new ID3DXBuffer(size);
    return D3D_OK;
}

// ------------------------------------------------------------------ mesh basics

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    FvfLayout l = LayoutOf(fvf);
    // Zero stands for a format LayoutOf does not accept; the bounding functions below use it to
    // refuse such input.
    return l.valid ? l.stride : 0;
}

ULONG ID3DXMesh::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

ID3DXMesh::~ID3DXMesh() {
    // The buffers go first, while the mesh still holds its reference to the device that created
    // them.
    ReleaseDeviceBuffers();
    if (m_device) m_device->Release();
}

void ID3DXMesh::ReleaseDeviceBuffers() {
    if (m_vb) m_vb->Release();
    if (m_ib) m_ib->Release();
    m_vb = nullptr;
    m_ib = nullptr;
    // With the buffers gone, the data must be uploaded again, so the mark is set here for the next
    // UpdateDeviceBuffers. The null pointers make a second call release nothing.
    m_deviceStale = true;
}

D3DXHRESULT ID3DXMesh::Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, GfxDevice* device,
                              ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (options & D3DXMESH_32BIT) {
        D3DXMeshSetLastError("32-bit index meshes are not supported");
        return D3DERR_INVALIDCALL;
    }
    // Indices are stored in 16 bits. With at most 65535 vertices the highest index is 65534, so
    // the value 65535 is not used for a vertex.
    if (numVertices > 65535) {
        D3DXMeshSetLastError("mesh has more than 65535 vertices");
        return D3DERR_INVALIDCALL;
    }
    // Keeps corner numbers such as f * 3 + k within 32 bits: three times 0x3FFFFFFF is 0xBFFFFFFD.
    if (numFaces > 0x3FFFFFFF) return D3DERR_INVALIDCALL;
    FvfLayout l = LayoutOf(fvf);
    if (!l.valid) {
        D3DXMeshSetLastError("unsupported vertex format");
        return D3DERR_INVALIDCALL;
    }
    ID3DXMesh* m = new ID3DXMesh();
    m->m_options = options;
    m->m_fvf = fvf;
    m->m_stride = l.stride;
    m->m_numVertices = numVertices;
    // Vertices, indices and attributes start as zeros. CloneMeshFVF depends on this for the parts
    // of the new format that the source does not have.
    m->m_vertices.assign(size_t(numVertices) * l.stride, 0);
    m->m_indices.assign(size_t(numFaces) * 3, 0);
    m->m_attributes.assign(numFaces, 0);
    m->m_device = device;
    // The mesh holds its own reference, given back in the destructor. A null device is accepted;
    // such a mesh can be edited and optimised, but UpdateDeviceBuffers and with it DrawSubset
    // fail.
    if (device) device->AddRef();
    *out = m;
    return D3D_OK;
}

D3DXHRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, GfxDevice* device,
                              ID3DXMesh** out) {
    return ID3DXMesh::Create(numFaces, numVertices, options, fvf, device, out);
}

// Takes over complete arrays and works out the vertex count from the stride; the format stays the
// same. Nothing is checked, so indices must be in range and attributes must have one entry per
// face. What was derived from the old data is reset, so a caller with a new attribute table must
// set it after this call, as OptimizeInplace does.
void ID3DXMesh::Assign(std::vector<uint8_t> vertices, std::vector<uint16_t> indices, std::vector<DWORD> attributes) {
    m_vertices = std::move(vertices);
    m_numVertices = m_stride ? DWORD(m_vertices.size() / m_stride) : 0;
    m_indices = std::move(indices);
    m_attributes = std::move(attributes);
    m_attrTable.clear();
    m_deviceStale = true;
    m_cacheOrdered = false;
}

D3DXHRESULT ID3DXMesh::GetDevice(GfxDevice** device) {
    // The caller receives a reference of its own and must release it. Without a device the pointer
    // is set to null and the result is an error, so D3DXCleanMesh can ignore the result and look
    // at the pointer.
    if (!device) return D3DERR_INVALIDCALL;
    *device = m_device;
    if (m_device) m_device->AddRef();
    return m_device ? D3D_OK : D3DERR_INVALIDCALL;
}

// Hands out the mesh's own system memory, not a device buffer, so unlocking has nothing to do. The
// stale mark is set at lock time, so writing has to be finished before the next draw or buffer
// request uploads the data. The pointer is void once Assign replaces the array.
D3DXHRESULT ID3DXMesh::LockVertexBuffer(DWORD flags, BYTE** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_vertices.empty() ? nullptr : m_vertices.data();
    if (!(flags & D3DLOCK_READONLY)) m_deviceStale = true;
    return D3D_OK;
}
D3DXHRESULT ID3DXMesh::UnlockVertexBuffer() { return D3D_OK; }

D3DXHRESULT ID3DXMesh::LockIndexBuffer(DWORD flags, BYTE** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_indices.empty() ? nullptr : reinterpret_cast<BYTE*>(m_indices.data());
    if (!(flags & D3DLOCK_READONLY)) {
        m_deviceStale = true;
        // New indices may undo the cache order, so the next optimisation must not skip that step.
        // A vertex lock leaves the mark alone because the order depends on indices and attributes,
        // not on vertex contents.
        m_cacheOrdered = false;
    }
    return D3D_OK;
}
D3DXHRESULT ID3DXMesh::UnlockIndexBuffer() { return D3D_OK; }

D3DXHRESULT ID3DXMesh::LockAttributeBuffer(DWORD flags, DWORD** data) {
    if (!data) return D3DERR_INVALIDCALL;
    // Attributes are not part of the device buffers, so nothing needs uploading. They do decide
    // the runs in which faces were ordered for the cache, so that mark is dropped.
    if (!(flags & D3DLOCK_READONLY)) m_cacheOrdered = false;
    *data = m_attributes.empty() ? nullptr : m_attributes.data();
    return D3D_OK;
}
D3DXHRESULT ID3DXMesh::UnlockAttributeBuffer() { return D3D_OK; }

D3DXHRESULT ID3DXMesh::UpdateDeviceBuffers() {
    if (!m_device) return D3DERR_INVALIDCALL;
    if (!m_deviceStale && m_vb && m_ib) return D3D_OK;
    // The managed pool is the default as well as the explicit choice. System memory is used when
    // it is asked for and managed is not.
    D3DPOOL pool = (m_options & D3DXMESH_VB_MANAGED) ? D3DPOOL_MANAGED
                   : (m_options & D3DXMESH_VB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
                                                         : D3DPOOL_MANAGED;
    // An empty mesh still gets buffers of non-zero size: room for one vertex, and 6 bytes for one
    // triangle of 16-bit indices.
    UINT vbytes = UINT(std::max<size_t>(m_vertices.size(), m_stride));
    UINT ibytes = UINT(std::max<size_t>(m_indices.size() * 2, 6));
    if (!m_vb || !m_ib) {
        ReleaseDeviceBuffers();
        HRESULT hr = m_device->CreateVertexBuffer(vbytes, 0, m_fvf, pool, &m_vb);
        if (DxFailed(hr)) return hr;
        hr = m_device->CreateIndexBuffer(ibytes, 0, D3DFMT_INDEX16, pool, &m_ib);
        if (DxFailed(hr)) {
            ReleaseDeviceBuffers();
            return hr;
        }
    } else {
        D3DVERTEXBUFFER_DESC vd{};
        D3DINDEXBUFFER_DESC id{};
        // Existing buffers are reused while they are large enough. Otherwise both are released and
        // the function calls itself; the pointers are null by then, so the second pass takes the
        // creating branch and does not recurse again.
        if (DxFailed(m_vb->GetDesc(&vd)) || DxFailed(m_ib->GetDesc(&id)) || vd.Size < vbytes || id.Size < ibytes) {
            ReleaseDeviceBuffers();
            return UpdateDeviceBuffers();
        }
    }
    BYTE* p = nullptr;
    if (!m_vertices.empty()) {
        if (DxFailed(m_vb->Lock(0, 0, &p, 0)) || !p) return E_FAIL;
        std::memcpy(p, m_vertices.data(), m_vertices.size());
        m_vb->Unlock();
    }
    if (!m_indices.empty()) {
        if (DxFailed(m_ib->Lock(0, 0, &p, 0)) || !p) return E_FAIL;
        std::memcpy(p, m_indices.data(), m_indices.size() * 2);
        m_ib->Unlock();
    }
    // Cleared after both copies have succeeded. If a lock fails before this, the mark is still set
    // and the next call tries the upload again.
    m_deviceStale = false;
    return D3D_OK;
}

D3DXHRESULT ID3DXMesh::GetVertexBuffer(GfxVertexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = UpdateDeviceBuffers();
    if (DxFailed(hr)) return hr;
    // The added reference belongs to the caller. The mesh may later replace its buffer with a
    // larger one, and the caller's pointer then still refers to the old buffer with the old data.
    m_vb->AddRef();
    *out = m_vb;
    return D3D_OK;
}

D3DXHRESULT ID3DXMesh::GetIndexBuffer(GfxIndexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = UpdateDeviceBuffers();
    if (DxFailed(hr)) return hr;
    m_ib->AddRef();
    *out = m_ib;
    return D3D_OK;
}

D3DXHRESULT ID3DXMesh::DrawSubset(DWORD attribId) {
    HRESULT hr = UpdateDeviceBuffers();
    if (DxFailed(hr)) return hr;
    m_device->SetVertexShader(m_fvf);
    m_device->SetStreamSource(0, m_vb, m_stride);
    m_device->SetIndices(m_ib, 0);
    // With a table, a subset is one range of faces, so a single call draws it and passes the
    // narrow vertex range to the device. An attribute that is not in the table draws nothing and
    // still succeeds.
    if (!m_attrTable.empty()) {
        for (const D3DXATTRIBUTERANGE& r : m_attrTable)
            if (r.AttribId == attribId) {
                if (r.FaceCount == 0) return D3D_OK;
                return m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.VertexStart, r.VertexCount,
                                                      r.FaceStart * 3, r.FaceCount);
            }
        return D3D_OK;
    }
    // No table: draw each run of faces with this attribute.
    const DWORD nf = GetNumFaces();
    // With attributes 0, 1, 1, 0 and attribId 0 this makes two calls, for face 0 from index 0 and
    // for face 3 from index 9. Each call names the full vertex range, since nothing is known here
    // about which vertices a run uses.
    for (DWORD f = 0; f < nf;) {
        if (m_attributes[f] != attribId) {
            ++f;
            continue;
        }
        DWORD s = f;
        while (f < nf && m_attributes[f] == attribId) ++f;
        hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, m_numVertices, s * 3, f - s);
        if (DxFailed(hr)) return hr;
    }
    return D3D_OK;
}

D3DXHRESULT ID3DXMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) const {
    if (!size) return D3DERR_INVALIDCALL;
    // Meant to be called twice: a null table returns the number of ranges, then the caller passes
    // an array with its capacity in size. At most that many ranges are copied, and size is set to
    // the number written.
    if (!table) {
        *size = DWORD(m_attrTable.size());
        return D3D_OK;
    }
    DWORD n = std::min<DWORD>(*size, DWORD(m_attrTable.size()));
    std::copy(m_attrTable.begin(), m_attrTable.begin() + n, table);
    *size = n;
    return D3D_OK;
}

// ------------------------------------------------------------------ clone

D3DXHRESULT ID3DXMesh::CloneMeshFVF(DWORD options, DWORD fvf, GfxDevice* device, ID3DXMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    ID3DXMesh* c = nullptr;
    HRESULT hr = Create(GetNumFaces(), m_numVertices, options, fvf, device, &c);
    if (DxFailed(hr)) return hr;
    // Parts are copied by meaning, from the offset in the old layout to the offset in the new one.
    // What the new format lacks is dropped, and what the old format lacks keeps the zeros from
    // Create.
    FvfLayout from = LayoutOf(m_fvf), to = LayoutOf(fvf);
    for (DWORD i = 0; i < m_numVertices; ++i) {
        const uint8_t* s = m_vertices.data() + size_t(i) * m_stride;
        uint8_t* d = c->m_vertices.data() + size_t(i) * c->m_stride;
        std::memcpy(d, s, 12);  // x, y, z
        int w = std::min(from.weightFloats, to.weightFloats);
        if (w > 0) std::memcpy(d + 12, s + 12, size_t(w) * 4);
        // XYZRHW and XYZB1 both have 4 position floats, and the fourth is w in one and a blend
        // weight in the other. Testing for zero weights keeps the two from being mixed up.
        if (from.positionFloats == 4 && to.positionFloats == 4 && from.weightFloats == 0 && to.weightFloats == 0)
            std::memcpy(d + 12, s + 12, 4);  // rhw
        auto copy = [&](int a, int b, size_t n) {
            if (a >= 0 && b >= 0) std::memcpy(d + b, s + a, n);
        };
        copy(from.normal, to.normal, 12);
        copy(from.psize, to.psize, 4);
        copy(from.diffuse, to.diffuse, 4);
        copy(from.specular, to.specular, 4);
        // Sets are matched by number and the shorter size is copied. A 2-float set copied into a
        // 3-float set leaves the third float at zero.
        for (int t = 0; t < to.texCount && t < from.texCount; ++t)
            copy(from.tex[t], to.tex[t], size_t(std::min(from.texDim[t], to.texDim[t])) * 4);
    }
    // Faces and vertices keep their numbers in the copy, so the attribute table and the
    // cache-order mark stay true for it.
    c->m_indices = m_indices;
    c->m_attributes = m_attributes;
    c->m_attrTable = m_attrTable;
    c->m_cacheOrdered = m_cacheOrdered;
    *out = c;
    return D3D_OK;
}

// ------------------------------------------------------------------ adjacency

D3DXHRESULT ID3DXMesh::GenerateAdjacency(float epsilon, DWORD* adjacency) const {
    // The caller's array must hold three entries per face. Entry f * 3 + k is the face across the
    // edge from corner k to the next corner of f, or the marker for an open edge.
    if (!adjacency) return D3DERR_INVALIDCALL;
    const DWORD nf = GetNumFaces();
    std::vector<DWORD> rep = PointReps(*this, epsilon);
    std::fill(adjacency, adjacency + size_t(nf) * 3, kNone);
    // Directed edges by their start point: an edge pairs with the earliest
    // edge before it, of another face, that runs back along it.
    const size_t corners = size_t(nf) * 3;
    std::vector<DWORD> start(size_t(m_numVertices) + 1, 0), list(corners);
    std::vector<DWORD> from(corners, kNone), to(corners, kNone);
    for (size_t c = 0; c < corners; ++c) {
        // The second index is the next corner within the same face: corner 5 leads to 3 + 0 = 3.
        // An edge whose ends lie at one point, or that uses an index out of range, takes no part
        // and stays open.
        const DWORD a = m_indices[c], b = m_indices[c - c % 3 + (c + 1) % 3];
        if (a >= m_numVertices || b >= m_numVertices || rep[a] == rep[b]) continue;
        from[c] = rep[a];
        to[c] = rep[b];
        ++start[from[c] + 1];
    }
    for (DWORD v = 0; v < m_numVertices; ++v) start[v + 1] += start[v];
    {
        std::vector<DWORD> fill(start.begin(), start.end() - 1);
        for (size_t c = 0; c < corners; ++c)
            if (from[c] != kNone) list[fill[from[c]]++] = DWORD(c);
    }
    for (size_t c = 0; c < corners; ++c) {
        if (from[c] == kNone || adjacency[c] != kNone) continue;
        const DWORD f = DWORD(c / 3);
        for (DWORD k = start[to[c]]; k < start[to[c] + 1]; ++k) {
            const DWORD e = list[k];
            if (e >= c) break;  // listed in corner order: only earlier edges are open
            // A partner must run the opposite way, belong to another face and still be open. For
            // the triangles 0 1 2 and 2 1 3, corner 3 runs from 2 to 1 and finds corner 1, which
            // runs from 1 to 2, so faces 0 and 1 become neighbours. Faces wound the same way along
            // an edge do not pair, and a third face on a paired edge finds no partner there.
            if (to[e] != from[c] || e / 3 == f || adjacency[e] != kNone) continue;
            // Both sides are written together, so the result is mutual, as D3DXValidMesh requires.
            adjacency[c] = e / 3;
            adjacency[e] = f;
            break;
        }
    }
    return D3D_OK;
}

// ------------------------------------------------------------------ optimisation

D3DXHRESULT ID3DXMesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                       ID3DXBuffer** vertexRemap) {
    const DWORD nf = GetNumFaces();
    const DWORD nv = m_numVertices;
    // The index check and the two vertex limits further down come before the first change to the
    // mesh, so these failures leave it as it was. The later loops and OrderForVertexCache use the
    // indices without checking them again.
    for (uint16_t i : m_indices)
        if (i >= nv) return D3DXERR_INVALIDMESH;
    // Working on a copy allows the caller to pass the same array as adjacencyIn and adjacencyOut.
    std::vector<DWORD> adj(size_t(nf) * 3);
    if (adjacencyIn) std::copy(adjacencyIn, adjacencyIn + adj.size(), adj.begin());
    else GenerateAdjacency(0.0f, adj.data());

    // Cache and strip reordering bring the attribute sort with them. A mesh that already has a
    // table is sorted too, so that even a plain compact leaves it with a table that fits its new
    // vertices.
    const bool sort = (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) ||
                      !m_attrTable.empty();
    const bool compact = (flags & D3DXMESHOPT_COMPACT) != 0;

    // New face order.
    std::vector<DWORD> order(nf);
    std::iota(order.begin(), order.end(), 0);
    const bool sorted = std::is_sorted(m_attributes.begin(), m_attributes.end());
    if (sort && !sorted)
        std::stable_sort(order.begin(), order.end(),
                         [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });
    const bool ordered = m_cacheOrdered && sorted;
    if ((flags & D3DXMESHOPT_VERTEXCACHE) && !ordered) {
        std::vector<DWORD> stamp;
        std::vector<uint32_t> local;
        DWORD stampValue = 0;
        for (DWORD p = 0; p < nf;) {
            DWORD q = p;
            while (q < nf && m_attributes[order[q]] == m_attributes[order[p]]) ++q;
            // Each attribute group is reordered on its own, so faces do not cross a group boundary
            // and the ranges built below stay contiguous. The stamp tables are shared between the
            // calls to save clearing them.
            OrderForVertexCache(m_indices, nv, order.data() + p, q - p, stamp, stampValue, local);
            p = q;
        }
    }

    // New vertex order: with sorting, each attribute group takes its vertices
    // in order of first use, duplicating those another group already took.
    std::vector<DWORD> newToOld;
    newToOld.reserve(nv);
    std::vector<uint16_t> newIdx(m_indices.size());
    std::vector<D3DXATTRIBUTERANGE> table;
    if (sort) {
        std::vector<DWORD> slot(nv, kNone);
        std::vector<DWORD> slotGroup(nv, kNone);
        DWORD group = 0;
        for (DWORD p = 0; p < nf;) {
            DWORD attr = m_attributes[order[p]];
            D3DXATTRIBUTERANGE r{attr, p, 0, DWORD(newToOld.size()), 0};
            for (; p < nf && m_attributes[order[p]] == attr; ++p) {
                DWORD f = order[p];
                for (DWORD k = 0; k < 3; ++k) {
                    DWORD v = m_indices[f * 3 + k];
                    // slot holds the newest number of a vertex and slotGroup tells which group
                    // gave it. If groups 0 and 1 both use vertex 5, the second finds group 0
                    // recorded and appends 5 to newToOld again, so each group gets one unbroken
                    // vertex range of its own.
                    if (slotGroup[v] != group) {
                        slotGroup[v] = group;
                        slot[v] = DWORD(newToOld.size());
                        newToOld.push_back(v);
                    }
                    newIdx[p * 3 + k] = uint16_t(slot[v]);
                }
            }
            r.FaceCount = p - r.FaceStart;
            r.VertexCount = DWORD(newToOld.size()) - r.VertexStart;
            table.push_back(r);
            ++group;
        }
        // The duplicates can push the count past what 16-bit indices hold. Numbers that were cut
        // to 16 bits above do no harm, since newIdx is thrown away on this return.
        if (newToOld.size() > 65535) return D3DXERR_CANNOTATTRSORT;
        if (!compact) {
            std::vector<bool> used(nv, false);
            // Without compact, vertices that no face uses are kept. They go behind the last group,
            // so they lie outside the ranges in the table.
            for (uint16_t i : m_indices) used[i] = true;
            for (DWORD v = 0; v < nv; ++v)
                if (!used[v]) newToOld.push_back(v);
            if (newToOld.size() > 65535) return D3DXERR_CANNOTATTRSORT;
        }
    } else {
        std::vector<DWORD> slot(nv, kNone);
        // Without a sort, vertices keep their order: compact closes the gaps left by unused ones,
        // and otherwise each keeps its number.
        if (compact) {
            std::vector<bool> used(nv, false);
            for (uint16_t i : m_indices) used[i] = true;
            for (DWORD v = 0; v < nv; ++v)
                if (used[v]) {
                    slot[v] = DWORD(newToOld.size());
                    newToOld.push_back(v);
                }
        } else {
            for (DWORD v = 0; v < nv; ++v) {
                slot[v] = v;
                newToOld.push_back(v);
            }
        }
        for (size_t c = 0; c < m_indices.size(); ++c) newIdx[c] = uint16_t(slot[m_indices[c]]);
    }

    // An order that changes nothing (a mesh optimised before, as a cache
    // file holds it) leaves the data where it is.
    bool same = newToOld.size() == nv && newIdx == m_indices;
    for (DWORD p = 0; same && p < nf; ++p) same = order[p] == p;
    for (DWORD i = 0; same && i < nv; ++i) same = newToOld[i] == i;
    // Leaving here keeps the device buffers current, so the next draw needs no upload. The outputs
    // are still filled in; both remaps are then simply 0, 1, 2 and so on.
    if (same) {
        if (adjacencyOut && adjacencyOut != adj.data()) std::copy(adj.begin(), adj.end(), adjacencyOut);
        if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
        if (vertexRemap) {
            *vertexRemap = new ID3DXBuffer(newToOld.size() * sizeof(DWORD));
            if (!newToOld.empty()) std::memcpy((*vertexRemap)->GetBufferPointer(), newToOld.data(), newToOld.size() * 4);
        }
        m_attrTable = std::move(table);
        if (flags & D3DXMESHOPT_VERTEXCACHE) m_cacheOrdered = true;
        return D3D_OK;
    }

    // Apply.
    std::vector<uint8_t> verts(newToOld.size() * m_stride);
    for (size_t i = 0; i < newToOld.size(); ++i)
        std::memcpy(verts.data() + i * m_stride, m_vertices.data() + size_t(newToOld[i]) * m_stride, m_stride);
    std::vector<DWORD> attrs(nf);
    std::vector<DWORD> oldToNewFace(nf);
    for (DWORD p = 0; p < nf; ++p) {
        attrs[p] = m_attributes[order[p]];
        // order leads from new to old, but adjacency stores old face numbers and needs the
        // reverse. With order 2, 0, 1 the reverse is 1, 2, 0, so a neighbour that was face 2 is
        // now face 0.
        oldToNewFace[order[p]] = p;
    }
    if (adjacencyOut) {
        for (DWORD p = 0; p < nf; ++p)
            for (DWORD k = 0; k < 3; ++k) {
                DWORD g = adj[order[p] * 3 + k];
                adjacencyOut[p * 3 + k] = (g == kNone || g >= nf) ? kNone : oldToNewFace[g];
            }
    }
    // Both remaps are indexed by the new number and give the old one. An old vertex can appear
    // more than once in the vertex remap when groups share it.
    if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
    if (vertexRemap) {
        *vertexRemap = new ID3DXBuffer(newToOld.size() * sizeof(DWORD));
        if (!newToOld.empty()) std::memcpy((*vertexRemap)->GetBufferPointer(), newToOld.data(), newToOld.size() * 4);
    }
    Assign(std::move(verts), std::move(newIdx), std::move(attrs));
    // This must follow Assign, which clears the table and the cache mark.
    m_attrTable = std::move(table);
    m_cacheOrdered = (flags & D3DXMESHOPT_VERTEXCACHE) != 0 || ordered;
    return D3D_OK;
}

// ------------------------------------------------------------------ clean, weld, validate

D3DXHRESULT D3DXCleanMesh(ID3DXMesh* in, const DWORD* adjacencyIn, ID3DXMesh** out, DWORD* adjacencyOut,
                          ID3DXBuffer** errors) {
    // The input mesh is left unchanged and the result is a new one. The errors output is set to
    // null and stays so, whatever the result.
    if (errors) *errors = nullptr;
    if (!in || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const DWORD nf = in->GetNumFaces();
    const DWORD nv = in->GetNumVertices();
    const std::vector<uint16_t>& idx = in->IndexData();
    for (uint16_t i : idx)
        if (i >= nv) return D3DXERR_INVALIDMESH;
    std::vector<DWORD> adj(size_t(nf) * 3);
    if (adjacencyIn) std::copy(adjacencyIn, adjacencyIn + adj.size(), adj.begin());
    else in->GenerateAdjacency(0.0f, adj.data());

    // Faces that repeat a vertex draw nothing: drop them.
    std::vector<DWORD> keep;
    // Dropped faces keep the marker here, so when the adjacency is renumbered below, an edge that
    // led to one of them becomes open.
    std::vector<DWORD> newFace(nf, kNone);
    for (DWORD f = 0; f < nf; ++f) {
        uint16_t a = idx[f * 3], b = idx[f * 3 + 1], c = idx[f * 3 + 2];
        if (a == b || b == c || a == c) continue;
        newFace[f] = DWORD(keep.size());
        keep.push_back(f);
    }
    std::vector<uint16_t> nidx(keep.size() * 3);
    std::vector<DWORD> nattr(keep.size());
    std::vector<DWORD> nadj(keep.size() * 3);
    for (size_t p = 0; p < keep.size(); ++p) {
        DWORD f = keep[p];
        nattr[p] = in->AttributeData()[f];
        for (DWORD k = 0; k < 3; ++k) {
            nidx[p * 3 + k] = idx[f * 3 + k];
            DWORD g = adj[f * 3 + k];
            nadj[p * 3 + k] = (g == kNone || g >= nf) ? kNone : newFace[g];
        }
    }
    // Split bowties: every fan after the first gets its own copy of the vertex.
    std::vector<DWORD> fan = FanOfCorners(nidx, nv, nadj.data(), nullptr);
    const uint32_t stride = in->GetNumBytesPerVertex();
    std::vector<uint8_t> verts = in->VertexData();
    std::unordered_map<uint64_t, DWORD> copies;
    for (size_t c = 0; c < nidx.size(); ++c) {
        if (fan[c] == 0) continue;
        // Vertex and fan together form the key, so corners of one fan share a single copy. Vertex
        // 7 in fan 1 gives 0x700000001. Fan 0 keeps the original vertex and needs no entry.
        uint64_t key = uint64_t(nidx[c]) << 32 | fan[c];
        auto it = copies.find(key);
        DWORD nvtx;
        if (it != copies.end()) nvtx = it->second;
        else {
            nvtx = DWORD(verts.size() / stride);
            if (nvtx >= 65535) return D3DXERR_INVALIDMESH;
            verts.insert(verts.end(), verts.begin() + std::ptrdiff_t(size_t(nidx[c]) * stride),
                         verts.begin() + std::ptrdiff_t(size_t(nidx[c]) * stride + stride));
            copies.emplace(key, nvtx);
        }
        nidx[c] = uint16_t(nvtx);
    }
    ID3DXMesh* m = nullptr;
    GfxDevice* dev = nullptr;
    in->GetDevice(&dev);
    // Made empty: the geometry is handed over whole just below.
    HRESULT hr = D3DXCreateMeshFVF(0, 0, in->GetOptions(), in->GetFVF(), dev, &m);
    // GetDevice gave this function a reference and the new mesh has taken its own, so this one is
    // returned whether or not the creation succeeded.
    if (dev) dev->Release();
    if (DxFailed(hr)) return hr;
    m->Assign(std::move(verts), std::move(nidx), std::move(nattr));
    if (adjacencyOut) std::copy(nadj.begin(), nadj.end(), adjacencyOut);
    *out = m;
    return D3D_OK;
}

D3DXHRESULT D3DXWeldVertices(ID3DXMesh* mesh, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                             DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
    if (!mesh) return D3DERR_INVALIDCALL;
    D3DXWELDEPSILONS eps;
    if (epsilons) eps = *epsilons;
    const DWORD nv = mesh->GetNumVertices();
    const DWORD nf = mesh->GetNumFaces();
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    const std::vector<uint8_t>& v = mesh->VertexData();
    const std::vector<uint16_t>& idx = mesh->IndexData();
    for (uint16_t i : idx)
        if (i >= nv) return D3DXERR_INVALIDMESH;
    FvfLayout l = LayoutOf(mesh->GetFVF());

    // Two vertices are close when each part their format has is within its own tolerance. The
    // comparison is written as not less-or-equal so that a NaN counts as different and is not
    // merged.
    auto close = [&](DWORD a, DWORD b) {
        const uint8_t* p = v.data() + size_t(a) * stride;
        const uint8_t* q = v.data() + size_t(b) * stride;
        auto floats = [&](int off, int n, float e) {
            for (int k = 0; k < n; ++k) {
                float x, y;
                std::memcpy(&x, p + off + 4 * k, 4);
                std::memcpy(&y, q + off + 4 * k, 4);
                if (!(std::fabs(x - y) <= e)) return false;
            }
            return true;
        };
        // Colour tolerances are fractions of the full range, applied to each channel. A tolerance
        // of 0.01 becomes 2.55, so channels that differ by 2 match and those that differ by 3 do
        // not. A negative offset means the format has no such colour, which cannot keep two
        // vertices apart.
        auto bytes = [&](int off, float e) {
            if (off < 0) return true;
            for (int k = 0; k < 4; ++k)
                if (std::fabs(float(p[off + k]) - float(q[off + k])) > e * 255.0f) return false;
            return true;
        };
        if (!floats(0, 3, eps.Position)) return false;
        if (l.weightFloats && !floats(12, l.weightFloats, eps.BlendWeights)) return false;
        if (l.normal >= 0 && !floats(l.normal, 3, eps.Normal)) return false;
        if (l.psize >= 0 && !floats(l.psize, 1, eps.PSize)) return false;
        if (!bytes(l.diffuse, eps.Diffuse) || !bytes(l.specular, eps.Specular)) return false;
        for (int t = 0; t < l.texCount; ++t)
            if (!floats(l.tex[t], l.texDim[t], eps.Texcoord[t])) return false;
        return true;
    };

    // Vertices are only merged across the edges that join their faces: the
    // caller's adjacency, or without one the faces that share an edge in
    // position. Vertices that merely lie at one point, such as the copies a
    // clean-up made of a bowtie's centre, stay apart.
    std::vector<DWORD> own;
    const DWORD* adj = adjacencyIn;
    if (!adj) {
        own.resize(size_t(nf) * 3);
        mesh->GenerateAdjacency(eps.Position, own.data());
        adj = own.data();
    }

    // Groups of merged vertices, each with the faces its members use. Two
    // groups are never joined when a face uses both (it would lose a corner).
    std::vector<DWORD> root(nv);
    std::iota(root.begin(), root.end(), 0);
    std::vector<std::vector<DWORD>> groupFaces(nv);
    for (DWORD f = 0; f < nf; ++f)
        for (DWORD k = 0; k < 3; ++k) groupFaces[idx[f * 3 + k]].push_back(f);
    auto find = [&](DWORD x) {
        while (root[x] != x) x = root[x] = root[root[x]];
        return x;
    };
    auto join = [&](DWORD a, DWORD b) {
        a = find(a);
        b = find(b);
        // The tests run on the groups' root vertices, not on the corners that led here. A chain of
        // small steps therefore cannot carry a group away from the vertex that will represent it.
        if (a == b || !close(a, b)) return;
        // Walking the shorter face list is enough to find a face that uses both groups, because
        // such a face is in both lists.
        DWORD small = groupFaces[a].size() < groupFaces[b].size() ? a : b;
        DWORD large = small == a ? b : a;
        for (DWORD f : groupFaces[small])
            for (DWORD k = 0; k < 3; ++k)
                if (find(idx[f * 3 + k]) == large) return;
        // The lowest vertex number names the group: the first copy survives.
        DWORD keep = std::min(a, b), gone = std::max(a, b);
        root[gone] = keep;
        std::vector<DWORD>& into = groupFaces[large];
        into.insert(into.end(), groupFaces[small].begin(), groupFaces[small].end());
        // The joined list was built in the larger group's slot. If the surviving number is the
        // smaller group, the lists are swapped so that the full one is found under the root, and
        // the other is then freed.
        if (large != keep) groupFaces[keep].swap(into);
        std::vector<DWORD>().swap(groupFaces[gone]);
    };
    auto position = [&](DWORD i) { return PositionOf(v, stride, i); };
    auto samePoint = [&](DWORD a, DWORD b) {
        const float* p = position(a);
        const float* q = position(b);
        return std::fabs(p[0] - q[0]) <= eps.Position && std::fabs(p[1] - q[1]) <= eps.Position &&
               std::fabs(p[2] - q[2]) <= eps.Position;
    };
    // Visits each face edge that has a neighbour. Edge k runs from corner k to corner (k + 1) % 3,
    // so both of its ends are compared with the neighbour's three corners. Position selects the
    // pairs, and join then decides on the remaining parts.
    for (DWORD f = 0; f < nf; ++f)
        for (DWORD k = 0; k < 3; ++k) {
            DWORD g = adj[f * 3 + k];
            if (g == kNone || g >= nf || g == f) continue;
            // Each end of f's edge meets the corner of g at the same point.
            for (DWORD e = 0; e < 2; ++e) {
                DWORD a = idx[f * 3 + (k + e) % 3];
                for (DWORD c = 0; c < 3; ++c) {
                    DWORD b = idx[g * 3 + c];
                    if (a != b && samePoint(a, b)) join(a, b);
                }
            }
        }

    // Remap and drop vertices no face uses.
    std::vector<bool> used(nv, false);
    std::vector<uint16_t> merged(idx.size());
    for (size_t c = 0; c < idx.size(); ++c) {
        // Each corner moves to the root of its group, which is one of the old vertices. The
        // surviving vertex keeps its own data; nothing is averaged.
        merged[c] = uint16_t(find(idx[c]));
        used[merged[c]] = true;
    }
    std::vector<DWORD> slot(nv, kNone), newToOld;
    for (DWORD i = 0; i < nv; ++i)
        if (used[i]) {
            slot[i] = DWORD(newToOld.size());
            newToOld.push_back(i);
        }
    // v and idx refer to the mesh's own arrays, so the new arrays are built in full before Assign
    // replaces the old ones.
    std::vector<uint8_t> nvb(newToOld.size() * stride);
    for (size_t k = 0; k < newToOld.size(); ++k)
        std::memcpy(nvb.data() + k * stride, v.data() + size_t(newToOld[k]) * stride, stride);
    for (uint16_t& i : merged) i = uint16_t(slot[i]);
    std::vector<DWORD> attrs = mesh->AttributeData();
    // The vertex ranges of an attribute table no longer hold after welding;
    // an attribute sort builds a new one.
    mesh->Assign(std::move(nvb), std::move(merged), std::move(attrs));
    // Faces keep their order and their neighbours.
    if (adjacencyOut && adjacencyOut != adj) std::copy(adj, adj + size_t(nf) * 3, adjacencyOut);
    // Welding does not move faces, so the face remap is the identity. The vertex remap gives, for
    // each new vertex, the old one that survived.
    if (faceRemap) std::iota(faceRemap, faceRemap + nf, 0);
    if (vertexRemap) {
        *vertexRemap = new ID3DXBuffer(newToOld.size() * 4);
        if (!newToOld.empty()) std::memcpy((*vertexRemap)->GetBufferPointer(), newToOld.data(), newToOld.size() * 4);
    }
    return D3D_OK;
}

D3DXHRESULT D3DXValidMesh(ID3DXMesh* mesh, const DWORD* adjacency) {
    if (!mesh) return D3DERR_INVALIDCALL;
    const DWORD nf = mesh->GetNumFaces();
    const DWORD nv = mesh->GetNumVertices();
    const std::vector<uint16_t>& idx = mesh->IndexData();
    // Indices are checked before they are used for adjacency or fans. A face that repeats a vertex
    // also fails, the same faces that D3DXCleanMesh drops.
    for (DWORD f = 0; f < nf; ++f) {
        uint16_t a = idx[f * 3], b = idx[f * 3 + 1], c = idx[f * 3 + 2];
        if (a >= nv || b >= nv || c >= nv) return D3DXERR_INVALIDMESH;
        if (a == b || b == c || a == c) return D3DXERR_INVALIDMESH;
    }
    // Declared outside the block because adjacency points into it until the end of the function.
    std::vector<DWORD> own;
    if (!adjacency) {
        own.resize(size_t(nf) * 3);
        mesh->GenerateAdjacency(0.0f, own.data());
        adjacency = own.data();
    }
    for (DWORD f = 0; f < nf; ++f)
        for (DWORD k = 0; k < 3; ++k) {
            DWORD g = adjacency[f * 3 + k];
            if (g == kNone) continue;
            if (g >= nf || g == f) return D3DXERR_INVALIDMESH;
            // Neighbours must name each other: if f lists g, one of g's three entries has to be f.
            // Which edge of g it is does not matter to this test.
            if (adjacency[g * 3] != f && adjacency[g * 3 + 1] != f && adjacency[g * 3 + 2] != f)
                return D3DXERR_INVALIDMESH;
        }
    size_t bowties = 0;
    FanOfCorners(idx, nv, adjacency, &bowties);
    return bowties ? D3DXERR_INVALIDMESH : D3D_OK;
}

// ------------------------------------------------------------------ normals and bounds

D3DXHRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*) {
    if (!mesh) return D3DERR_INVALIDCALL;
    FvfLayout l = LayoutOf(mesh->GetFVF());
    if (l.normal < 0) return D3DERR_INVALIDCALL;
    const DWORD nv = mesh->GetNumVertices();
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    std::vector<uint8_t>& v = mesh->VertexData();
    const std::vector<uint16_t>& idx = mesh->IndexData();
    // Face normals weighted by area, summed over all vertices of one point so
    // that seams in texture coordinates stay smooth.
    std::vector<DWORD> rep = PointReps(*mesh, 0.0f);
    // Sums are collected at the representative of each point, so the entries of other vertices
    // stay zero and are not read. The indices are checked in this pass, before a normal is
    // written, so an invalid mesh keeps its old normals.
    std::vector<float> acc(size_t(nv) * 3, 0.0f);
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        if (idx[f] >= nv || idx[f + 1] >= nv || idx[f + 2] >= nv) return D3DXERR_INVALIDMESH;
        float a[3], b[3], c[3];
        ReadFloat3(v.data() + size_t(idx[f]) * stride, a);
        ReadFloat3(v.data() + size_t(idx[f + 1]) * stride, b);
        ReadFloat3(v.data() + size_t(idx[f + 2]) * stride, c);
        float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Clockwise front faces in a left-handed system: normal = e1 x e2.
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k) {
            DWORD r = rep[idx[f + size_t(k)]];
            acc[r * 3] += n[0];
            acc[r * 3 + 1] += n[1];
            acc[r * 3 + 2] += n[2];
        }
    }
    for (DWORD i = 0; i < nv; ++i) {
        const float* s = &acc[size_t(rep[i]) * 3];
        float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        float n[3] = {0, 0, 0};
        // A vertex without faces, or one whose face normals cancel out, has no direction. It gets
        // a zero normal and the division by zero is avoided.
        if (len > 0) {
            n[0] = s[0] / len;
            n[1] = s[1] / len;
            n[2] = s[2] / len;
        }
        std::memcpy(v.data() + size_t(i) * stride + l.normal, n, 12);
    }
    // The vertices were written directly and not through LockVertexBuffer, which would have marked
    // the device copy as stale, so the mesh has to be told.
    mesh->MarkChanged();
    return D3D_OK;
}

D3DXHRESULT D3DXComputeBoundingBox(const void* points, DWORD numVertices, DWORD fvf, D3DXVECTOR3* min,
                                   D3DXVECTOR3* max) {
    UINT stride = D3DXGetFVFVertexSize(fvf);
    if (!points || !min || !max || stride == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    const uint8_t* p = static_cast<const uint8_t*>(points);
    float f[3];
    ReadFloat3(p, f);
    *min = D3DXVECTOR3(f[0], f[1], f[2]);
    *max = *min;
    for (DWORD i = 1; i < numVertices; ++i) {
        ReadFloat3(p + size_t(i) * stride, f);
        min->x = std::min(min->x, f[0]);
        min->y = std::min(min->y, f[1]);
        min->z = std::min(min->z, f[2]);
        max->x = std::max(max->x, f[0]);
        max->y = std::max(max->y, f[1]);
        max->z = std::max(max->z, f[2]);
    }
    return D3D_OK;
}

D3DXHRESULT D3DXComputeBoundingSphere(const void* points, DWORD numVertices, DWORD fvf, D3DXVECTOR3* center,
                                      float* radius) {
    UINT stride = D3DXGetFVFVertexSize(fvf);
    if (!points || !center || !radius || stride == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    const uint8_t* p = static_cast<const uint8_t*>(points);
    // The sums are kept in double so that many vertices, or coordinates far from the origin, lose
    // little precision before the division.
    double c[3] = {0, 0, 0};
    float f[3];
    for (DWORD i = 0; i < numVertices; ++i) {
        ReadFloat3(p + size_t(i) * stride, f);
        c[0] += f[0];
        c[1] += f[1];
        c[2] += f[2];
    }
    *center = D3DXVECTOR3(float(c[0] / numVertices), float(c[1] / numVertices), float(c[2] / numVertices));
    float r2 = 0;
    for (DWORD i = 0; i < numVertices; ++i) {
        ReadFloat3(p + size_t(i) * stride, f);
        float dx = f[0] - center->x, dy = f[1] - center->y, dz = f[2] - center->z;
        // Squared distances are compared so that one square root at the end is enough. They are
        // measured from the centre already rounded to float, the one the caller receives.
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    *radius = std::sqrt(r2);
    return D3D_OK;
}
