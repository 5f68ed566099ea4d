/*
 * Turns four parameter structs into fixed-size byte images and back, and moves those images
 * through an open file. Each struct's Fields lists its members with their offsets; given a Writer
 * it stores them, given a Reader it loads them. EncodeBlock and DecodeBlock run that list over a
 * buffer, WriteBlock and ReadBlock add the file transfer, and the plain functions at the end bind
 * these templates to one struct each. The lists are the file format itself: with a moved offset or
 * a changed width, images saved earlier read back wrongly.
 */
#include "core/engine/ParamBlocks.h"

#include <cstring>

namespace blockimage {

// Shifting the value out byte by byte gives little-endian order on any host and needs no alignment
// of the offset. The value 1776 (0x06F0) is stored as F0 06 00 00; an int32 of -1 arrives here as
// 0xFFFFFFFF and becomes four FF bytes.
void Writer::PutU32(int off, uint32_t v) {
    m_p[off] = static_cast<uint8_t>(v);
    m_p[off + 1] = static_cast<uint8_t>(v >> 8);
    m_p[off + 2] = static_cast<uint8_t>(v >> 16);
    m_p[off + 3] = static_cast<uint8_t>(v >> 24);
}

// Stores the float's bit pattern instead of converting its value, so fractions survive: 1.0f is
// 0x3F800000 and becomes 00 00 80 3F. Going through memcpy avoids reading a float through an
// integer pointer, which the language leaves undefined.
void Writer::F32(int off, const float& v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(off, bits);
}

// The low half goes first, which keeps all eight bytes in little-endian order: 1.0 gives six zero
// bytes, then F0 3F.
void Writer::F64(int off, const double& v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutU32(off, static_cast<uint32_t>(bits));
    PutU32(off + 4, static_cast<uint32_t>(bits >> 32));
}

// A text that fills all `size` bytes is stored without a NUL, and Reader::Text then overwrites its
// last character, so a 32-byte field carries at most 31 characters through a round trip.
void Writer::Text(int off, const char* text, int size) {
    // The text up to its end, then zeros: bytes left behind an earlier,
    // longer text never reach a file.
    int i = 0;
    // The size test comes first, so a text without a NUL is not read past its field.
    for (; i < size && text[i] != '\0'; ++i) m_p[off + i] = static_cast<uint8_t>(text[i]);
    for (; i < size; ++i) m_p[off + i] = 0;
}

uint32_t Reader::GetU32(int off) const {
    // Each byte is widened to uint32_t before its shift. A bare uint8_t would be promoted to int,
    // and a top byte of 0x80 or more shifted by 24 does not fit there.
    return static_cast<uint32_t>(m_p[off]) | (static_cast<uint32_t>(m_p[off + 1]) << 8) |
           (static_cast<uint32_t>(m_p[off + 2]) << 16) | (static_cast<uint32_t>(m_p[off + 3]) << 24);
}

void Reader::F32(int off, float& v) {
    uint32_t bits = GetU32(off);
    std::memcpy(&v, &bits, 4);
}

void Reader::F64(int off, double& v) {
    uint64_t bits = static_cast<uint64_t>(GetU32(off)) | (static_cast<uint64_t>(GetU32(off + 4)) << 32);
    std::memcpy(&v, &bits, 8);
}

// `text` needs room for `size` bytes and `size` must be at least 1, because the whole field is
// copied before its last byte is set.
void Reader::Text(int off, char* text, int size) {
    std::memcpy(text, m_p + off, static_cast<size_t>(size));
    text[size - 1] = '\0';
}

}  // namespace blockimage

// ---------------------------------------------------------------------------
// Field lists: offset of each field in the stored image. Gaps are padding.

