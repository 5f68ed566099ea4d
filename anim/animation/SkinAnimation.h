#pragma once
// The playable animations of a skinned model: binary files of per-frame key
// times and matrices under the model directory's "animations" folder, with
// the rotation and speed "animations\animations_desc.txt" gives each, and
// the sampler that turns a time into one local matrix per driven frame.
//
// Binary file, little-endian, no header: the animation name (128 bytes,
// NUL-padded), then tracks to the end of the file, each: the frame name (128
// bytes), an int32 key count n, n uint32 key times (ticks, ascending), n key
// matrices of 16 floats (row-major, translation in the fourth row).
#include <cstdint>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"

class ZCFrameNode;

struct ZSkinMeshNodeAnimation {
    static constexpr int kNameSize = 128;
    static constexpr int kTargets = 12;

    ZSkinMeshNodeAnimation();
    ~ZSkinMeshNodeAnimation();
    ZSkinMeshNodeAnimation(const ZSkinMeshNodeAnimation&) = delete;
    ZSkinMeshNodeAnimation& operator=(const ZSkinMeshNodeAnimation&) = delete;

    char name[kNameSize] = {};
    ZCFrameNode* targets[kTargets] = {};  // one per slot of the shared set list
    uint32_t keyCount = 0;
    std::vector<uint32_t> dwTime;
    std::vector<D3DXMATRIX> Mat;
    // The rotation of each key matrix (translation dropped), taken once at
    // loading: the sampler interpolates these.
    std::vector<D3DXQUATERNION> rotations;
    ZSkinMeshNodeAnimation* next = nullptr;
};

struct ZSkinMeshVoAnimation {
    static constexpr int kNameSize = 128;

    ZSkinMeshVoAnimation();
    ~ZSkinMeshVoAnimation();  // frees its tracks
    ZSkinMeshVoAnimation(const ZSkinMeshVoAnimation&) = delete;
    ZSkinMeshVoAnimation& operator=(const ZSkinMeshVoAnimation&) = delete;

    char name[kNameSize] = {};
    ZSkinMeshNodeAnimation* tracks = nullptr;
    float pitch = 0, yaw = 0, roll = 0;  // degrees
    D3DXMATRIX rotation;
    float ticksPerSecond = 4800.0f;
    ZSkinMeshVoAnimation* next = nullptr;
};

// One sample of a track at tick t (already wrapped or held by the caller):
// the pose between the two keys around t, position interpolated linearly and
// rotation spherically. Keys past the last are never read; a track whose key
// times are not ascending holds its last key once the search reaches it.
void SampleTrack(const ZSkinMeshNodeAnimation& track, uint32_t t, D3DXMATRIX* out);
