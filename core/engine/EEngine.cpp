// The world-object table: creation, deletion, look-up and naming.
#include "core/engine/EEngine.h"

#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "core/base/Random.h"

// Static storage keeps the 4096-slot table off the stack. EngineDeathOwn points here until it is
// given another engine.
EEngine Engine;
// Starts with the same direction as the engine's default m_vSkyLightDir.
D3DXVECTOR3 g_vMainLightDir{-1.0f, -0.5f, 0.5f};

namespace {

// The payloads a slot owns are counted by the memory-tag tracker under fixed
// tags, on the engine's live-record counter, from creation to freeing.
void TagCreated(const char* tag) {
    // Each call needs one TagFreed with the same tag when the payload goes, or both counts drift.
    // Sprites and characters are not counted here.
    MemTracker::Add(tag);
    ++g_iLiveDirectA;
}

void TagFreed(const char* tag) {
    MemTracker::Remove(tag);
    --g_iLiveDirectA;
}

// A file name that does not fit the slot's field is refused with a console
// line: cut short it would name another file. True when it fits.
bool FileNameFits(const char* fileName, size_t bufferSize) {
    // The bounded length keeps the read inside a descriptor field that has no terminator. The
    // strict comparison below leaves room for the terminating zero in the slot's field.
    const size_t n = strnlen(fileName, bufferSize);
    if (n < static_cast<size_t>(EWorldObject::kFileNameSize)) return true;
    std::string line = "*** File name too long: ";
    line.append(fileName, n);
    Console::Print(line.c_str());
    return false;
}

}  // namespace

// The empty factory stands in from the start, so AddObject can call m_pPayloads without a null
// test. The service pointers have no such default.
EEngine::EEngine() : m_pPayloads(&EmptyPayloadFactory()) {
    for (int i = 0; i < kMaxObjects; ++i) {
        m_Objects[i].m_iSlot = i;
        m_Objects[i].m_Handle.slot = i;
    }
}

EEngine::~EEngine() = default;


void EEngine::SetPayloadFactory(PayloadFactory* factory) {
    // Null brings back the empty factory, which keeps m_pPayloads non-null.
    m_pPayloads = factory ? factory : &EmptyPayloadFactory();
}

MeshPayload* EEngine::MeshOf(EWorldObject* obj) {
    // The type test is what makes the cast below valid, since m_pObject holds a different payload
    // class for each kind. A slot that is inactive or of another kind gives null, and so does a
    // mesh slot without a payload.
    if (!obj || !obj->m_bActive || obj->m_iType != OBJ_MESH) return nullptr;
    return static_cast<MeshPayload*>(obj->m_pObject);
}

LightPayload* EEngine::LightOf(EWorldObject* obj) {
    if (!obj || !obj->m_bActive) return nullptr;
    // All three light kinds share one payload class.
    if (obj->m_iType != OBJ_POINT_LIGHT && obj->m_iType != OBJ_SPOT_LIGHT && obj->m_iType != OBJ_DIRECTIONAL_LIGHT)
        return nullptr;
    return static_cast<LightPayload*>(obj->m_pObject);
}

SpritePayload* EEngine::SpriteOf(EWorldObject* obj) {
    if (!obj || !obj->m_bActive || obj->m_iType != OBJ_SPRITE) return nullptr;
    return static_cast<SpritePayload*>(obj->m_pObject);
}

CharacterPayload* EEngine::CharacterOf(EWorldObject* obj) {
    if (!obj || !obj->m_bActive || obj->m_iType != OBJ_SKINNED) return nullptr;
    return static_cast<CharacterPayload*>(obj->m_pObject);
}

// ---------------------------------------------------------------------------

int EEngine::ChooseLightIndex(const EWorldObject* self) const {
    // The lowest index from 10 up that no other live light uses.
    int candidate = kFirstLightIndex;
    // After a clash the scan starts again from slot 0, because the next number may belong to a
    // slot already passed. With index 11 in slot 0 and 10 in slot 1, candidate 10 clashes at slot
    // 1, 11 then clashes at slot 0, and the third scan finds no clash and gives 12.
    for (bool clash = true; clash;) {
        clash = false;
        for (const EWorldObject& o : m_Objects) {
            // A live slot can lack a payload, so the pointer is tested before it is read as a
            // light.
            if (&o == self || !o.m_bActive || !o.m_pObject) continue;
            if (o.m_iType != OBJ_POINT_LIGHT && o.m_iType != OBJ_SPOT_LIGHT && o.m_iType != OBJ_DIRECTIONAL_LIGHT)
                continue;
            if (static_cast<const LightPayload*>(o.m_pObject)->m_iIndex == candidate) {
                ++candidate;
                clash = true;
                break;
            }
        }
    }
    return candidate;
}

