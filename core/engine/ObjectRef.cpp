/*
 * Writes a world object to a saved game as a presence flag, slot record, orientation and scale,
 * and builds a new object from them on loading. Reading takes two passes over the record:
 * DescFromRecord turns part of it into a request for AddObject, then RestoreRecordFields copies
 * the saved fields over the slot that comes back. Writer and reader must keep the same field
 * order.
 */
#include "core/engine/ObjectRef.h"

#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/SlotRecord.h"

bool WriteObjectRef(FILE* f, EWorldObject* obj, EEngine* engine) {
    if (!f) return false;
    EEngine& e = engine ? *engine : Engine;
    // A freed slot has nothing left to re-create.
    if (!obj || !obj->m_bActive) return WriteBool(f, 0);
    Orientation o;
    // Starts at one, so a getter that writes nothing still leaves a unit scale to save.
    D3DXVECTOR3 scale{1, 1, 1};
    e.GetObjectOrientation(obj, &o);
    e.GetObjectScale(obj, &scale);
    o.GetForward();  // the stored axes are the current ones
    o.GetRight();
    o.GetUp();
    return WriteBool(f, 1) && WriteSlotRecord(f, *obj) && WriteOrientation(f, &o) && WriteVec3(f, scale);
}

// The result tells whether the stream was read in full, not whether an object exists: true with a
// null *out means an empty entry or an object AddObject did not make.
bool ReadObjectRef(FILE* f, EWorldObject** out, EEngine* engine) {
    if (out) *out = nullptr;
    if (!f || !out) return false;
    EEngine& e = engine ? *engine : Engine;

    unsigned char present = 0;
    if (ReadBytes(f, &present, 1) != 1) return false;
    if (!present) {
        WriteTech("wreadh - pusty obiekt!");
        return true;
    }

    EWorldObject image;
    Orientation o;
    D3DXVECTOR3 scale{1, 1, 1};
    // All three parts are read before anything is created, so a short record leaves no half-built
    // object, and a refused AddObject leaves the file at the end of this entry.
    if (!ReadSlotRecord(f, image) || !ReadOrientation(f, &o) || !ReadVec3(f, scale)) {
        Console::Print("*** Object snapshot cut short in the saved game");
        return false;
    }

    ObjectDesc desc;
    DescFromRecord(image, o, scale, &desc);

    EWorldObject* obj = e.AddObject(&desc);
    if (!obj) return true;

    // A character restarts its animation through the animation call.
    if (obj->m_iType == OBJ_SKINNED) e.SetObjectAnimation(obj, image.m_szAnimName, image.m_bAnimLoop != 0, 0);

    // Comes after creation and the animation call so that the saved values win over anything those
    // set.
    RestoreRecordFields(obj, image, e);

    *out = obj;
    return true;
}

// Copies field by field because the slot owns its payload through a pointer, which a whole-struct
// copy would overwrite with the image's.
void RestoreRecordFields(EWorldObject* obj, const EWorldObject& image, EEngine& e) {
    std::memcpy(obj->m_szName, image.m_szName, sizeof obj->m_szName);
    obj->m_dwState = image.m_dwState;
    obj->m_dwFlags = image.m_dwFlags;
    obj->m_fRange = image.m_fRange;
    obj->m_dwCollisionClass = image.m_dwCollisionClass;
    std::memcpy(obj->m_szFileName, image.m_szFileName, sizeof obj->m_szFileName);
    obj->is_disabled = image.is_disabled;
    obj->m_vStartPos = image.m_vStartPos;
    obj->m_vPos = image.m_vPos;
    std::memcpy(obj->m_vSpare, image.m_vSpare, sizeof obj->m_vSpare);
    obj->m_bSocketLink = image.m_bSocketLink;
    std::memcpy(obj->m_szSocketName, image.m_szSocketName, sizeof obj->m_szSocketName);
    std::memcpy(obj->m_szSocketObjectName, image.m_szSocketObjectName, sizeof obj->m_szSocketObjectName);
    obj->m_bStraightMoving = image.m_bStraightMoving;
    obj->m_vStraightVelocity = image.m_vStraightVelocity;
    obj->m_fStraightMax = image.m_fStraightMax;
    obj->m_fStraightTime = image.m_fStraightTime;
    obj->m_bStraightStopAtEnd = image.m_bStraightStopAtEnd;
    obj->m_bStraightAtEnd = image.m_bStraightAtEnd;
    obj->m_bStraightSpare = image.m_bStraightSpare;
    obj->m_fDisappearRange = image.m_fDisappearRange;
    obj->m_DeathParams = image.m_DeathParams;
    obj->m_fHealth = image.m_fHealth;
    obj->m_fDeathTimer = image.m_fDeathTimer;
    obj->m_bDead = image.m_bDead;
    obj->m_fSpinAngle = image.m_fSpinAngle;
    obj->m_fSmokeTimer = image.m_fSmokeTimer;
    obj->m_bFalling = image.m_bFalling;
    obj->m_vFallVelocity = image.m_vFallVelocity;

    // The whole path group but its node pointers, which the new slot keeps.
    BezierNode* startNode = obj->m_Bezier.m_pStartNode;
    BezierNode* lastNode = obj->m_Bezier.m_pLastNode;
    obj->m_Bezier = image.m_Bezier;
    obj->m_Bezier.m_pStartNode = startNode;
    obj->m_Bezier.m_pLastNode = lastNode;
    // An active path whose new slot has no start node finds one by its saved name; a node the slot
    // already holds is kept.
    if (obj->m_Bezier.m_bActive && !obj->m_Bezier.m_pStartNode)
        obj->m_Bezier.m_pStartNode = e.Services().FindBezierNode(image.m_Bezier.m_szStartNode);
}

// Orientation and scale arrive as separate arguments because they are stored after the slot
// record. The request's direction stays as the caller left it.
void DescFromRecord(const EWorldObject& image, const Orientation& o, const D3DXVECTOR3& scale, ObjectDesc* desc) {
    desc->type = image.m_iType;
    desc->state = static_cast<int32_t>(image.m_dwState);
    desc->flags = static_cast<int32_t>(image.m_dwFlags);
    desc->collisionClass = static_cast<int32_t>(image.m_dwCollisionClass);
    StrCopy(desc->fileName, image.m_szFileName);
    desc->position = image.m_vPos;
    desc->range = image.m_fRange;
    desc->disappearRange = image.m_fDisappearRange;
    desc->centre = image.m_bCentre;
    desc->orientation = o;
    desc->scale = scale;
}
