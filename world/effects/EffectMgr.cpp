/*
 * Keeps compiled D3DX effects in a linked list and finds them by name, so a second request for a
 * name returns the record already there. Creating one compiles the file, selects the first
 * technique that the device accepts and puts the record at the head of the list. The device has to
 * be set before that. Device loss and reset are passed on to the listed effects, and Release is
 * the call that gives the effects themselves back.
 */
#include "world/effects/EffectMgr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/MemTracker.h"

EffectMgr g_EffectMgr;

namespace {

const char* ErrorName(HRESULT hr) {
    if (uint32_t(hr) == 0x8876086Cu) return "D3DERR_INVALIDCALL";
    if (uint32_t(hr) == 0x88760B59u) return "D3DXERR_INVALIDDATA";
    return "UNKNOWN";
}

}  // namespace

EffectMgr::~EffectMgr() {
    // Effects still alive at exit belong to a device that may be gone: only
    // the records' memory is given back here.
    while (m_pHead) {
        EffectRecord* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
}

void EffectMgr::Init() { m_bInitialised = 1; }

EffectRecord* EffectMgr::FindEffect(const char* name) const {
    for (EffectRecord* r = m_pHead; r; r = r->next)
        if (CompareNames(r->name, name) == 0) return r;
    return nullptr;
}

EffectRecord* EffectMgr::CreateEffect(const char* name, const char* file) {
    if (!name || !file) return nullptr;
    if (EffectRecord* r = FindEffect(name)) return r;

    D3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr = D3DXCreateEffectFromFile(m_pDevice, file, &effect, &messages);
    if (DxFailed(hr) || !effect) {
        std::string text;
        // The text ends at its terminator or at the buffer's size, whichever comes first, and is
        // copied before the buffer is released below.
        if (messages && messages->GetBufferPointer())
            text.assign(static_cast<const char*>(messages->GetBufferPointer()),
                        strnlen(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()));
        // The low 16 bits of the result are printed, so 0x8876086C shows as 2156. Text too long
        // for the buffer is cut off.
        std::snprintf(m_szLastError, sizeof m_szLastError, "effect %s (%s) create error %s (%i): %s!", name, file,
                      ErrorName(hr), int(uint32_t(hr) & 0xFFFF), text.c_str());
        if (messages) messages->Release();
        if (effect) effect->Release();
        return nullptr;
    }
    if (messages) messages->Release();

    D3DXTECHNIQUE_DESC desc{};
    // An effect can compile and still have no technique for this card, in which case it is dropped
    // without a record.
    if (DxFailed(effect->FindNextValidTechnique(nullptr, &desc)) || DxFailed(effect->SetTechnique(desc.Name)) ||
        DxFailed(effect->Validate())) {
        effect->Release();
        return nullptr;
    }

    auto* r = new EffectRecord();
    // Release takes this count back once for each record.
    MemTracker::Add("efekt");
    StrCopy(r->name, name);
    StrCopy(r->file, file);
    r->effect = effect;
    r->technique = desc;
    r->next = m_pHead;
    if (m_pHead) m_pHead->previous = r;
    m_pHead = r;
    return r;
}

void EffectMgr::Release() {
    while (m_pHead) {
        EffectRecord* next = m_pHead->next;
        if (m_pHead->effect) m_pHead->effect->Release();
        MemTracker::Remove("efekt");
        delete m_pHead;
        m_pHead = next;
    }
    m_bInitialised = 0;
}

void EffectMgr::OnLostDevice() {
    // This must run before the device is reset, since effects may hold resources that block it;
    // OnResetDevice follows afterwards.
    for (EffectRecord* r = m_pHead; r; r = r->next)
        if (r->effect) r->effect->OnLostDevice();
}

void EffectMgr::OnResetDevice() {
    for (EffectRecord* r = m_pHead; r; r = r->next)
        if (r->effect) r->effect->OnResetDevice();
}