// Fills the lowest free slot from the descriptor, builds the payload for its kind, then registers
// the object. Gives null for a null descriptor, a name that is too long, a full table, or a mesh
// or sprite that could not be made. A missing character or light payload does not stop creation,
// so callers must be ready for an object whose m_pObject is null.
EWorldObject* EEngine::AddObject(const ObjectDesc* desc) {
    if (!desc) return nullptr;
    WriteTech("EEngine::AddObject");

    // Checked before a slot is claimed, so a refusal leaves nothing to undo.
    if (!FileNameFits(desc->fileName, sizeof desc->fileName)) return nullptr;

    pgfx::D3DLIGHT8 light{};
    switch (desc->type) {
        case OBJ_POINT_LIGHT:
            light.Type = pgfx::D3DLIGHT_POINT;
            light.Ambient = {0.5f, 0.5f, 0.5f, 0.5f};
            light.Position = desc->position;
            light.Range = desc->range;
            // Linear falloff term: it reaches 1 at 250 units (0.004 * 250). The spot light's 0.01
            // reaches 1 at 100.
            light.Attenuation1 = 0.004f;
            break;
        case OBJ_SPOT_LIGHT: {
            Orientation o = desc->orientation;
            light.Type = pgfx::D3DLIGHT_SPOT;
            light.Position = desc->position;
            light.Direction = *o.GetForward();
            light.Diffuse = {1, 1, 1, 1};
            light.Ambient = {1, 1, 1, 1};
            light.Range = 640;
            light.Falloff = 1;
            // Direct3D takes whole cone angles in radians: an inner cone of 90 degrees inside an
            // outer one of 180.
            light.Theta = 1.5707964f;
            light.Phi = 3.1415927f;
            light.Attenuation1 = 0.01f;
            break;
        }
        case OBJ_DIRECTIONAL_LIGHT:
            light.Type = pgfx::D3DLIGHT_DIRECTIONAL;
            light.Ambient = {1, 1, 1, 1};
            light.Position = desc->position;
            light.Direction = desc->direction;
            light.Range = 640;
            break;
        default:
            break;
    }

    // Freed slots are used again, so a kept pointer may later refer to a different object; the
    // handle tells the two apart.
    int index = 0;
    while (index < kMaxObjects && m_Objects[index].m_bActive) ++index;
    if (index == kMaxObjects) {
        Console::Print("*** Over Objects Limit!");
        WriteTech("Over objects limit!");
        return nullptr;
    }

    EWorldObject* obj = &m_Objects[index];
    // DeleteObject leaves many fields as they were, so the previous object's values are cleared
    // here.
    obj->Reset();
    // Gives 50 to 99 for a non-negative draw: 123 % 50 is 23, plus 50 makes 73.
    obj->m_iRandom = GameRand() % 50 + 50;
    StrCopy(obj->m_szFileName, desc->fileName);
    obj->m_fRange = desc->range;
    // Time, random number and slot together identify the object. A reused slot gets a new time and
    // draw, so a handle to its former object should no longer match.
    obj->m_Handle.time = m_pServices->Milliseconds();
    obj->m_Handle.random = GameRand();
    obj->m_Handle.slot = index;
    obj->m_iSlot = index;
    // Set before the payload is built because look-ups such as MeshOf ignore inactive slots. Every
    // failure path below must therefore clear it again.
    obj->m_bActive = 1;
    // A caller that wants the object removed with the level must set this afterwards.
    obj->m_bLevelObject = 0;
    obj->m_bCentre = desc->centre;
    WriteTech("Add object inside");

    switch (desc->type) {
        case OBJ_MESH: {
            WriteTech("Mesh");
            MeshPayload* mesh = m_pPayloads->NewMesh();
            // At this point nothing has been tagged, counted or registered, so deleting the
            // payload and clearing the active mark undoes everything.
            if (!mesh || !mesh->Create(desc->fileName, desc->centre != 0)) {
                delete mesh;
                Console::Print(desc->fileName);
                Console::Print("Nie Created!");
                WriteTech("Nie created");
                obj->m_bActive = 0;
                return nullptr;
            }
            TagCreated("EMesh");
            obj->m_pObject = mesh;
            mesh->SetOwner(obj);
            // Set here as well as at the end, because MeshOf finds no mesh until the slot carries
            // this type. The setters below come after both the pointer and the type for that
            // reason.
            obj->m_iType = OBJ_MESH;
            SetObjectPosition(obj, desc->position);
            SetObjectOrientation(obj, desc->orientation);
            SetObjectScale(obj, desc->scale);
            if (desc->flags & FLAG_RIGID_BODY) {
                WriteTech("Physics");
                // The factory may give none; the mesh then stays without a rigid body and nothing
                // is tagged.
                obj->m_pRigidBody = m_pPayloads->NewRigidBody();
                if (obj->m_pRigidBody) TagCreated("ERigidBodyVerlet");
            }
            break;
        }
        case OBJ_SKINNED: {
            WriteTech("skinmesh");
            WriteTech(desc->fileName);
            CharacterPayload* character = m_pPayloads->NewCharacter(desc->fileName, obj);
            WriteTech(character ? "Created" : "Nie created");
            obj->m_pObject = character;
            obj->m_iType = OBJ_SKINNED;
            SetObjectPosition(obj, desc->position);
            SetObjectOrientation(obj, desc->orientation);
            SetObjectScale(obj, desc->scale);
            // A failed character only prints a line. The slot stays live with a null payload, and
            // creation goes on to the shadow and the registration.
            if (!character) {
                std::string line(desc->fileName);
                line += " FAILED!";
                Console::Print(line.c_str());
            }
            WriteTech("Przed ShadowProjected");
            obj->m_pShadowProjected = m_pPayloads->NewShadowProjected(obj);
            if (obj->m_pShadowProjected) TagCreated("EShadowProjected");
            WriteTech("Po ShadowProjected");
            break;
        }
        case OBJ_SPRITE: {
            WriteTech("sprite");
            int32_t spriteSlot = 0;
            SpritePayload* sprite = m_pPayloads->AddSprite(obj, *desc, &spriteSlot);
            // Slot number 0 means failure even when a payload came back; that payload is handed
            // back to the factory before the slot is given up.
            if (!sprite || spriteSlot == 0) {
                if (sprite) m_pPayloads->RemoveSprite(obj, sprite);
                obj->m_pObject = nullptr;
                obj->m_iSpriteSlot = 0;
                obj->m_bActive = 0;
                return nullptr;
            }
            obj->m_pObject = sprite;
            obj->m_iSpriteSlot = spriteSlot;
            obj->m_iType = OBJ_SPRITE;
            SetObjectPosition(obj, desc->position);
            SetObjectOrientation(obj, desc->orientation);
            break;
        }
        case OBJ_POINT_LIGHT:
        case OBJ_SPOT_LIGHT:
        case OBJ_DIRECTIONAL_LIGHT: {
            WriteTech("light");
            LightPayload* lp = m_pPayloads->NewLight();
            if (lp) {
                TagCreated("ELight");
                lp->m_iIndex = ChooseLightIndex(obj);
                // The light table has 512 entries and numbering starts at 10, so indices 10 to 511
                // get an entry. A light numbered 512 or more is still created but is missing from
                // m_pLights.
                if (lp->m_iIndex < kMaxLights) m_pLights[lp->m_iIndex] = lp;
                obj->m_pObject = lp;
                lp->SetOwner(obj);
                obj->m_iType = desc->type;
                lp->Create(light);
            }
            break;
        }
        default:
            break;
    }

    WriteTech("added");
    // For kinds without a case above, and for a light whose payload was not made, this is the only
    // place the type is set.
    obj->m_iType = desc->type;
    obj->m_dwState = static_cast<uint32_t>(desc->state);
    obj->m_dwCollisionClass = static_cast<uint32_t>(desc->collisionClass);
    obj->m_dwFlags = static_cast<uint32_t>(desc->flags);
    obj->m_fDisappearRange = desc->disappearRange;

    ++m_iObjectCount;
    // Registration comes last, so the other subsystems receive only objects whose fields are
    // filled in, and failed ones never reach them.
    m_pServices->CatchAddWorldObject(obj);
    m_pServices->IntersectAddObject(obj);
    WriteTech("exiting");
    return obj;
}

