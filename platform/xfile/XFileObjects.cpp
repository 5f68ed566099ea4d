// Typed readers for the standard .x objects.
#include "platform/xfile/XFileObjects.h"

#include <algorithm>

namespace xfile {

namespace {

// Builds the message from the template name, the object's name when it has one, and the reason,
// then returns false so that a reader can report and leave in one statement. An unnamed Mesh gives
// "Mesh: vertex count missing".
bool Short(std::string& error, const DataObject& o, const char* what) {
    error = o.TemplateName() + (o.name.empty() ? "" : " " + o.name) + ": " + what;
    return false;
}

// Reserves for a count read from the file, never beyond what the data holds.
template <class V>
void SafeReserve(V& v, uint64_t count, const Cursor& c) {
    // The items left cap the request, so a count of four billion over 100 remaining items reserves
    // room for 100. This only saves reallocations; the vector's size still comes from what is
    // pushed later.
    v.reserve(size_t(std::min<uint64_t>(count, c.Remaining())));
}

bool ReadFloats(Cursor& c, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!c.F32(out[i])) return false;
    return true;
}

// Runs after the faces are in m, because the face normals must mirror them: the same face count
// and the same corner count per face. That makes normalIndices line up entry by entry with
// faceIndices.
bool ReadNormals(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    uint32_t n;
    if (!c.U32(n)) return Short(error, o, "normal count missing");
    // Multiplied in 64 bits, since 1610612736 normals times 3 would wrap to 536870912 in 32 bits.
    // Checking before the resize keeps the allocation within what the data can fill.
    if (uint64_t(n) * 3 > c.Remaining()) return Short(error, o, "normal count larger than the data");
    m.normals.resize(size_t(n) * 3);
    if (!ReadFloats(c, m.normals.data(), size_t(n) * 3)) return Short(error, o, "bad normal data");
    uint32_t nf;
    if (!c.U32(nf)) return Short(error, o, "face normal count missing");
    if (nf != m.FaceCount()) return Short(error, o, "face normal count differs from the face count");
    m.normalIndices.resize(m.faceIndices.size());
    for (uint32_t f = 0; f < nf; ++f) {
        uint32_t k;
        if (!c.U32(k)) return Short(error, o, "face normal data is short");
        uint32_t want = m.faceStart[f + 1] - m.faceStart[f];
        if (k != want) return Short(error, o, "face normal has another corner count than its face");
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t idx;
            if (!c.U32(idx)) return Short(error, o, "face normal data is short");
            if (idx >= n) return Short(error, o, "normal index past the normal count");
            // The corner takes the place it has in faceIndices, so faceStart serves both arrays.
            // With faces of 3 and 4 corners, corner 2 of the second face goes to slot 3 + 2 = 5.
            m.normalIndices[m.faceStart[f] + i] = idx;
        }
    }
    m.hasNormals = true;
    return true;
}

bool ReadTexCoords(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    uint32_t n;
    if (!c.U32(n)) return Short(error, o, "texture coordinate count missing");
    if (n != m.VertexCount()) return Short(error, o, "texture coordinate count differs from the vertex count");
    if (uint64_t(n) * 2 > c.Remaining()) return Short(error, o, "texture coordinate count larger than the data");
    // Sets past the limit must still have a matching count that fits the data, but their values
    // are not looked at and texSets stays at 3.
    if (m.texSets >= MeshData::kMaxTexSets) return true;  // further sets are not used
    std::vector<float>& t = m.texcoords[m.texSets];
    t.resize(size_t(n) * 2);
    if (!ReadFloats(c, t.data(), size_t(n) * 2)) return Short(error, o, "bad texture coordinate data");
    ++m.texSets;
    return true;
}

// The list is sparse: each entry names its vertex, so it may cover only some of them, in any
// order. When an index appears twice, the later entry wins.
bool ReadColors(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    uint32_t n;
    if (!c.U32(n)) return Short(error, o, "colour count missing");
    if (uint64_t(n) * 5 > c.Remaining()) return Short(error, o, "colour count larger than the data");
    m.colors.assign(m.VertexCount() * 4, 1.0f);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t idx;
        float rgba[4];
        if (!c.U32(idx) || !ReadFloats(c, rgba, 4)) return Short(error, o, "bad colour data");
        if (idx >= m.VertexCount()) return Short(error, o, "colour index past the vertex count");
        std::copy(rgba, rgba + 4, m.colors.begin() + idx * 4);
    }
    m.hasColors = true;
    return true;
}

