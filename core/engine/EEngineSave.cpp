// The engine's block of a save game: the level objects and the glass panes.
#include <cstdio>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectRef.h"
#include "core/engine/SlotRecord.h"

namespace {

// One line on the console for a block that cannot be read on.
void Refuse(const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "*** Saved game: %s", what);
    Console::Print(line);
}

bool IsPointLight(const EWorldObject& o) { return o.m_iType == OBJ_POINT_LIGHT; }

// Reads a kind block into an object made for it alone, then drops it.
template <class Payload> bool LoadIntoScratch(Payload* scratch, FILE* file, const char* refusal) {
    if (!scratch) {
        Refuse(refusal);
        return false;
    }
    const bool ok = scratch->LoadGame(file);
    scratch->Destroy();
    delete scratch;
    return ok;
}

}  // namespace

bool EEngine::SaveGame(FILE* file) {
    if (!file) return false;
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || !o.m_bLevelObject) continue;
        if (!WriteObjectRef(file, &o, this)) return false;
        if (MeshPayload* mesh = MeshOf(&o)) {
            if (!mesh->SaveGame(file)) return false;
        } else if (LightPayload* light = LightOf(&o); light && IsPointLight(o)) {
            if (!light->SaveGame(file)) return false;
        }
    }
    return WriteBool(file, 0) && SavePanes(file);
}

bool EEngine::SavePanes(FILE* file) {
    if (!file) return false;
    int32_t count = 0;
    for (PanePayload* pane : m_pPanes)
        if (pane) ++count;
    if (!WriteInt(file, count)) return false;
    for (int i = 0; i < kMaxPanes; ++i) {
        if (!m_pPanes[i]) continue;
        if (!WriteFloat(file, m_fPaneLife[i]) || !m_pPanes[i]->SaveGame(file)) return false;
    }
    return true;
}

void EEngine::DestroyPanes() {
    for (int i = 0; i < kMaxPanes; ++i) {
        if (!m_pPanes[i]) continue;
        m_pPanes[i]->Destroy();
        delete m_pPanes[i];
        m_pPanes[i] = nullptr;
        m_fPaneLife[i] = 0;
        MemTracker::Remove("m_pPanes");
        --g_iLiveDirectA;
    }
}

bool EEngine::LoadPanes(FILE* file) {
    DestroyPanes();
    if (!file) return false;
    int32_t count = 0;
    if (!ReadInt(file, &count)) {
        Refuse("the file ends before the glass pane count");
        return false;
    }
    if (count < 0 || count > kMaxPanes) {
        char what[96];
        std::snprintf(what, sizeof what, "%d glass panes, more than the %d there is room for", int(count), kMaxPanes);
        Refuse(what);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        float life = 0;
        if (!ReadFloat(file, &life)) {
            Refuse("the file ends inside the glass panes");
            return false;
        }
        PanePayload* pane = m_pPayloads->NewPaneForLoad();
        if (!pane) {
            Refuse("a glass pane could not be made to read its block");
            return false;
        }
        MemTracker::Add("m_pPanes");
        ++g_iLiveDirectA;
        m_pPanes[i] = pane;
        m_fPaneLife[i] = life;
        if (!pane->LoadGame(file)) {
            // A pane read in part is dropped, not drawn.
            DestroyPanes();
            Refuse("a glass pane's block is damaged");
            return false;
        }
    }
    return true;
}

EWorldObject* EEngine::RestoreSavedObject(const EWorldObject& image, const Orientation& o,
                                          const D3DXVECTOR3& scale) {
    EWorldObject* obj = FindObjectByHandle(image.m_Handle);
    if (!obj) {
        ObjectDesc desc;
        DescFromRecord(image, o, scale, &desc);
        obj = AddObject(&desc);
        if (!obj) return nullptr;  // its file is gone, or the table is full
        obj->m_bLevelObject = 1;
        obj->m_Handle = image.m_Handle;
    }
    obj->m_bRestored = 1;
    SetObjectPosition(obj, image.m_vPos);
    SetObjectState(obj, image.m_dwState, 0xFFFFFFFFu);
    SetObjectFlags(obj, image.m_dwFlags, 0xFFFFFFFFu);  // makes or frees the rigid body
    RestoreRecordFields(obj, image, *this);
    // A live slot stays live whatever the record's active byte says, and
    // everything the save holds belongs to the world.
    obj->m_bActive = 1;
    obj->m_bLevelObject = 1;
    if (obj->m_iType == OBJ_SKINNED) SetObjectAnimation(obj, image.m_szAnimName, image.m_bAnimLoop != 0, 0);
    return obj;
}

bool EEngine::LoadKindBlock(FILE* file, EWorldObject* obj, int savedType) {
    // The block that follows is the one the saved kind wrote; a slot of
    // another kind, or no slot at all, reads it into a scratch object that
    // is dropped afterwards, so the rest of the save stays in step.
    if (savedType == OBJ_MESH) {
        if (obj && obj->m_iType == OBJ_MESH)
            if (MeshPayload* mesh = MeshOf(obj)) return mesh->LoadGame(file);
        return LoadIntoScratch(m_pPayloads->NewMesh(), file, "a mesh's block cannot be read");
    }
    if (savedType == OBJ_POINT_LIGHT) {
        if (obj && IsPointLight(*obj))
            if (LightPayload* light = LightOf(obj)) return light->LoadGame(file);
        LightPayload* scratch = m_pPayloads->NewLight();
        if (scratch) scratch->m_iIndex = -1;  // it holds no device light to switch off when dropped
        return LoadIntoScratch(scratch, file, "a light's block cannot be read");
    }
    return true;
}

bool EEngine::LoadEntries(FILE* file) {
    for (;;) {
        uint8_t marker = 0;
        if (ReadBytes(file, &marker, 1) != 1) {
            Refuse("the file ends before the end of the world objects");
            return false;
        }
        if (marker == 0) return true;
        if (marker != 1) {
            Refuse("a world object entry is damaged");
            return false;
        }
        EWorldObject image;
        Orientation o;
        D3DXVECTOR3 scale{1, 1, 1};
        if (!ReadSlotRecord(file, image) || !ReadOrientation(file, &o) || !ReadVec3(file, scale)) {
            Refuse("the file ends inside a world object");
            return false;
        }
        EWorldObject* obj = RestoreSavedObject(image, o, scale);
        if (!obj) {
            char what[200];
            std::snprintf(what, sizeof what, "%s could not be made again", image.m_szFileName);
            Refuse(what);
        }
        if (!LoadKindBlock(file, obj, image.m_iType)) {
            Refuse("a world object's own block is damaged");
            return false;
        }
    }
}

bool EEngine::LoadGame(FILE* file) {
    if (!file) return false;
    for (EWorldObject& o : m_Objects) o.m_bRestored = 0;
    const bool ok = LoadEntries(file) && LoadPanes(file);
    // Only a block read whole says which level objects are gone.
    if (ok)
        for (EWorldObject& o : m_Objects)
            if (o.m_bActive && o.m_bLevelObject && !o.m_bRestored) DeleteObject(&o);
    ForceUpdateAll();
    m_pServices->CatchRebuildAll();
    m_pServices->IntersectRebuildAll();
    return ok;
}
