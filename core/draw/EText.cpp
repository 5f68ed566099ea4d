/*
 * Owns a text's vertex buffer: the destructor releases it, and clearing the pointer afterwards
 * makes a second ReleaseBuffer call do nothing.
 */
#include "core/draw/EText.h"

#include "core/console/MemTracker.h"
#include "platform/gfx/GfxDevice.h"

EText::EText() {
    MemTracker::Add("::EText");
    ++g_iLiveDirectA;
}

EText::~EText() {
    ReleaseBuffer();
    MemTracker::Remove("::EText");
    --g_iLiveDirectA;
}

void EText::ReleaseBuffer() {
    if (!vertexBuffer) return;
    vertexBuffer->Release();
    vertexBuffer = nullptr;
    MemTracker::Remove("ETextVB");
    --g_iLiveIndirectA;
}
