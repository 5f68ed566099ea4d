#pragma once
// The three shadow-map render targets shared by the projected character
// shadows and the tree shadow. Slot 0 belongs to the tree shadow; slots 1 and
// 2 go to the two characters nearest the camera that ask for one, and a
// nearer character takes the farther holder's slot.
#include <cstdint>

#include "platform/gfx/GfxDevice.h"

struct EWorldObject;

class EShadowMaps {
public:
    static constexpr int kSlots = 3;
    static constexpr int kMaxSize = 512;

    EShadowMaps() = default;
    virtual ~EShadowMaps();
    EShadowMaps(const EShadowMaps&) = delete;
    EShadowMaps& operator=(const EShadowMaps&) = delete;

    // The device the maps are made on (the engine's device when null).
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }

    // Makes the three targets and their depth surfaces: the device's largest
    // texture size capped at 512, divided by the texture-size divisor. A
    // target that fails leaves its fields null. Owners start empty.
    void Create();
    // Clears the owners and releases every surface and texture.
    void Release();
    void ReleaseAll();

    // The slot `owner` holds or takes now (1 or 2), 0 for none. A null owner
    // gets 0 and changes nothing (the tree shadow's slot).
    int AcquireSlot(EWorldObject* owner);
    // Clears `owner` from every slot it holds.
    void ReleaseSlot(EWorldObject* owner);

    pgfx::GfxTexture* Texture(int slot) const { return Valid(slot) ? m_pTextures[slot] : nullptr; }
    pgfx::GfxSurface* Surface(int slot) const { return Valid(slot) ? m_pSurfaces[slot] : nullptr; }
    pgfx::GfxSurface* Depth(int slot) const { return Valid(slot) ? m_pDepth[slot] : nullptr; }
    EWorldObject* Owner(int slot) const { return Valid(slot) ? m_pOwners[slot] : nullptr; }
    int Size(int slot) const { return Valid(slot) ? m_iSizes[slot] : 0; }

private:
    static bool Valid(int slot) { return slot >= 0 && slot < kSlots; }
    pgfx::GfxDevice* Device() const;

    pgfx::GfxTexture* m_pTextures[kSlots] = {};
    pgfx::GfxSurface* m_pSurfaces[kSlots] = {};
    pgfx::GfxSurface* m_pDepth[kSlots] = {};
    EWorldObject* m_pOwners[kSlots] = {};
    int m_iSizes[kSlots] = {};
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern EShadowMaps ShadowMaps;