// Reads the two counts and the face indices, then the Material children, then gives each face its
// material. Nested and referenced materials both count, because the parser has filled in object
// for references too.
bool ReadMaterialList(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    uint32_t nMat, nIdx;
    if (!c.U32(nMat) || !c.U32(nIdx)) return Short(error, o, "counts missing");
    if (nIdx > c.Remaining()) return Short(error, o, "face index count larger than the data");
    std::vector<uint32_t> idx(nIdx);
    for (uint32_t i = 0; i < nIdx; ++i)
        if (!c.U32(idx[i])) return Short(error, o, "bad face index data");
    std::vector<MaterialData> mats;
    for (const Child& ch : o.children) {
        if (!ch.object || !ch.object->Is("Material")) continue;
        MaterialData md;
        if (!ReadMaterial(*ch.object, md, error)) return false;
        mats.push_back(std::move(md));
    }
    if (nMat == 0) {
        // An empty list names no materials: as if there were none.
        m.faceMaterial.assign(m.FaceCount(), 0);
        m.materials.clear();
        return true;
    }
    // Surplus materials are cut off by the resize, so the count in the file, not the number of
    // children, bounds the face indices.
    if (mats.size() < nMat) return Short(error, o, "fewer materials than its material count");
    mats.resize(nMat);
    const size_t faces = m.FaceCount();
    m.faceMaterial.assign(faces, 0);
    // With indices 0, 1 and four faces, the faces get 0, 1, 1, 1. Without indices all get material
    // 0. Indices beyond the face count are not looked at, even ones past the material count.
    for (size_t f = 0; f < faces; ++f) {
        // A short list repeats its last entry for the remaining faces.
        uint32_t v = nIdx == 0 ? 0 : idx[std::min<size_t>(f, nIdx - 1)];
        if (v >= nMat) return Short(error, o, "face material index past the material count");
        m.faceMaterial[f] = v;
    }
    m.materials = std::move(mats);
    return true;
}

bool ReadSkinHeader(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    uint32_t a, b, n;
    if (!c.U32(a) || !c.U32(b) || !c.U32(n)) return Short(error, o, "bad skin header");
    m.hasSkinHeader = true;
    m.maxWeightsPerVertex = uint16_t(a);
    m.maxWeightsPerFace = uint16_t(b);
    m.boneCount = uint16_t(n);
    return true;
}

bool ReadSkinWeights(const DataObject& o, MeshData& m, std::string& error) {
    Cursor c(o);
    SkinWeightsData w;
    uint32_t n;
    if (!c.Str(w.boneName)) return Short(error, o, "bone name missing");
    if (!c.U32(n)) return Short(error, o, "weight count missing");
    // A weight takes two items, its vertex index and its value, and the offset matrix closes the
    // object with 16 more. Ten weights therefore need at least 36 items.
    if (uint64_t(n) * 2 + 16 > c.Remaining()) return Short(error, o, "weight count larger than the data");
    w.vertices.resize(n);
    w.weights.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!c.U32(w.vertices[i])) return Short(error, o, "bad vertex index data");
        if (w.vertices[i] >= m.VertexCount()) return Short(error, o, "weighted vertex index past the vertex count");
    }
    if (!ReadFloats(c, w.weights.data(), n)) return Short(error, o, "bad weight data");
    if (!ReadFloats(c, w.offset, 16)) return Short(error, o, "bad offset matrix");
    m.skinWeights.push_back(std::move(w));
    return true;
}

}  // namespace