template <class IO> void ActionParams::Fields(IO& io) {
    // The sizes given to Text and Floats must match the member arrays; nothing here compares them,
    // and a larger number would run into the next member.
    io.U8(0, m_bEnabled);
    io.U8(1, m_bPlayerCanTrigger);
    io.Text(2, m_szActionIf, 32);
    io.Text(34, m_szDefaultSet, 32);
    io.Text(66, m_szDefaultUnset, 32);
    io.Text(98, m_szDestSet, 32);
    io.Text(130, m_szDestUnset, 32);
    io.Text(162, m_szSoundActivate, 256);
    io.Text(418, m_szSoundDeactivate, 256);
    // Numbers sit on multiples of four: the text before this one ends at 674, so two padding bytes
    // come first.
    io.F32(676, m_fSoundsRange);
    io.U8(680, m_bCameraPositionMesh);
    io.Text(681, m_szCameraPositionMesh, 32);
    io.Floats(716, m_fMoving, 5);
    io.Floats(736, m_fRotation, 4);
    io.Text(752, m_szGiveActionToMesh, 32);
    io.F32(784, m_fGiveActionDelay);
    io.U8(788, m_bSwitchMovingOnAction);
    io.U8(789, m_bCanBeHeldUp);
    io.Text(790, m_szTargetMeshName, 32);
    io.Text(822, m_szSetIfPickedUp, 32);
    io.Text(854, m_szSetIfOnTarget, 32);
    io.U8(886, m_bGeneral2a);
    io.U8(887, m_bOnceOnly);
    io.Text(888, m_szRespawnCharacterName, 32);
    io.I32(920, m_iRespawnValue2);
    io.F32(924, m_fRespawnValue1);
    io.Text(928, m_szRespawnPhase0, 32);
    io.Text(960, m_szRespawnPhase1, 32);
    io.Floats(992, m_fRespawnValues, 3);
    for (int i = 0; i < 3; ++i) io.U8(1004 + i, m_bGeneral3[i]);
    io.F32(1008, m_fTakeHealthAway);
    io.Text(1012, m_szDisplayObjective, 32);
    io.Text(1044, m_szRemoveObjective, 32);
    io.Text(1076, m_szDisplayHint, 32);
    io.Text(1108, m_szKillObject, 32);
    io.Text(1140, m_szPushObject, 32);
    io.F32(1172, m_fPushObjForce);
    io.U8(1176, m_bSwitchLight);
    io.F32(1180, m_fKillDelay);
    io.Text(1184, m_szSetPhaseFor, 32);
    io.Text(1216, m_szPhaseName, 32);
    io.U8(1248, m_bTeleportPlayerHere);
    io.Text(1249, m_szAddMark, 32);
    io.I32(1284, m_iMarkType);
    io.F32(1288, m_fMarkHeight);
    io.F32(1292, m_fMarkSize);
    io.Text(1296, m_szRemoveMark, 32);
    io.Text(1328, m_szAllowPassingBlockers, 32);
    io.Text(1360, m_szForbidPassingBlockers, 32);
    io.Text(1392, m_szStartDriving, 32);
    io.Text(1424, m_szStopDriving, 32);
    io.Text(1456, m_szActionIfNot, 32);
    io.Text(1488, m_szStartFlying, 32);
    io.Text(1520, m_szStopFlying, 32);
    io.Text(1552, m_szStartRockets, 32);
    io.Text(1584, m_szStopRockets, 32);
    io.Text(1616, m_szActivateAiAction, 32);
    io.Text(1648, m_szPlayMusic, 128);
    io.F32(1776, m_fRotationAcceleration);
    io.Text(1780, m_szStartWorld, 128);
    io.U8(1908, m_bEmitBulletHitEffects);
}