EWorldObject* EEngine::AddSimpleObject(int type, const char* fileName, uint32_t state, uint32_t flags,
                                       const D3DXVECTOR3* position, const D3DXVECTOR3* scale) {
    // Arguments passed as null leave the descriptor's own defaults in place.
    ObjectDesc desc;
    desc.type = type;
    desc.state = static_cast<int32_t>(state);
    desc.flags = static_cast<int32_t>(flags);
    if (fileName) {
        // The size covers the whole string and its terminator, so the full length is measured
        // before the copy into the fixed field.
        if (!FileNameFits(fileName, std::strlen(fileName) + 1)) return nullptr;
        StrCopy(desc.fileName, fileName);
    }
    if (position) desc.position = *position;
    if (scale) desc.scale = *scale;
    return AddObject(&desc);
}

// Kinds are matched as whole values, not as a mask: 4 is a centred mesh, 8 the same without
// centring, and a sum such as 3 does nothing.
void EEngine::CacheFile(const char* fileName, int kind) {
    if (!fileName) return;
    int type = -1;
    bool centre = true;
    switch (kind) {
        case 1: m_pServices->CacheTexture(fileName); return;
        case 16: m_pServices->CacheWave(fileName); return;
        case 2: type = OBJ_SPRITE; break;
        case 4: type = OBJ_MESH; break;
        case 8: type = OBJ_MESH; centre = false; break;
        case 32: type = OBJ_SKINNED; break;
        default: return;
    }
    ObjectDesc desc;
    desc.type = type;
    desc.centre = centre ? 1 : 0;
    if (!FileNameFits(fileName, std::strlen(fileName) + 1)) return;
    StrCopy(desc.fileName, fileName);
    // The object exists only for this line, but it needs a free slot and passes through both
    // registrations, so a full table caches nothing of these kinds.
    if (EWorldObject* obj = AddObject(&desc)) DeleteObject(obj);
}

