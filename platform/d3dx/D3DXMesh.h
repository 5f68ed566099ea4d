#pragma once
// Meshes of the utility library: a vertex buffer of one flexible vertex
// format, a 16-bit index buffer of triangles, one attribute (material id) per
// face and, after an attribute sort, an attribute table of contiguous face and
// vertex ranges. Loading from .x files, clean-up, welding, validation,
// cloning to another format, optimisation, bounds and normals, drawing and
// saving as a binary .x file.
//
// A mesh keeps all its data on the CPU side; drawing goes through graphics
// device buffers made from that data on first use and refreshed after a write
// lock. Only 16-bit indices exist: a mesh that would need more than 65535
// vertices is refused, so every reader may take indices as 16-bit values.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/DxResult.h"

namespace xfile {
struct DataObject;
}

using D3DXHRESULT = HRESULT;

// Mesh options
constexpr pgfx::DWORD D3DXMESH_32BIT = 0x001;        // refused: meshes are 16-bit only
constexpr pgfx::DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr pgfx::DWORD D3DXMESH_POINTS = 0x004;
constexpr pgfx::DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr pgfx::DWORD D3DXMESH_NPATCHES = 0x4000;
constexpr pgfx::DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr pgfx::DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr pgfx::DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr pgfx::DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr pgfx::DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr pgfx::DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr pgfx::DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr pgfx::DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr pgfx::DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr pgfx::DWORD D3DXMESH_MANAGED = 0x220;
constexpr pgfx::DWORD D3DXMESH_WRITEONLY = 0x440;
constexpr pgfx::DWORD D3DXMESH_DYNAMIC = 0x880;

// Optimisation flags
constexpr pgfx::DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr pgfx::DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr pgfx::DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr pgfx::DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr pgfx::DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;

// .x file formats for saving
constexpr pgfx::DWORD D3DXF_FILEFORMAT_BINARY = 0;
constexpr pgfx::DWORD D3DXF_FILEFORMAT_TEXT = 1;
constexpr pgfx::DWORD D3DXF_FILEFORMAT_COMPRESSED = 2;

constexpr pgfx::DWORD D3DX_UNUSED_FACE = 0xFFFFFFFF;  // no neighbour across an edge

// A block of bytes handed out by the library (adjacency, materials, remaps).
class ID3DXBuffer {
public:
    explicit ID3DXBuffer(size_t size) : m_data(size) {}
    pgfx::ULONG AddRef() { return ++m_refs; }
    pgfx::ULONG Release();
    void* GetBufferPointer() { return m_data.empty() ? nullptr : m_data.data(); }
    pgfx::DWORD GetBufferSize() const { return pgfx::DWORD(m_data.size()); }

private:
    ~ID3DXBuffer() = default;
    std::vector<uint8_t> m_data;
    pgfx::ULONG m_refs = 1;
};
D3DXHRESULT D3DXCreateBuffer(pgfx::DWORD size, ID3DXBuffer** out);

struct D3DXATTRIBUTERANGE {
    pgfx::DWORD AttribId;
    pgfx::DWORD FaceStart;
    pgfx::DWORD FaceCount;
    pgfx::DWORD VertexStart;
    pgfx::DWORD VertexCount;
};

// A material of a loaded mesh: the device material and the texture file name
// (null when the file names none). The names live in the same buffer.
struct D3DXMATERIAL {
    pgfx::D3DMATERIAL8 MatD3D;
    char* pTextureFilename;
};

// Tolerances for welding; all 0 welds only vertices that are equal in every
// component.
struct D3DXWELDEPSILONS {
    float Position = 0;
    float BlendWeights = 0;
    float Normal = 0;
    float PSize = 0;
    float Specular = 0;
    float Diffuse = 0;
    float Texcoord[8] = {};
};

class ID3DXMesh {
public:
    pgfx::ULONG AddRef() { return ++m_refs; }
    pgfx::ULONG Release();

    pgfx::DWORD GetNumFaces() const { return pgfx::DWORD(m_attributes.size()); }
    pgfx::DWORD GetNumVertices() const { return m_numVertices; }
    pgfx::DWORD GetFVF() const { return m_fvf; }
    pgfx::DWORD GetOptions() const { return m_options; }
    pgfx::DWORD GetNumBytesPerVertex() const { return m_stride; }
    D3DXHRESULT GetDevice(pgfx::GfxDevice** device);

    // The device buffers of the mesh (made on first use; a reference is added
    // to what is handed out). D3DERR_INVALIDCALL for a mesh without device.
    D3DXHRESULT GetVertexBuffer(pgfx::GfxVertexBuffer** out);
    D3DXHRESULT GetIndexBuffer(pgfx::GfxIndexBuffer** out);