// Takes eleven numbers in a fixed order: four diffuse, the power, three specular and three
// emissive. The first TextureFilename child names the texture and ends the search; without one,
// textureFile keeps the value the caller passed in.
bool ReadMaterial(const DataObject& o, MaterialData& md, std::string& error) {
    Cursor c(o);
    md.name = o.name;
    if (!ReadFloats(c, md.diffuse, 4) || !c.F32(md.power) || !ReadFloats(c, md.specular, 3) ||
        !ReadFloats(c, md.emissive, 3))
        return Short(error, o, "bad material data");
    for (const Child& ch : o.children) {
        if (ch.object && ch.object->Is("TextureFilename")) {
            Cursor t(*ch.object);
            if (!t.Str(md.textureFile)) return Short(error, *ch.object, "file name missing");
            break;
        }
    }
    return true;
}

bool ReadMatrix(const DataObject& o, float m[16], std::string& error) {
    Cursor c(o);
    if (!ReadFloats(c, m, 16)) return Short(error, o, "matrix needs 16 numbers");
    return true;
}

// Starts from an empty MeshData, reads vertices and faces from the object's own data, then hands
// each known child to its reader. On failure m may hold the parts read so far.
bool ReadMesh(const DataObject& o, MeshData& m, std::string& error) {
    m = MeshData();
    m.name = o.name;
    Cursor c(o);
    uint32_t nv;
    if (!c.U32(nv)) return Short(error, o, "vertex count missing");
    if (uint64_t(nv) * 3 > c.Remaining()) return Short(error, o, "vertex count larger than the data");
    m.positions.resize(size_t(nv) * 3);
    if (!ReadFloats(c, m.positions.data(), size_t(nv) * 3)) return Short(error, o, "bad vertex data");
    uint32_t nf;
    if (!c.U32(nf)) return Short(error, o, "face count missing");
    // Each face has at least its corner count item, so there cannot be more faces than items left.
    // Without the bound the reserve below would follow the raw count.
    if (nf > c.Remaining()) return Short(error, o, "face count larger than the data");
    m.faceStart.reserve(size_t(nf) + 1);
    // The leading 0 makes faceStart one longer than the face count, so the last face has an end
    // too. Faces with 3 and 4 corners give 0, 3, 7.
    m.faceStart.push_back(0);
    SafeReserve(m.faceIndices, uint64_t(nf) * 3, c);
    for (uint32_t f = 0; f < nf; ++f) {
        uint32_t k;
        if (!c.U32(k)) return Short(error, o, "face data is short");
        if (k < 3) return Short(error, o, "face with fewer than three corners");
        if (k > c.Remaining()) return Short(error, o, "face corner count larger than the data");
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t idx;
            if (!c.U32(idx)) return Short(error, o, "face data is short");
            if (idx >= nv) return Short(error, o, "face index past the vertex count");
            m.faceIndices.push_back(idx);
        }
        m.faceStart.push_back(uint32_t(m.faceIndices.size()));
    }
    m.faceMaterial.assign(nf, 0);
    // The children come after the faces because their readers compare counts and indices with
    // VertexCount and FaceCount. Children of other templates are passed over, since ok stays true.
    for (const Child& ch : o.children) {
        const DataObject* k = ch.object;
        if (!k) continue;
        bool ok = true;
        if (k->Is("MeshNormals")) ok = ReadNormals(*k, m, error);
        else if (k->Is("MeshTextureCoords")) ok = ReadTexCoords(*k, m, error);
        else if (k->Is("MeshVertexColors")) ok = ReadColors(*k, m, error);
        else if (k->Is("MeshMaterialList")) ok = ReadMaterialList(*k, m, error);
        else if (k->Is("XSkinMeshHeader")) ok = ReadSkinHeader(*k, m, error);
        else if (k->Is("SkinWeights")) ok = ReadSkinWeights(*k, m, error);
        if (!ok) return false;
    }
    return true;
}

bool ReadFrame(const DataObject& o, FrameData& fr, std::string& error) {
    fr = FrameData();
    fr.name = o.name;
    for (const Child& ch : o.children) {
        const DataObject* k = ch.object;
        // A reference may lead back to an enclosing frame, and following it would recurse without
        // end. Only nested objects are read, and these form a tree.
        if (!k || ch.isReference) continue;
        if (k->Is("FrameTransformMatrix")) {
            if (!ReadMatrix(*k, fr.transform, error)) return false;
            fr.hasTransform = true;
        } else if (k->Is("Mesh")) {
            fr.meshes.emplace_back();
            if (!ReadMesh(*k, fr.meshes.back(), error)) return false;
        } else if (k->Is("Frame")) {
            fr.children.emplace_back();
            if (!ReadFrame(*k, fr.children.back(), error)) return false;
        }
    }
    return true;
}

