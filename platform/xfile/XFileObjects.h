#pragma once
// Typed views of the standard .x objects: meshes with their normals, texture
// coordinates, colours, materials and skin weights; frames; animation sets.
// Each reader checks every count and index against the data it covers and
// fails with a message instead of trusting the file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xfile/XFile.h"

namespace xfile {

struct MaterialData {
    std::string name;
    float diffuse[4] = {1, 1, 1, 1};  // faceColor: r, g, b, a
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    std::string textureFile;          // empty when none is named
};

struct SkinWeightsData {
    std::string boneName;             // transformNodeName
    std::vector<uint32_t> vertices;   // indices into MeshData positions
    std::vector<float> weights;
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct MeshData {
    static constexpr int kMaxTexSets = 3;

    std::string name;
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<uint32_t> faceStart;     // face f uses faceIndices[faceStart[f] .. faceStart[f + 1])
    std::vector<uint32_t> faceIndices;

    bool hasNormals = false;
    std::vector<float> normals;          // x, y, z per normal
    std::vector<uint32_t> normalIndices; // parallel to faceIndices

    int texSets = 0;                     // MeshTextureCoords children read, in order
    std::vector<float> texcoords[kMaxTexSets];  // u, v per vertex

    bool hasColors = false;
    std::vector<float> colors;           // r, g, b, a per vertex (white where not given)

    std::vector<uint32_t> faceMaterial;  // material index per face (0 without a list)
    std::vector<MaterialData> materials;

    bool hasSkinHeader = false;
    uint16_t maxWeightsPerVertex = 0, maxWeightsPerFace = 0, boneCount = 0;
    std::vector<SkinWeightsData> skinWeights;

    size_t VertexCount() const { return positions.size() / 3; }
    size_t FaceCount() const { return faceStart.empty() ? 0 : faceStart.size() - 1; }
};

bool ReadMesh(const DataObject& mesh, MeshData& out, std::string& error);
bool ReadMaterial(const DataObject& material, MaterialData& out, std::string& error);
// FrameTransformMatrix (or a bare Matrix4x4 object): 16 floats, row-major.
bool ReadMatrix(const DataObject& obj, float m[16], std::string& error);

struct FrameData {
    std::string name;
    bool hasTransform = false;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<MeshData> meshes;
    std::vector<FrameData> children;
};
bool ReadFrame(const DataObject& frame, FrameData& out, std::string& error);

struct AnimationKeyData {
    enum : uint32_t { Rotation = 0, Scale = 1, Position = 2, Matrix = 4 };
    struct Key {
        uint32_t time = 0;
        std::vector<float> values;   // as stored (rotation: w, x, y, z)
    };
    uint32_t keyType = 0;
    std::vector<Key> keys;
};

struct AnimationData {
    std::string name;
    std::string frameName;           // from the Frame reference (or a nested Frame)
    std::vector<AnimationKeyData> keys;
    bool hasOptions = false;
    uint32_t openClosed = 0, positionQuality = 0;
};

struct AnimationSetData {
    std::string name;
    std::vector<AnimationData> animations;
};

bool ReadAnimationKey(const DataObject& key, AnimationKeyData& out, std::string& error);
bool ReadAnimation(const DataObject& anim, AnimationData& out, std::string& error);
bool ReadAnimationSet(const DataObject& set, AnimationSetData& out, std::string& error);

// Finds the first Mesh object in the file, depth first through frames.
const DataObject* FindFirstMesh(const Document& doc);

}  // namespace xfile
