// Reading a mesh file in the layout D3DXSaveMeshToX writes, token by token
// straight into the mesh's arrays, without the general reader's object tree.
// Everything it accepts the general reader reads the same way; anything else
// (another writer, an older layout, damage) is left to the general reader,
// which reads it or refuses it with its message.
#include <cstring>

#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"
#include "platform/xfile/XFileTokens.h"
#include "platform/xfile/XFileWriter.h"

using namespace pgfx;

namespace {

// The header and template declarations every saved mesh file starts with.
const std::vector<uint8_t>& SavedPrefix() {
    static const std::vector<uint8_t> prefix = [] {
        xfile::Document doc;
        xfile::WriteOptions opt;
        opt.templates = d3dxmesh::SavedMeshTemplates();
        std::vector<uint8_t> out;
        std::string error;
        if (!xfile::Write(doc, opt, out, error)) out.clear();
        return out;
    }();
    return prefix;
}

class Tokens {
public:
    Tokens(const uint8_t* p, size_t n) : m_p(p), m_end(p + n) {}

    bool AtEnd() const { return m_p == m_end; }
    bool Word(uint16_t want) {
        if (m_end - m_p < 2 || Get16(m_p) != want) return false;
        m_p += 2;
        return true;
    }
    uint16_t Peek() const { return m_end - m_p < 2 ? 0 : Get16(m_p); }
    // A name token with exactly this text.
    bool Name(const char* want) {
        const size_t n = std::strlen(want);
        if (m_end - m_p < 6 || Get16(m_p) != xfile::tok::NAME || Get32(m_p + 2) != n ||
            size_t(m_end - m_p - 6) < n || std::memcmp(m_p + 6, want, n) != 0)
            return false;
        m_p += 6 + n;
        return true;
    }
    // An unnamed object of this template opening; nothing is taken otherwise.
    bool Object(const char* name) {
        const uint8_t* at = m_p;
        if (Name(name) && Word(xfile::tok::OBRACE)) return true;
        m_p = at;
        return false;
    }
    // A list token of the given kind and element count; its elements follow.
    const uint8_t* List(uint16_t kind, uint64_t count) {
        if (m_end - m_p < 6 || Get16(m_p) != kind || Get32(m_p + 2) != count) return nullptr;
        if (uint64_t(m_end - m_p - 6) < count * 4) return nullptr;
        const uint8_t* at = m_p + 6;
        m_p = at + count * 4;
        return at;
    }
    // A list of one integer: its value.
    bool One(uint32_t& v) {
        const uint8_t* at = List(xfile::tok::INTEGER_LIST, 1);
        if (at) v = Get32(at);
        return at != nullptr;
    }
    // An integer list of any length, with its element count.
    const uint8_t* AnyIntegers(uint32_t& count) {
        if (m_end - m_p < 6 || Get16(m_p) != xfile::tok::INTEGER_LIST) return nullptr;
        return List(xfile::tok::INTEGER_LIST, count = Get32(m_p + 2));
    }
    bool String(std::string& out) {
        if (m_end - m_p < 6 || Get16(m_p) != xfile::tok::STRING) return false;
        const uint32_t n = Get32(m_p + 2);
        if (uint64_t(m_end - m_p - 6) < uint64_t(n) + 2) return false;
        out.assign(reinterpret_cast<const char*>(m_p + 6), n);
        m_p += 6 + n;
        return Word(xfile::tok::SEMICOLON);
    }

    static uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
    static uint32_t Get32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// Floats from a list into a vertex field, each finite (as the general reader
// asks of a float).
bool Floats(const uint8_t* from, size_t count, size_t per, uint8_t* to, size_t stride) {
    uint32_t seen = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = Tokens::Get32(from + i * 4);
        seen |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
        std::memcpy(to + (i / per) * stride + (i % per) * 4, &bits, 4);
    }
    return seen == 0;
}

bool Material(Tokens& t, xfile::MaterialData& md) {
    if (!t.Object("Material")) return false;
    const uint8_t* f = t.List(xfile::tok::FLOAT_LIST, 11);
    if (!f) return false;
    float v[11];
    if (!Floats(f, 11, 1, reinterpret_cast<uint8_t*>(v), 4)) return false;
    std::memcpy(md.diffuse, v, 16);
    md.power = v[4];
    std::memcpy(md.specular, v + 5, 12);
    std::memcpy(md.emissive, v + 8, 12);
    if (t.Object("TextureFilename")) {
        // A name with a NUL in it, or an empty one, is the general reader's.
        if (!t.String(md.textureFile) || md.textureFile.empty() ||
            md.textureFile.find('\0') != std::string::npos || !t.Word(xfile::tok::CBRACE))
            return false;
    }
    return t.Word(xfile::tok::CBRACE);
}

}  // namespace