// Frees what the slot owns, unregisters it, drops the engine's own pointers to it, and only then
// marks it free. Null and inactive slots are ignored, so a second call on a slot still free does
// nothing.
void EEngine::DeleteObject(EWorldObject* obj) {
    if (!obj || !obj->m_bActive) return;
    {
        char line[256];
        std::snprintf(line, sizeof line, "Delete object, Type==%i, name==%s", obj->m_iType, obj->m_szFileName);
        WriteTech(line);
    }

    if (obj->m_pRigidBody) {
        obj->m_pRigidBody->Release();
        WriteTech("Fizyka");
        delete obj->m_pRigidBody;
        obj->m_pRigidBody = nullptr;
        TagFreed("ERigidBodyVerlet");
    }
    WriteTech("DeleteObject 1");

    if (obj->m_iType == OBJ_SKINNED) {
        WriteTech("DeleteObject 11");
        // Objects linked to this character's sockets lose the link now, or they would go on
        // following a slot that is free or holds something else.
        for (EWorldObject& o : m_Objects) {
            if (&o != obj && o.m_bActive && o.m_pSocketTarget == obj) {
                o.m_pSocketTarget = nullptr;
                o.m_bSocketLink = 0;
            }
        }
        WriteTech("DeleteObject 2");
    }

    if (obj->m_iType == OBJ_MESH) {
        WriteTech("DeleteObject 21");
        if (MeshPayload* mesh = static_cast<MeshPayload*>(obj->m_pObject)) {
            mesh->Destroy();
            WriteTech("DeleteObject 22");
            delete mesh;
            TagFreed("EMesh");
        }
        obj->m_pObject = nullptr;
        WriteTech("DeleteObject 23");
        WriteTech("DeleteObject 24");
        // Runs after the mesh pointer is cleared, so a rebuild cannot reach the freed payload
        // through this slot, which still counts as active.
        if (obj->m_dwFlags & FLAG_RECEIVES_SHADOWS) {
            for (EWorldObject& o : m_Objects)
                if (o.m_bActive && o.m_iType == OBJ_SKINNED && o.m_pShadowProjected)
                    o.m_pShadowProjected->RebuildReceivers();
        }
        WriteTech("DeleteObject 25");
    } else {
        WriteTech("DeleteObject 3");
    }

    if (LightPayload* lp = LightOf(obj)) {
        // The entry is cleared only if it holds this very light; an index past the table has no
        // entry to clear.
        if (lp->m_iIndex >= 0 && lp->m_iIndex < kMaxLights && m_pLights[lp->m_iIndex] == lp)
            m_pLights[lp->m_iIndex] = nullptr;
        lp->Destroy();
        delete lp;
        TagFreed("ELight");
        obj->m_pObject = nullptr;
        WriteTech("DeleteObject 4");
    }

    if (obj->m_iType == OBJ_SPRITE) {
        WriteTech(obj->m_szFileName);
        if (SpritePayload* sprite = static_cast<SpritePayload*>(obj->m_pObject)) m_pPayloads->RemoveSprite(obj, sprite);
        // The factory has already taken the sprite back. Without this the general delete near the
        // end would free it a second time; the same holds for the character below.
        obj->m_pObject = nullptr;
        obj->m_iSpriteSlot = 0;
        WriteTech("DeleteObject 5");
    }

    if (obj->m_iType == OBJ_SKINNED) {
        if (CharacterPayload* c = static_cast<CharacterPayload*>(obj->m_pObject)) m_pPayloads->FreeCharacter(c);
        obj->m_pObject = nullptr;
        if (obj->m_pShadowProjected) {
            delete obj->m_pShadowProjected;
            obj->m_pShadowProjected = nullptr;
            TagFreed("EShadowProjected");
        }
        WriteTech("DeleteObject 6");
    }

    // Unknown kinds own nothing, but an object pointer must not survive.
    delete obj->m_pObject;
    obj->m_pObject = nullptr;

    // Both subsystems are told while the slot is still active and its type, name and handle can be
    // read, but its payload is already gone.
    m_pServices->CatchRemoveWorldObject(obj);
    WriteTech("DeleteObject 7");
    m_pServices->IntersectRemoveObject(obj);

    // The camera must not keep pointing at a slot that is free now.
    if (m_pCameraObject == obj) m_pCameraObject = nullptr;
    if (m_pCameraTarget == obj) m_pCameraTarget = nullptr;
    if (m_pCrosshair == obj) m_pCrosshair = nullptr;

    // Cleared late because LightOf answers null for an inactive slot, and the light would then
    // miss its own clean-up above.
    obj->m_bActive = 0;
    --m_iObjectCount;
    WriteTech("DeleteObject exit");
}

