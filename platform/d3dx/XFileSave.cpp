// Saving a mesh with its materials as a .x file.
#include <algorithm>
#include <cstring>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileWriter.h"

using namespace pgfx;

namespace {

// Turns a mesh and its materials into a tree of .x data objects, then serialises the tree to
// memory and writes it to disk. The builder appends typed values to an object's flat item list, so
// the order of calls is the layout of the data, and counts must come before the elements they
// count. A new object belongs to the tree only once it is added to a parent or, for the mesh
// itself, to the document's top list. Arguments are checked before building starts, and the file
// is written last.
class Builder {
public:
    // Keeps a reference, so the document must outlive the builder.
    explicit Builder(xfile::Document& doc) : m_doc(doc) {}

    xfile::DataObject* Object(const char* tmpl) {
        xfile::DataObject* o = m_doc.NewObject();
        o->tmpl = m_doc.FindTemplate(tmpl);
        return o;
    }
    static void U32(xfile::DataObject* o, uint32_t v) {
        xfile::Item it;
        it.type = xfile::Prim::DWord;
        it.u = v;
        o->data.push_back(it);
    }
    static void F32(xfile::DataObject* o, float v) {
        xfile::Item it;
        it.type = xfile::Prim::Float;
        it.d = v;
        o->data.push_back(it);
    }
    // The item holds an index into the object's own string list, so the index is taken before the
    // string is appended.
    static void Str(xfile::DataObject* o, const std::string& s) {
        xfile::Item it;
        it.type = xfile::Prim::String;
        it.u = uint32_t(o->strings.size());
        o->strings.push_back(s);
        o->data.push_back(it);
    }
    static void Add(xfile::DataObject* parent, xfile::DataObject* child) {
        xfile::Child c;
        c.object = child;
        parent->children.push_back(c);
    }

private:
    xfile::Document& m_doc;
};

}  // namespace

// Besides the objects created below, the list names the element types whose members are pushed
// flat, such as Vector and MeshFace. A new kind of object in the saver needs its name here as
// well. The static list makes the returned reference valid after the call.
const std::vector<std::string>& d3dxmesh::SavedMeshTemplates() {
    static const std::vector<std::string> names = {
        "Vector",           "MeshFace", "Coords2d", "MeshTextureCoords", "MeshNormals",      "ColorRGBA", "ColorRGB",
        "IndexedColor",     "MeshVertexColors",     "TextureFilename",   "Material",         "MeshMaterialList",
        "Mesh"};
    return names;
}