bool d3dxmesh::LoadSavedMesh(const uint8_t* bytes, size_t size, uint32_t options, GfxDevice* device,
                             ID3DXBuffer** adjacency, ID3DXBuffer** materials, uint32_t* numMaterials,
                             ID3DXMesh** mesh) {
    const std::vector<uint8_t>& prefix = SavedPrefix();
    if (!bytes || !mesh || prefix.empty() || size < prefix.size() ||
        std::memcmp(bytes, prefix.data(), prefix.size()) != 0)
        return false;
    Tokens t(bytes + prefix.size(), size - prefix.size());
    uint32_t nv = 0, nf = 0;
    if (!t.Object("Mesh") || !t.One(nv) || nv == 0 || nv > 65535) return false;
    const uint8_t* pos = t.List(xfile::tok::FLOAT_LIST, uint64_t(nv) * 3);
    uint32_t faceWords = 0;
    const uint8_t* faces = pos ? t.AnyIntegers(faceWords) : nullptr;
    if (!faces || faceWords < 5 || (faceWords - 1) % 4 != 0) return false;
    nf = Tokens::Get32(faces);
    if (uint64_t(nf) * 4 + 1 != faceWords) return false;

    // Optional children, in the order they are written.
    const uint8_t* normals = nullptr;
    if (t.Object("MeshNormals")) {
        uint32_t nn = 0, normalWords = 0;
        if (!t.One(nn) || nn != nv) return false;
        normals = t.List(xfile::tok::FLOAT_LIST, uint64_t(nv) * 3);
        const uint8_t* nfaces = normals ? t.AnyIntegers(normalWords) : nullptr;
        // Normals indexed like the positions (as saved); any other indexing
        // splits vertices, which the general reader does.
        if (!nfaces || normalWords != faceWords || std::memcmp(nfaces, faces, size_t(faceWords) * 4) != 0 ||
            !t.Word(xfile::tok::CBRACE))
            return false;
    }
    const uint8_t* tex[xfile::MeshData::kMaxTexSets] = {};
    int texSets = 0;
    while (t.Peek() == xfile::tok::NAME && texSets < xfile::MeshData::kMaxTexSets && t.Object("MeshTextureCoords")) {
        uint32_t n = 0;
        if (!t.One(n) || n != nv || !(tex[texSets] = t.List(xfile::tok::FLOAT_LIST, uint64_t(nv) * 2)) ||
            !t.Word(xfile::tok::CBRACE))
            return false;
        ++texSets;
    }
    std::vector<xfile::MaterialData> mats;
    const uint8_t* attrWords = nullptr;
    if (t.Object("MeshMaterialList")) {
        uint32_t words = 0;
        const uint8_t* list = t.AnyIntegers(words);
        if (!list || words != uint64_t(nf) + 2 || Tokens::Get32(list + 4) != nf) return false;
        const uint32_t nm = Tokens::Get32(list);
        if (nm == 0 || nm > 65536) return false;
        attrWords = list + 8;
        for (uint32_t f = 0; f < nf; ++f)
            if (Tokens::Get32(attrWords + size_t(f) * 4) >= nm) return false;
        mats.resize(nm);
        for (xfile::MaterialData& md : mats)
            if (!Material(t, md)) return false;
        if (!t.Word(xfile::tok::CBRACE)) return false;
    }
    if (!t.Word(xfile::tok::CBRACE) || !t.AtEnd()) return false;

    // Faces: triangles with their corners inside the vertices.
    std::vector<uint16_t> idx(size_t(nf) * 3);
    std::vector<uint8_t> used(nv, 0);
    for (uint32_t f = 0; f < nf; ++f) {
        const uint8_t* w = faces + 4 + size_t(f) * 16;
        if (Tokens::Get32(w) != 3) return false;
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = Tokens::Get32(w + 4 + k * 4);
            if (i >= nv) return false;
            idx[size_t(f) * 3 + size_t(k)] = uint16_t(i);
            used[i] = 1;
        }
    }
    const DWORD fvf = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0) | (DWORD(texSets) << D3DFVF_TEXCOUNT_SHIFT);
    const FvfLayout lay = LayoutOf(fvf);
    std::vector<uint8_t> verts(size_t(nv) * lay.stride);
    if (!Floats(pos, size_t(nv) * 3, 3, verts.data(), lay.stride)) return false;
    if (normals) {
        if (!Floats(normals, size_t(nv) * 3, 3, verts.data() + lay.normal, lay.stride)) return false;
        // A vertex no face uses has no normal (none is indexed for it).
        for (uint32_t v = 0; v < nv; ++v)
            if (!used[v]) std::memset(verts.data() + size_t(v) * lay.stride + size_t(lay.normal), 0, 12);
    }
    for (int s = 0; s < texSets; ++s)
        if (!Floats(tex[s], size_t(nv) * 2, 2, verts.data() + lay.tex[s], lay.stride)) return false;
    std::vector<DWORD> attrs(nf, 0);
    if (attrWords) std::memcpy(attrs.data(), attrWords, size_t(nf) * 4);

    ID3DXMesh* m = nullptr;
    if (DxFailed(D3DXCreateMeshFVF(0, 0, options, fvf, device, &m))) return false;
    m->Assign(std::move(verts), std::move(idx), std::move(attrs));
    if (adjacency) {
        ID3DXBuffer* b = new ID3DXBuffer(size_t(nf) * 12);
        m->GenerateAdjacency(0.0f, static_cast<DWORD*>(b->GetBufferPointer()));
        *adjacency = b;
    }
    std::vector<const xfile::MaterialData*> list;
    for (const xfile::MaterialData& md : mats) list.push_back(&md);
    if (materials) *materials = MaterialBuffer(list);
    if (numMaterials) *numMaterials = uint32_t(mats.size());
    *mesh = m;
    return true;
}
