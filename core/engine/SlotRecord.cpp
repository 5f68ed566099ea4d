/*
 * Turns a world-object slot into its fixed-size byte record and back. One template, SlotFields,
 * pairs the fields with their offsets and runs with either a Writer or a Reader, so both
 * directions share one layout. The writer starts from a zeroed image and the reader from a reset
 * object, so neither keeps leftovers in places the list does not name. The two FILE functions move
 * a whole image in one call and leave the layout to the encode and decode pair.
 */
#include "core/engine/SlotRecord.h"

#include <cstring>

namespace {

// The record's fields at their offsets. Pointer fields (rigid body 220,
// socket target 304, object 372, projected shadow 2220, path nodes 2416 and
// 2456) and the unnamed words at 2420, 2468, 2484 and 2492 stay zero.
template <class IO> void SlotFields(IO& io, EWorldObject& o) {
    // Each offset is part of the stored format, so moving one makes existing records read wrongly.
    // Gaps are kept on purpose: the flags at 0 and 1 are followed by two zero bytes before the
    // word at 4.
    io.U8(0, o.m_bActive);
    io.U8(1, o.m_bHiddenByBlockers);
    io.I32(4, o.m_iSlot);
    io.U32(8, o.m_Handle.time);
    io.I32(12, o.m_Handle.random);
    io.I32(16, o.m_Handle.slot);
    // The next field starts at 52, so the text has 32 bytes of room; a larger kNameSize would run
    // into m_bRestored.
    io.Text(20, o.m_szName, EWorldObject::kNameSize);
    io.U8(52, o.m_bRestored);
    io.U8(53, o.m_bDeleteMe);
    io.Text(54, o.m_szAnimName, EWorldObject::kNameSize);
    io.U8(86, o.m_bAnimLoop);
    io.Text(87, o.m_szFileName, EWorldObject::kFileNameSize);
    io.F32(216, o.m_fRange);
    io.I32(224, o.m_iSpriteSlot);
    io.I32(228, o.m_iType);
    io.U32(232, o.m_dwState);
    io.U32(236, o.m_dwFlags);
    io.U32(240, o.m_dwCollisionClass);
    io.I32(244, o.flags_backup_for_disabling);
    io.U8(248, o.is_disabled);
    io.U8(249, o.m_bLevelObject);
    io.Floats(252, o.m_vStartPos, 3);
    io.Floats(264, o.m_vPos, 3);
    io.Floats(276, o.m_vSpare, 6);
    io.U8(300, o.m_bSocketLink);
    io.Text(308, o.m_szSocketName, EWorldObject::kNameSize);
    io.Text(340, o.m_szSocketObjectName, EWorldObject::kNameSize);
    io.U8(376, o.m_bStraightMoving);
    io.Floats(380, o.m_vStraightVelocity, 3);
    io.F32(392, o.m_fStraightMax);
    io.F32(396, o.m_fStraightTime);
    io.U8(400, o.m_bStraightStopAtEnd);
    io.U8(401, o.m_bStraightAtEnd);
    io.U8(402, o.m_bStraightSpare);
    io.U8(403, o.m_bCentre);
    io.F32(404, o.m_fDisappearRange);
    // The compile-time test keeps just the branch that fits the IO type. The next field starts at
    // 2184, so this block must fit in 1776 bytes.
    if constexpr (IO::kReading) DecodeDeathParams(io.Data() + 408, o.m_DeathParams);
    else EncodeDeathParams(o.m_DeathParams, io.Data() + 408);
    io.F32(2184, o.m_fHealth);
    io.F32(2188, o.m_fDeathTimer);
    io.U8(2192, o.m_bDead);
    io.F32(2196, o.m_fSpinAngle);
    io.F32(2200, o.m_fSmokeTimer);
    io.U8(2204, o.m_bFalling);
    io.Floats(2208, o.m_vFallVelocity, 3);

    BezierMotion& b = o.m_Bezier;
    io.I32(2224, b.m_iMotionState);
    io.U8(2228, b.m_bActive);
    io.U8(2229, b.m_bStartAtOnce);
    io.U8(2230, b.m_bPlayerDriven);
    io.U8(2231, b.m_bPassBlockers);
    io.Text(2232, b.m_szStartNode, static_cast<int>(sizeof b.m_szStartNode));
    io.U32(2364, b.m_uLapLimit);
    io.F32(2368, b.m_fSpare);
    io.U8(2372, b.m_bLoopMode);
    io.F32(2376, b.m_fLapPeriod);
    io.F32(2380, b.m_fLookAhead);
    io.Floats(2384, b.m_qBaseRotation, 4);
    io.U8(2400, b.m_bStarted);
    io.U8(2401, b.m_bMoving);
    io.U8(2402, b.m_bSlowing);
    io.U8(2403, b.m_bHeld);
    io.U8(2404, b.m_bSpeeding);
    io.F32(2408, b.m_fRamp);
    io.F32(2412, b.m_fRampDuration);
    io.F64(2424, b.m_dDistance);
    io.F32(2432, b.m_fSpeed);
    io.U32(2436, b.m_uLaps);
    io.F32(2440, b.m_fLapTimer);
    io.U8(2444, b.m_bEndReached);
    io.I32(2448, b.m_iBombCount);
    io.I32(2452, b.m_iBlockerCount);
    io.U8(2460, b.m_bPaused);
    io.F32(2464, b.m_fPauseTimer);

    io.I32(2472, o.m_iCatchIndex);
    io.I32(2476, o.m_iIntersectIndex);
    io.I32(2480, o.m_iCanSeeThruIndex);
    io.I32(2488, o.m_iRandom);
}

}  // namespace

void EncodeSlotRecord(const EWorldObject& obj, uint8_t* image) {
    // Clears the caller's buffer first, or its old bytes would show through in the gaps.
    std::memset(image, 0, kSlotRecordSize);
    blockimage::Writer w(image);
    SlotFields(w, const_cast<EWorldObject&>(obj));  // the writer only reads the fields
}

void DecodeSlotRecord(const uint8_t* image, EWorldObject& obj) {
    // Must come before the fields are read; afterwards it would wipe them.
    obj.Reset();
    blockimage::Reader r(image);
    SlotFields(r, obj);
}

bool WriteSlotRecord(FILE* f, const EWorldObject& obj) {
    if (!f) return false;
    uint8_t image[kSlotRecordSize];
    EncodeSlotRecord(obj, image);
    return std::fwrite(image, 1, sizeof image, f) == sizeof image;
}

bool ReadSlotRecord(FILE* f, EWorldObject& obj) {
    if (!f) return false;
    uint8_t image[kSlotRecordSize];
    // The whole image is read before `obj` is touched, which is what keeps it unchanged on a short
    // read.
    if (std::fread(image, 1, sizeof image, f) != sizeof image) return false;
    DecodeSlotRecord(image, obj);
    return true;
}
