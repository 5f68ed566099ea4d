#pragma once
// The effect files of the bump-mapped render passes: each loaded once, kept
// by name, and told about device loss and reset.
#include <cstdint>

#include "platform/d3dx/D3DXEffect.h"

struct EffectRecord {
    char name[256] = {};
    char file[512] = {};
    D3DXEffect* effect = nullptr;
    D3DXTECHNIQUE_DESC technique = {};
    EffectRecord* next = nullptr;
    EffectRecord* previous = nullptr;
};

class EffectMgr {
public:
    static constexpr int kLastErrorSize = 1024;

    EffectMgr() = default;
    virtual ~EffectMgr();
    EffectMgr(const EffectMgr&) = delete;
    EffectMgr& operator=(const EffectMgr&) = delete;

    // The device the effects are made on (the engine sets it at start).
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const { return m_pDevice; }

    void Init();
    // The record of that name when one exists (the file is not compared),
    // else a new one from the file; null when the file cannot be compiled or
    // has no technique that runs on the device.
    EffectRecord* CreateEffect(const char* name, const char* file);
    EffectRecord* FindEffect(const char* name) const;
    void Release();
    void OnLostDevice();
    void OnResetDevice();

    // The message of the last failed creation.
    const char* LastError() const { return m_szLastError; }
    EffectRecord* Head() const { return m_pHead; }

    uint8_t m_bInitialised = 0;

private:
    EffectRecord* m_pHead = nullptr;
    char m_szLastError[kLastErrorSize] = {};
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern EffectMgr g_EffectMgr;