    // CPU-side data. A lock without D3DLOCK_READONLY marks the data changed so
    // that the device buffers are refreshed before the next draw.
    D3DXHRESULT LockVertexBuffer(pgfx::DWORD flags, pgfx::BYTE** data);
    D3DXHRESULT UnlockVertexBuffer();
    D3DXHRESULT LockIndexBuffer(pgfx::DWORD flags, pgfx::BYTE** data);
    D3DXHRESULT UnlockIndexBuffer();
    D3DXHRESULT LockAttributeBuffer(pgfx::DWORD flags, pgfx::DWORD** data);
    D3DXHRESULT UnlockAttributeBuffer();

    // Draws the faces of one attribute id (its attribute-table range, or the
    // runs of faces with that id when the mesh has no table).
    D3DXHRESULT DrawSubset(pgfx::DWORD attribId);

    D3DXHRESULT CloneMeshFVF(pgfx::DWORD options, pgfx::DWORD fvf, pgfx::GfxDevice* device, ID3DXMesh** out);

    // With table null, *size receives the entry count. Otherwise *size is the
    // room in `table` on input; at most that many entries are copied and
    // *size receives the number copied.
    D3DXHRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, pgfx::DWORD* size) const;

    // Three entries per face: the neighbour across edges (v0,v1), (v1,v2),
    // (v2,v0), or D3DX_UNUSED_FACE. Vertices whose positions lie within
    // epsilon count as one point.
    D3DXHRESULT GenerateAdjacency(float epsilon, pgfx::DWORD* adjacency) const;

    // Reorders faces and vertices: ATTRSORT groups faces by attribute and
    // gives every attribute its own contiguous vertex range (vertices shared
    // between attributes are duplicated, and every range takes its vertices
    // in order of first use); VERTEXCACHE also sorts, and reorders the faces
    // of each range for a vertex cache; COMPACT drops unused vertices. adjacencyIn may be
    // null (it is then generated); adjacencyOut, faceRemap (new -> old face)
    // and vertexRemap (new -> old vertex, DWORDs) are optional outputs.
    D3DXHRESULT OptimizeInplace(pgfx::DWORD flags, const pgfx::DWORD* adjacencyIn, pgfx::DWORD* adjacencyOut,
                                pgfx::DWORD* faceRemap, ID3DXBuffer** vertexRemap);

    // ---- library internals (used by the free functions below) ----
    static D3DXHRESULT Create(pgfx::DWORD numFaces, pgfx::DWORD numVertices, pgfx::DWORD options, pgfx::DWORD fvf,
                              pgfx::GfxDevice* device, ID3DXMesh** out);
    std::vector<uint8_t>& VertexData() { return m_vertices; }
    std::vector<uint16_t>& IndexData() { return m_indices; }
    std::vector<pgfx::DWORD>& AttributeData() { return m_attributes; }
    std::vector<D3DXATTRIBUTERANGE>& AttributeTable() { return m_attrTable; }
    const std::vector<uint8_t>& VertexData() const { return m_vertices; }
    const std::vector<uint16_t>& IndexData() const { return m_indices; }
    const std::vector<pgfx::DWORD>& AttributeData() const { return m_attributes; }
    // Replaces the whole geometry (vertex count from the data size).
    void Assign(std::vector<uint8_t> vertices, std::vector<uint16_t> indices, std::vector<pgfx::DWORD> attributes);
    void MarkChanged() { m_deviceStale = true; }

private:
    ID3DXMesh() = default;
    ~ID3DXMesh();
    D3DXHRESULT UpdateDeviceBuffers();
    void ReleaseDeviceBuffers();

    pgfx::ULONG m_refs = 1;
    pgfx::DWORD m_options = 0;
    pgfx::DWORD m_fvf = 0;
    pgfx::DWORD m_stride = 0;
    pgfx::DWORD m_numVertices = 0;
    std::vector<uint8_t> m_vertices;
    std::vector<uint16_t> m_indices;       // three per face
    std::vector<pgfx::DWORD> m_attributes; // one per face
    std::vector<D3DXATTRIBUTERANGE> m_attrTable;
    pgfx::GfxDevice* m_device = nullptr;
    pgfx::GfxVertexBuffer* m_vb = nullptr;
    pgfx::GfxIndexBuffer* m_ib = nullptr;
    bool m_deviceStale = true;
    // The faces are in the order a vertex-cache optimisation gave them and
    // have not changed since: a later one keeps them as they are.
    bool m_cacheOrdered = false;
};

// Bone data of a skinned mesh as its .x object gives it, in terms of the
// loaded mesh's vertices (before any later clean-up or optimisation).
struct D3DXSkinData {
    std::vector<std::string> boneNames;
    std::vector<D3DXMATRIX> boneOffsets;
    std::vector<std::vector<pgfx::DWORD>> boneVertices;  // mesh vertex indices per bone
    std::vector<std::vector<float>> boneWeights;         // parallel to boneVertices
    pgfx::DWORD maxVertexInfluences = 0;                 // from the skin header, else counted
    std::vector<pgfx::DWORD> vertexOrigin;               // file position index of each vertex
};

