#pragma once
// The registry of loaded skinned models: each path is loaded once and its
// tree handed to every character that names it, counted. Models whose files
// lie in one directory share one list of binary animations, read from disk
// by the first of them, through a shared set list of at most 12 models.
#include <cstdint>

#include "platform/gfx/GfxDevice.h"

class CSkinMesh;

struct ZVoSkinMesh {
    static constexpr int kPathSize = 260;
    ZVoSkinMesh();
    ~ZVoSkinMesh();
    char path[kPathSize] = {};
    CSkinMesh* root = nullptr;
    int32_t references = 0;
    ZVoSkinMesh* next = nullptr;
};

struct strSkinMeshVoAnimationSet {
    static constexpr int kSlots = 12;
    strSkinMeshVoAnimationSet();
    ~strSkinMeshVoAnimationSet();
    int32_t count = 0;
    CSkinMesh* slots[kSlots] = {};
};

class SkinMeshRegistryImpl {
public:
    // The model of a path, loaded on first use (on the device given to
    // SetDevice); null when it cannot be loaded (reported on every call).
    ZVoSkinMesh* Get(const char* path);
    void Release(ZVoSkinMesh* entry);

    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    ZVoSkinMesh* First() const { return m_pHead; }

private:
    ZVoSkinMesh* m_pHead = nullptr;
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern SkinMeshRegistryImpl SkinMeshRegistry;