template <class IO> void DeathParams::Fields(IO& io) {
    io.U8(0, m_bDestructible);
    io.Text(1, m_szHandleDeathIf, 32);
    io.U8(33, m_bBulletsDamage);
    io.U8(34, m_bExplosionsDamage);
    io.U8(35, m_bMeleeDamage);
    io.F32(36, m_fHealth);
    io.Text(40, m_szSetWhenHit, 32);
    io.Text(72, m_szUnsetWhenHit, 32);
    io.Text(104, m_szSetWhenDead, 32);
    io.Text(136, m_szUnsetWhenDead, 32);
    io.U8(168, m_bDeleteAfterDeath);
    io.U8(169, m_bPlayDeathSound);
    // Texts and flags need no alignment, so this name starts at 170 and the flag after it follows
    // directly at 426.
    io.Text(170, m_szSoundName, 256);
    io.U8(426, m_bHitAnim);
    io.Text(427, m_szHitAnimName, 32);
    io.U8(459, m_bDeadAnim);
    io.Text(460, m_szDeadAnimName, 32);
    io.U8(492, m_bActivateObject);
    io.Text(493, m_szActivateObjectName, 32);
    io.U8(525, m_bDestroyObject);
    io.Text(526, m_szDestroyObjectName, 32);
    io.U8(558, m_bHitEmitSprite);
    io.Text(559, m_szHitEmitSpriteName, 256);
    io.F32(816, m_fHitSpriteSize);
    io.F32(820, m_fHitSpriteLife);
    io.Text(824, m_szDeathAnimName, 32);
    io.Text(856, m_szHitGroundAnimName, 32);
    io.U8(888, m_bFlyAway);
    io.U8(889, m_bFallDownEmit);
    io.Text(890, m_szFallDownEmitSpriteName, 256);
    io.F32(1148, m_fFallSpriteSize);
    io.F32(1152, m_fFallSpriteLife);
    io.F32(1156, m_fFallSpriteInterval);
    io.U8(1160, m_bExplodeOnDeath);
    io.U8(1161, m_bExplodeOnLanding);
    io.F32(1164, m_fExplosionPowerCoef);
    io.Text(1168, m_szCreateMeshOnDeath, 256);
    io.Text(1424, m_szCreateMeshOnGroundHit, 256);
    io.U8(1680, m_bShatterLikeGlass);
    io.I32(1684, m_iDeathExplosionSize);
    io.I32(1688, m_iFlightExplosionSize);
    // 1692: four reserved bytes (a vector header in the original memory image).
    io.Floats(1696, m_vAddSpeed, 3);
    io.U8(1708, m_bExplodeAtTop);
    io.F32(1712, m_fDestroyOtherPause);
    io.U8(1716, m_bCreatedMeshSmokes);
    io.Text(1717, m_szCreatedMeshName, 32);
    io.U8(1749, m_bCreatedMeshSpins);
    io.F32(1752, m_fSpinGlideTime);
    io.F32(1756, m_fGlideSpeed);
    io.F32(1760, m_fSpinSpeed);
    io.F32(1764, m_fSmokeGenerationTime);
    io.U8(1768, m_bCreatedMeshDisappears);
    // This float ends at 1776, exactly kImageSize. A field added behind it would lie outside the
    // image unless that constant grew too.
    io.F32(1772, m_fTimeToDisappear);
}

template <class IO> void SpriteEmitterParams::Fields(IO& io) {
    io.U8(0, m_bEnabled);
    io.Text(1, m_szEmitIfSet, 32);
    // Four names in a row at 33, 161, 289 and 417; the last ends at 545, and three padding bytes
    // lead to the float at 548.
    for (int i = 0; i < 4; ++i) io.Text(33 + 128 * i, m_szSprite[i], 128);
    io.F32(548, m_fSize);
    io.F32(552, m_fInterval);
    io.U8(556, m_bAdditive);
    io.U8(557, m_bMultiplicative);
    io.F32(560, m_fGrowth);
    io.U8(564, m_bFadeOut);
    io.F32(568, m_fEmitterLifetime);
    io.F32(572, m_fOffsetForward);
    io.F32(576, m_fOffsetUp);
    io.F32(580, m_fOffsetRight);
    io.F32(584, m_fSpriteLife);
    io.F32(588, m_fVelocityForward);
    io.F32(592, m_fVelocityUp);
    io.F32(596, m_fVelocityRight);
    io.F32(600, m_fSpread);
    io.U8(604, m_bOnlyWhileOnPath);
}