// Deletes meshes first, then lights, then what is left. With `all` false, meshes and other kinds
// go only if marked as level objects, while lights go either way. Slots never move, so deleting
// inside the loops does not disturb them.
void EEngine::DeleteWorldObjects(bool all) {
    WriteTech("DeleteWorldObjects 1");
    for (EWorldObject& o : m_Objects)
        if (o.m_bActive && o.m_iType == OBJ_MESH && (all || o.m_bLevelObject)) DeleteObject(&o);
    WriteTech("DeleteWorldObjects 2");
    for (EWorldObject& o : m_Objects)
        if (o.m_bActive &&
            (o.m_iType == OBJ_POINT_LIGHT || o.m_iType == OBJ_SPOT_LIGHT || o.m_iType == OBJ_DIRECTIONAL_LIGHT))
            DeleteObject(&o);
    WriteTech("DeleteWorldObjects 3");
    for (EWorldObject& o : m_Objects)
        if (o.m_bActive && (all || o.m_bLevelObject)) DeleteObject(&o);
    WriteTech("DeleteWorldObjects exit");
}

// ---------------------------------------------------------------------------

EWorldObject* EEngine::FindObjectByName(const char* name, bool meshesAndPointLightsOnly) {
    if (!name) return nullptr;
    for (EWorldObject& o : m_Objects) {
        // Unnamed objects are passed over, so an empty name finds nothing.
        if (!o.m_bActive || o.m_szName[0] == '\0') continue;
        if (meshesAndPointLightsOnly && o.m_iType != OBJ_MESH && o.m_iType != OBJ_POINT_LIGHT) continue;
        // Names need not be unique; the lowest matching slot wins.
        if (CompareNames(o.m_szName, name) == 0) return &o;
    }
    return nullptr;
}

EWorldObject* EEngine::FindObjectByHandle(const ObjectHandle& handle) {
    // A scan, not an index: an object re-created from a save keeps the saved
    // handle, whose slot field may name another slot.
    for (EWorldObject& o : m_Objects)
        if (o.m_bActive && o.m_Handle == handle) return &o;
    // Null tells the holder of a handle that its object is gone, even if the slot is in use again.
    return nullptr;
}

void EEngine::SetObjectName(EWorldObject* obj, const char* name) {
    if (!obj || !name) return;
    // Duplicates are not checked. An empty name takes the object out of FindObjectByName's reach.
    StrCopy(obj->m_szName, name);
}