D3DXHRESULT D3DXSaveMeshToX(const char* file, ID3DXMesh* mesh, const DWORD*, const D3DXMATERIAL* materials,
                            DWORD numMaterials, DWORD format) {
    if (!file || !mesh) return D3DERR_INVALIDCALL;
    if (format != D3DXF_FILEFORMAT_BINARY && format != D3DXF_FILEFORMAT_TEXT) {
        D3DXMeshSetLastError("compressed .x files are not supported");
        return E_NOTIMPL;
    }
    if (numMaterials > 0 && !materials) return D3DERR_INVALIDCALL;
    d3dxmesh::FvfLayout lay = d3dxmesh::LayoutOf(mesh->GetFVF());
    if (!lay.valid) return D3DERR_INVALIDCALL;
    const DWORD nv = mesh->GetNumVertices();
    const DWORD nf = mesh->GetNumFaces();
    const uint32_t stride = lay.stride;
    const std::vector<uint8_t>& v = mesh->VertexData();
    const std::vector<uint16_t>& idx = mesh->IndexData();
    const std::vector<DWORD>& attr = mesh->AttributeData();

    xfile::Document doc;
    Builder b(doc);
    // Copies the bytes instead of casting the pointer, since a float inside the raw vertex bytes
    // need not be aligned.
    auto f32at = [&](DWORD i, int off) {
        float x;
        std::memcpy(&x, v.data() + size_t(i) * stride + size_t(off), 4);
        return x;
    };

    xfile::DataObject* m = b.Object("Mesh");
    b.U32(m, nv);
    // Positions are read from offset 0 of each vertex. A single triangle gives 15 items: the
    // vertex count, nine floats, the face count, then 3 and its indices.
    for (DWORD i = 0; i < nv; ++i)
        for (int k = 0; k < 3; ++k) b.F32(m, f32at(i, 4 * k));
    b.U32(m, nf);
    for (DWORD f = 0; f < nf; ++f) {
        b.U32(m, 3);
        for (int k = 0; k < 3; ++k) b.U32(m, idx[f * 3 + DWORD(k)]);
    }
    // A negative offset means the vertex has no such part. Normals are stored per vertex, so their
    // face list repeats the mesh's own indices.
    if (lay.normal >= 0) {
        xfile::DataObject* n = b.Object("MeshNormals");
        b.U32(n, nv);
        for (DWORD i = 0; i < nv; ++i)
            for (int k = 0; k < 3; ++k) b.F32(n, f32at(i, lay.normal + 4 * k));
        b.U32(n, nf);
        for (DWORD f = 0; f < nf; ++f) {
            b.U32(n, 3);
            for (int k = 0; k < 3; ++k) b.U32(n, idx[f * 3 + DWORD(k)]);
        }
        b.Add(m, n);
    }
    // One MeshTextureCoords object per set, in set order.
    for (int s = 0; s < lay.texCount; ++s) {
        xfile::DataObject* t = b.Object("MeshTextureCoords");
        b.U32(t, nv);
        for (DWORD i = 0; i < nv; ++i) {
            b.F32(t, f32at(i, lay.tex[s]));
            // The file's coordinates are pairs: a one-dimensional set gets 0 as its second value,
            // and of larger sets only the first two are kept.
            b.F32(t, lay.texDim[s] >= 2 ? f32at(i, lay.tex[s] + 4) : 0.0f);
        }
        b.Add(m, t);
    }
    if (lay.diffuse >= 0) {
        xfile::DataObject* c = b.Object("MeshVertexColors");
        b.U32(c, nv);
        for (DWORD i = 0; i < nv; ++i) {
            DWORD argb;
            std::memcpy(&argb, v.data() + size_t(i) * stride + size_t(lay.diffuse), 4);
            // Each colour carries its vertex index, followed by red, green, blue and alpha from 0
            // to 1. The packed 0x80FF0000 becomes 1, 0, 0 and about 0.502.
            b.U32(c, i);
            b.F32(c, float((argb >> 16) & 255) / 255.0f);
            b.F32(c, float((argb >> 8) & 255) / 255.0f);
            b.F32(c, float(argb & 255) / 255.0f);
            b.F32(c, float(argb >> 24) / 255.0f);
        }
        b.Add(m, c);
    }
    DWORD highest = 0;
    for (DWORD a : attr) highest = std::max(highest, a);
    DWORD listCount = numMaterials;
    // The list must cover each attribute number the faces use. Two materials with a highest
    // attribute of 4 give five entries, the last three being default grey. With no materials and
    // all attributes 0, no list is written.
    if (nf > 0 && (numMaterials > 0 || highest > 0)) listCount = std::max(numMaterials, highest + 1);
    if (listCount > 0) {
        xfile::DataObject* l = b.Object("MeshMaterialList");
        b.U32(l, listCount);
        b.U32(l, nf);
        for (DWORD f = 0; f < nf; ++f) b.U32(l, attr[f]);
        for (DWORD i = 0; i < listCount; ++i) {
            xfile::DataObject* mat = b.Object("Material");
            // Entries beyond the caller's materials keep these values: opaque mid-grey, with zero
            // power, specular and emissive.
            D3DMATERIAL8 d{};
            d.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
            const char* tex = nullptr;
            if (i < numMaterials) {
                d = materials[i].MatD3D;
                tex = materials[i].pTextureFilename;
            }
            // Eleven floats in fixed order: diffuse with alpha, power, specular, emissive. Ambient
            // is not saved.
            b.F32(mat, d.Diffuse.r);
            b.F32(mat, d.Diffuse.g);
            b.F32(mat, d.Diffuse.b);
            b.F32(mat, d.Diffuse.a);
            b.F32(mat, d.Power);
            b.F32(mat, d.Specular.r);
            b.F32(mat, d.Specular.g);
            b.F32(mat, d.Specular.b);
            b.F32(mat, d.Emissive.r);
            b.F32(mat, d.Emissive.g);
            b.F32(mat, d.Emissive.b);
            if (tex && *tex) {
                xfile::DataObject* t = b.Object("TextureFilename");
                // The name is cut at 4096 bytes, which also bounds the search for its end.
                b.Str(t, std::string(tex, strnlen(tex, 4096)));
                b.Add(mat, t);
            }
            b.Add(l, mat);
        }
        b.Add(m, l);
    }
    doc.top.push_back(m);

    xfile::WriteOptions opt;
    opt.binary = format == D3DXF_FILEFORMAT_BINARY;
    opt.templates = d3dxmesh::SavedMeshTemplates();
    std::vector<uint8_t> bytes;
    std::string error;
    // Serialising into memory first means that a failure here leaves an existing file on disk as
    // it was.
    if (!xfile::Write(doc, opt, bytes, error)) {
        D3DXMeshSetLastError(error);
        return E_FAIL;
    }
    if (!xfile::WriteWholeFile(file, bytes)) {
        D3DXMeshSetLastError(std::string(file) + ": cannot write");
        return E_FAIL;
    }
    return D3D_OK;
}