template <class IO> void RigidBodyParams::Fields(IO& io) {
    io.I32(0, m_iShape);
    io.F32(4, m_fGravity);
    io.F32(8, m_fStepLength);
    io.I32(12, m_iValue3);
    io.I32(16, m_iValue5);
    io.F32(20, m_fShotImpulse);
    io.F32(24, m_fSleepFactor);
    // One byte at 28, then padding up to 32. The rigid body save block embeds this image, so a new
    // size would shift what is stored after it there.
    io.U8(28, m_bCollideWithPlayer);
}

// ---------------------------------------------------------------------------

namespace {

template <class Block> void EncodeBlock(const Block& p, uint8_t* image) {
    // Fields() touches only the listed offsets, so the gaps are cleared first; otherwise leftover
    // stack bytes from WriteBlock's buffer would reach the file.
    std::memset(image, 0, Block::kImageSize);
    Block copy = p;  // Fields() is one list for both directions
    blockimage::Writer w(image);
    copy.Fields(w);
}

template <class Block> void DecodeBlock(const uint8_t* image, Block& p) {
    // Decoding into a new block and assigning it at the end replaces p as a whole: a member left
    // out of the field list would come back as its default, not keep p's old value.
    Block fresh;
    blockimage::Reader r(image);
    fresh.Fields(r);
    p = fresh;
}

template <class Block> bool WriteBlock(FILE* f, const Block& p) {
    if (!f) return false;
    uint8_t image[Block::kImageSize];
    EncodeBlock(p, image);
    // On a short write the file may already hold part of the image.
    return std::fwrite(image, 1, sizeof image, f) == sizeof image;
}

template <class Block> bool ReadBlock(FILE* f, Block& p) {
    if (!f) return false;
    uint8_t image[Block::kImageSize];
    // Testing the length before decoding is what keeps p unchanged on a short read; the file
    // position has still moved.
    if (std::fread(image, 1, sizeof image, f) != sizeof image) return false;
    DecodeBlock(image, p);
    return true;
}

}  // namespace

// `image` must span the struct's whole kImageSize, since only a pointer is passed and no length is
// checked.
void EncodeActionParams(const ActionParams& p, uint8_t* image) { EncodeBlock(p, image); }
void DecodeActionParams(const uint8_t* image, ActionParams& p) { DecodeBlock(image, p); }
void EncodeDeathParams(const DeathParams& p, uint8_t* image) { EncodeBlock(p, image); }
void DecodeDeathParams(const uint8_t* image, DeathParams& p) { DecodeBlock(image, p); }
void EncodeSpriteEmitterParams(const SpriteEmitterParams& p, uint8_t* image) { EncodeBlock(p, image); }
void DecodeSpriteEmitterParams(const uint8_t* image, SpriteEmitterParams& p) { DecodeBlock(image, p); }
void EncodeRigidBodyParams(const RigidBodyParams& p, uint8_t* image) { EncodeBlock(p, image); }
void DecodeRigidBodyParams(const uint8_t* image, RigidBodyParams& p) { DecodeBlock(image, p); }

bool WriteActionParams(FILE* f, const ActionParams& p) { return WriteBlock(f, p); }
bool ReadActionParams(FILE* f, ActionParams& p) { return ReadBlock(f, p); }
bool WriteDeathParams(FILE* f, const DeathParams& p) { return WriteBlock(f, p); }
bool ReadDeathParams(FILE* f, DeathParams& p) { return ReadBlock(f, p); }
bool WriteSpriteEmitterParams(FILE* f, const SpriteEmitterParams& p) { return WriteBlock(f, p); }
bool ReadSpriteEmitterParams(FILE* f, SpriteEmitterParams& p) { return ReadBlock(f, p); }
bool WriteRigidBodyParams(FILE* f, const RigidBodyParams& p) { return WriteBlock(f, p); }
bool ReadRigidBodyParams(FILE* f, RigidBodyParams& p) { return ReadBlock(f, p); }