bool ReadAnimationKey(const DataObject& o, AnimationKeyData& kd, std::string& error) {
    Cursor c(o);
    uint32_t n;
    if (!c.U32(kd.keyType) || !c.U32(n)) return Short(error, o, "key type or count missing");
    if (kd.keyType != AnimationKeyData::Rotation && kd.keyType != AnimationKeyData::Scale &&
        kd.keyType != AnimationKeyData::Position && kd.keyType != AnimationKeyData::Matrix)
        return Short(error, o, "unexpected animation key type");
    if (uint64_t(n) * 2 > c.Remaining()) return Short(error, o, "key count larger than the data");
    kd.keys.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        AnimationKeyData::Key& k = kd.keys[i];
        uint32_t nv;
        if (!c.U32(k.time) || !c.U32(nv)) return Short(error, o, "key data is short");
        if (nv > c.Remaining()) return Short(error, o, "key value count larger than the data");
        k.values.resize(nv);
        if (!ReadFloats(c, k.values.data(), nv)) return Short(error, o, "bad key values");
        // Rotation needs 4 values, a matrix 16, scale and position 3. Extra values are accepted
        // and kept.
        uint32_t want = kd.keyType == AnimationKeyData::Rotation ? 4 : kd.keyType == AnimationKeyData::Matrix ? 16 : 3;
        if (nv < want) return Short(error, o, "key has too few values for its type");
    }
    return true;
}

// Accepts the children in any order: at most one Frame, and at most one AnimationKey of each key
// type. Repeated AnimationOptions overwrite the earlier ones.
bool ReadAnimation(const DataObject& o, AnimationData& a, std::string& error) {
    a = AnimationData();
    a.name = o.name;
    bool haveFrame = false;
    for (const Child& ch : o.children) {
        const DataObject* k = ch.object;
        if (!k) continue;
        if (k->Is("Frame")) {
            if (haveFrame) return Short(error, o, "animation frame name reference duplicated");
            haveFrame = true;
            // For a reference, k is the frame the parser resolved, so the name comes from the
            // target object.
            a.frameName = k->name;
        } else if (k->Is("AnimationKey")) {
            AnimationKeyData kd;
            if (!ReadAnimationKey(*k, kd, error)) return false;
            for (const AnimationKeyData& prev : a.keys)
                if (prev.keyType == kd.keyType) return Short(error, o, "animation key type duplicated");
            a.keys.push_back(std::move(kd));
        } else if (k->Is("AnimationOptions")) {
            Cursor c(*k);
            if (!c.U32(a.openClosed) || !c.U32(a.positionQuality)) return Short(error, *k, "bad options");
            a.hasOptions = true;
        }
    }
    return true;
}

bool ReadAnimationSet(const DataObject& o, AnimationSetData& s, std::string& error) {
    s = AnimationSetData();
    s.name = o.name;
    for (const Child& ch : o.children) {
        if (!ch.object || !ch.object->Is("Animation")) continue;
        s.animations.emplace_back();
        if (!ReadAnimation(*ch.object, s.animations.back(), error)) return false;
    }
    return true;
}

const DataObject* FindFirstMesh(const Document& doc) {
    // The top objects go in reversed so that the first one in the file is popped first. Children
    // are pushed the same way, which gives file order, depth first, without recursion.
    std::vector<const DataObject*> stack(doc.top.rbegin(), doc.top.rend());
    while (!stack.empty()) {
        const DataObject* o = stack.back();
        stack.pop_back();
        if (o->Is("Mesh")) return o;
        for (auto it = o->children.rbegin(); it != o->children.rend(); ++it)
            if (!it->isReference && it->object) stack.push_back(it->object);
    }
    return nullptr;
}

}  // namespace xfile