// Byte size of one vertex of an FVF code; 0 for a code this library cannot lay out.
pgfx::UINT D3DXGetFVFVertexSize(pgfx::DWORD fvf);

D3DXHRESULT D3DXCreateMeshFVF(pgfx::DWORD numFaces, pgfx::DWORD numVertices, pgfx::DWORD options, pgfx::DWORD fvf,
                              pgfx::GfxDevice* device, ID3DXMesh** out);

// Loads every mesh of a .x file (text or binary) into one mesh, each placed
// by the transforms of the frames around it. Outputs other than the mesh may
// be null. The vertex format is position, then a normal when the file gives
// normals, a colour when it gives vertex colours, and as many texture
// coordinate sets as its meshes give. A file without a material list gives
// no materials (all faces have attribute 0).
D3DXHRESULT D3DXLoadMeshFromX(const char* file, pgfx::DWORD options, pgfx::GfxDevice* device,
                              ID3DXBuffer** adjacency, ID3DXBuffer** materials, pgfx::DWORD* numMaterials,
                              ID3DXMesh** mesh);

// The same from a .x file's bytes, always through the general reader (the
// file name, when given, only labels the error text).
D3DXHRESULT D3DXLoadMeshFromXInMemory(const void* data, size_t size, pgfx::DWORD options, pgfx::GfxDevice* device,
                                      ID3DXBuffer** adjacency, ID3DXBuffer** materials, pgfx::DWORD* numMaterials,
                                      ID3DXMesh** mesh, const char* file = nullptr);

// Loads one Mesh data object (no frame transform), with its bone data when
// `skin` is given.
D3DXHRESULT D3DXLoadMeshFromXof(const xfile::DataObject& meshObject, pgfx::DWORD options, pgfx::GfxDevice* device,
                                ID3DXBuffer** adjacency, ID3DXBuffer** materials, pgfx::DWORD* numMaterials,
                                ID3DXMesh** mesh, D3DXSkinData* skin);

// The reason the last load or save on this thread failed, for logs.
const char* D3DXGetLastMeshError();

// Splits vertices shared by faces that are not connected around them
// ("bowties") and drops faces that repeat a vertex. adjacencyOut may equal
// adjacencyIn; errors may be null.
D3DXHRESULT D3DXCleanMesh(ID3DXMesh* in, const pgfx::DWORD* adjacencyIn, ID3DXMesh** out,
                          pgfx::DWORD* adjacencyOut, ID3DXBuffer** errors);

// Merges vertices that agree within the epsilons (null = all 0) where the
// faces using them are joined across an edge by the adjacency (generated from
// positions when adjacencyIn is null), never two corners of one face; then
// drops the vertices no face uses any more. Vertices that only meet at a
// point, as a clean-up leaves a bowtie's centre, stay apart, so a welded
// clean mesh stays valid. Faces keep their order, so the adjacency stays
// valid (copied to adjacencyOut when given).
D3DXHRESULT D3DXWeldVertices(ID3DXMesh* mesh, const D3DXWELDEPSILONS* epsilons, const pgfx::DWORD* adjacencyIn,
                             pgfx::DWORD* adjacencyOut, pgfx::DWORD* faceRemap, ID3DXBuffer** vertexRemap);

// D3D_OK when every index lies inside the vertices, no face repeats a
// vertex, no vertex is a bowtie and the adjacency (when given) is symmetric.
D3DXHRESULT D3DXValidMesh(ID3DXMesh* mesh, const pgfx::DWORD* adjacency);

D3DXHRESULT D3DXComputeNormals(ID3DXMesh* mesh, const pgfx::DWORD* adjacency);
D3DXHRESULT D3DXComputeBoundingBox(const void* points, pgfx::DWORD numVertices, pgfx::DWORD fvf, D3DXVECTOR3* min,
                                   D3DXVECTOR3* max);
D3DXHRESULT D3DXComputeBoundingSphere(const void* points, pgfx::DWORD numVertices, pgfx::DWORD fvf,
                                      D3DXVECTOR3* center, float* radius);

// Writes the mesh and its materials as a .x file (binary or text; compressed
// is refused). Faces whose attribute has no material get plain grey padding
// materials so that the file stays readable.
D3DXHRESULT D3DXSaveMeshToX(const char* file, ID3DXMesh* mesh, const pgfx::DWORD* adjacency,
                            const D3DXMATERIAL* materials, pgfx::DWORD numMaterials, pgfx::DWORD format);
