// Stored layouts of the parameter blocks, checked against images built here
// byte by byte at the offsets of the save format.
#include "core/engine/ParamBlocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A hand-built image: every value put at its offset, little-endian.
struct Image {
    // Starts as zeros, so padding and the unused tail of a text field are expected to be zero
    // unless a test writes there. The offsets given to the writers are not checked against the
    // size.
    explicit Image(int n) : bytes(static_cast<size_t>(n), 0) {}
    void u8(int off, uint8_t v) { bytes[off] = v; }
    // Works through uint32_t, so negative values have a defined pattern: -9 is 0xFFFFFFF7 and is
    // stored as F7 FF FF FF.
    void i32(int off, int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(u >> (8 * i));
    }
    // Copies the bit pattern and does not convert the value: 10.0 is 0x41200000 and is stored as
    // 00 00 20 41.
    void f32(int off, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        i32(off, static_cast<int32_t>(u));
    }
    // Copies no terminator; the zeros already in the image end the text. An encoder that left old
    // bytes behind the terminator would therefore differ from the image.
    void text(int off, const char* s) { std::memcpy(&bytes[off], s, std::strlen(s)); }
    std::vector<uint8_t> bytes;
};

// Fills a text field with a marker that names it, so a shifted field shows.
template <size_t N> void Mark(char (&field)[N], const char* s) { std::snprintf(field, N, "%s", s); }

// Returns an empty string when the bytes agree, so a comparison with "" prints the offset of the
// first wrong byte on failure. got must hold at least as many bytes as want.
std::string FirstDiff(const std::vector<uint8_t>& want, const uint8_t* got) {
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "first difference at offset " + std::to_string(i) + ": want " + std::to_string(want[i]) +
                   ", got " + std::to_string(got[i]);
    return "";
}

}  // namespace

// Each line sets a field and puts the same value into the image at its fixed offset, so the pair
// must be changed together. The values differ between neighbours, so fields that are swapped or
// shifted show up.
TEST(ParamBlocks, ActionParamsImageLayout) {
    ActionParams p;
    Image img(ActionParams::kImageSize);
    p.m_bEnabled = 1; img.u8(0, 1);
    // Flag bytes get values other than 0 and 1 to show that the codec keeps the byte as it is and
    // does not reduce it to true or false.
    p.m_bPlayerCanTrigger = 2; img.u8(1, 2);
    // Text fields have no alignment: 32 bytes from offset 2 end at 34, where the next one starts.
    Mark(p.m_szActionIf, "ifset"); img.text(2, "ifset");
    Mark(p.m_szDefaultSet, "dset"); img.text(34, "dset");
    Mark(p.m_szDefaultUnset, "dunset"); img.text(66, "dunset");
    Mark(p.m_szDestSet, "xset"); img.text(98, "xset");
    Mark(p.m_szDestUnset, "xunset"); img.text(130, "xunset");
    Mark(p.m_szSoundActivate, "sounds\\on.wav"); img.text(162, "sounds\\on.wav");
    Mark(p.m_szSoundDeactivate, "sounds\\off.wav"); img.text(418, "sounds\\off.wav");
    // The 256-byte sound name before it ends at 418 + 256 = 674; two padding bytes bring the float
    // to a multiple of 4.
    p.m_fSoundsRange = 500; img.f32(676, 500);
    p.m_bCameraPositionMesh = 3; img.u8(680, 3);
    Mark(p.m_szCameraPositionMesh, "cam"); img.text(681, "cam");
    // Five floats fill 716 to 735 and the four rotation values follow at once from 736 to 751, so
    // one float too many or too few would move everything after them.
    for (int i = 0; i < 5; ++i) { p.m_fMoving[i] = 10.f + i; img.f32(716 + 4 * i, 10.f + i); }
    for (int i = 0; i < 4; ++i) { p.m_fRotation[i] = 20.f + i; img.f32(736 + 4 * i, 20.f + i); }
    Mark(p.m_szGiveActionToMesh, "next"); img.text(752, "next");
    p.m_fGiveActionDelay = 1.5f; img.f32(784, 1.5f);
    p.m_bSwitchMovingOnAction = 4; img.u8(788, 4);
    p.m_bCanBeHeldUp = 5; img.u8(789, 5);
    Mark(p.m_szTargetMeshName, "target"); img.text(790, "target");
    Mark(p.m_szSetIfPickedUp, "picked"); img.text(822, "picked");
    Mark(p.m_szSetIfOnTarget, "ontarget"); img.text(854, "ontarget");
    p.m_bGeneral2a = 6; img.u8(886, 6);
    p.m_bOnceOnly = 7; img.u8(887, 7);
    Mark(p.m_szRespawnCharacterName, "guard"); img.text(888, "guard");
    p.m_iRespawnValue2 = -9; img.i32(920, -9);
    p.m_fRespawnValue1 = 2.25f; img.f32(924, 2.25f);
    Mark(p.m_szRespawnPhase0, "phase0"); img.text(928, "phase0");
    Mark(p.m_szRespawnPhase1, "phase1"); img.text(960, "phase1");
    for (int i = 0; i < 3; ++i) { p.m_fRespawnValues[i] = 30.f + i; img.f32(992 + 4 * i, 30.f + i); }
    // Three single bytes at 1004 to 1006, then one padding byte before the float at 1008.
    for (int i = 0; i < 3; ++i) { p.m_bGeneral3[i] = static_cast<uint8_t>(8 + i); img.u8(1004 + i, static_cast<uint8_t>(8 + i)); }
    p.m_fTakeHealthAway = 12; img.f32(1008, 12);
    Mark(p.m_szDisplayObjective, "obj+"); img.text(1012, "obj+");
    Mark(p.m_szRemoveObjective, "obj-"); img.text(1044, "obj-");
    Mark(p.m_szDisplayHint, "hint"); img.text(1076, "hint");
    Mark(p.m_szKillObject, "kill"); img.text(1108, "kill");
    Mark(p.m_szPushObject, "push"); img.text(1140, "push");
    p.m_fPushObjForce = 40; img.f32(1172, 40);
    p.m_bSwitchLight = 11; img.u8(1176, 11);
    p.m_fKillDelay = 0.75f; img.f32(1180, 0.75f);
    Mark(p.m_szSetPhaseFor, "who"); img.text(1184, "who");
    Mark(p.m_szPhaseName, "phase"); img.text(1216, "phase");
    p.m_bTeleportPlayerHere = 12; img.u8(1248, 12);
    Mark(p.m_szAddMark, "mark+"); img.text(1249, "mark+");
    // The text from 1249 ends at 1281, so three padding bytes come before this integer.
    p.m_iMarkType = 2; img.i32(1284, 2);
    p.m_fMarkHeight = 70; img.f32(1288, 70);
    p.m_fMarkSize = 80; img.f32(1292, 80);
    Mark(p.m_szRemoveMark, "mark-"); img.text(1296, "mark-");
    Mark(p.m_szAllowPassingBlockers, "allow"); img.text(1328, "allow");
    Mark(p.m_szForbidPassingBlockers, "forbid"); img.text(1360, "forbid");
    Mark(p.m_szStartDriving, "drive+"); img.text(1392, "drive+");
    Mark(p.m_szStopDriving, "drive-"); img.text(1424, "drive-");
    // The counterpart of m_szActionIf, which is stored far from it, at offset 2: the order in the
    // image does not group fields by meaning.
    Mark(p.m_szActionIfNot, "ifnot"); img.text(1456, "ifnot");
    Mark(p.m_szStartFlying, "fly+"); img.text(1488, "fly+");
    Mark(p.m_szStopFlying, "fly-"); img.text(1520, "fly-");
    Mark(p.m_szStartRockets, "rock+"); img.text(1552, "rock+");
    Mark(p.m_szStopRockets, "rock-"); img.text(1584, "rock-");
    Mark(p.m_szActivateAiAction, "ai"); img.text(1616, "ai");
    Mark(p.m_szPlayMusic, "music\\a.ogg"); img.text(1648, "music\\a.ogg");
    // The music name takes 128 bytes, not 32: 1648 + 128 = 1776.
    p.m_fRotationAcceleration = 3.5f; img.f32(1776, 3.5f);
    Mark(p.m_szStartWorld, "worlds\\b.w"); img.text(1780, "worlds\\b.w");
    p.m_bEmitBulletHitEffects = 13; img.u8(1908, 13);

    uint8_t out[ActionParams::kImageSize];
    // The pattern makes bytes that the encoder skips visible. Padding must come out as zero too,
    // so that equal parameters give equal blocks.
    std::memset(out, 0xCC, sizeof out);
    EncodeActionParams(p, out);
    EXPECT_EQ(FirstDiff(img.bytes, out), "");

    ActionParams back;
    DecodeActionParams(img.bytes.data(), back);
    uint8_t again[ActionParams::kImageSize];
    // The encoder has just been checked against the image, so encoding the decoded block again
    // shows a field that the decoder misses or puts in the wrong place.
    EncodeActionParams(back, again);
    EXPECT_EQ(FirstDiff(img.bytes, again), "");
    EXPECT_STREQ(back.m_szStartWorld, "worlds\\b.w");
    EXPECT_EQ(back.m_iMarkType, 2);
}

TEST(ParamBlocks, DeathParamsImageLayout) {
    DeathParams p;
    Image img(DeathParams::kImageSize);
    p.m_bDestructible = 1; img.u8(0, 1);
    // The name starts straight after the single flag byte, at an odd offset, and ends at 33, where
    // the three damage flags follow.
    Mark(p.m_szHandleDeathIf, "if"); img.text(1, "if");
    p.m_bBulletsDamage = 2; img.u8(33, 2);
    p.m_bExplosionsDamage = 3; img.u8(34, 3);
    p.m_bMeleeDamage = 4; img.u8(35, 4);
    p.m_fHealth = 55; img.f32(36, 55);
    Mark(p.m_szSetWhenHit, "sh"); img.text(40, "sh");
    Mark(p.m_szUnsetWhenHit, "uh"); img.text(72, "uh");
    Mark(p.m_szSetWhenDead, "sd"); img.text(104, "sd");
    Mark(p.m_szUnsetWhenDead, "ud"); img.text(136, "ud");
    p.m_bDeleteAfterDeath = 5; img.u8(168, 5);
    p.m_bPlayDeathSound = 6; img.u8(169, 6);
    Mark(p.m_szSoundName, "boom.wav"); img.text(170, "boom.wav");
    p.m_bHitAnim = 7; img.u8(426, 7);
    Mark(p.m_szHitAnimName, "hit"); img.text(427, "hit");
    p.m_bDeadAnim = 8; img.u8(459, 8);
    Mark(p.m_szDeadAnimName, "dead"); img.text(460, "dead");
    p.m_bActivateObject = 9; img.u8(492, 9);
    Mark(p.m_szActivateObjectName, "act"); img.text(493, "act");
    p.m_bDestroyObject = 10; img.u8(525, 10);
    Mark(p.m_szDestroyObjectName, "destroy"); img.text(526, "destroy");
    p.m_bHitEmitSprite = 11; img.u8(558, 11);
    Mark(p.m_szHitEmitSpriteName, "spark.tga"); img.text(559, "spark.tga");
    // The sprite name ends at 559 + 256 = 815, so one padding byte comes before the size.
    p.m_fHitSpriteSize = 16; img.f32(816, 16);
    p.m_fHitSpriteLife = 2; img.f32(820, 2);
    Mark(p.m_szDeathAnimName, "death"); img.text(824, "death");
    Mark(p.m_szHitGroundAnimName, "ground"); img.text(856, "ground");
    p.m_bFlyAway = 12; img.u8(888, 12);
    p.m_bFallDownEmit = 13; img.u8(889, 13);
    Mark(p.m_szFallDownEmitSpriteName, "smoke.tga"); img.text(890, "smoke.tga");
    // Here the name ends at 890 + 256 = 1146, and two padding bytes follow.
    p.m_fFallSpriteSize = 17; img.f32(1148, 17);
    p.m_fFallSpriteLife = 18; img.f32(1152, 18);
    p.m_fFallSpriteInterval = 19; img.f32(1156, 19);
    p.m_bExplodeOnDeath = 14; img.u8(1160, 14);
    p.m_bExplodeOnLanding = 15; img.u8(1161, 15);
    p.m_fExplosionPowerCoef = 2.5f; img.f32(1164, 2.5f);
    Mark(p.m_szCreateMeshOnDeath, "wreck.x"); img.text(1168, "wreck.x");
    Mark(p.m_szCreateMeshOnGroundHit, "crater.x"); img.text(1424, "crater.x");
    p.m_bShatterLikeGlass = 16; img.u8(1680, 16);
    p.m_iDeathExplosionSize = 2; img.i32(1684, 2);
    p.m_iFlightExplosionSize = 1; img.i32(1688, 1);
    // The vector starts at 1696 and not at 1692: the four bytes after the integer at 1688 belong
    // to no field, and the encoder must write them as zero.
    p.m_vAddSpeed[0] = 1; img.f32(1696, 1);
    p.m_vAddSpeed[1] = 2; img.f32(1700, 2);
    p.m_vAddSpeed[2] = 3; img.f32(1704, 3);
    p.m_bExplodeAtTop = 17; img.u8(1708, 17);
    p.m_fDestroyOtherPause = 4; img.f32(1712, 4);
    p.m_bCreatedMeshSmokes = 18; img.u8(1716, 18);
    Mark(p.m_szCreatedMeshName, "wreck"); img.text(1717, "wreck");
    p.m_bCreatedMeshSpins = 19; img.u8(1749, 19);
    // The flag at 1749 is followed by two padding bytes; from here four floats run without a gap
    // up to the flag at 1768.
    p.m_fSpinGlideTime = 5; img.f32(1752, 5);
    p.m_fGlideSpeed = 6; img.f32(1756, 6);
    p.m_fSpinSpeed = 7; img.f32(1760, 7);
    p.m_fSmokeGenerationTime = 8; img.f32(1764, 8);
    p.m_bCreatedMeshDisappears = 20; img.u8(1768, 20);
    p.m_fTimeToDisappear = 9; img.f32(1772, 9);

    uint8_t out[DeathParams::kImageSize];
    std::memset(out, 0xCC, sizeof out);
    EncodeDeathParams(p, out);
    EXPECT_EQ(FirstDiff(img.bytes, out), "");

    // The reserved word at 1692 means nothing in a stored block: a non-zero
    // value there reads back like zero.
    img.i32(1692, 0x12345678);
    DeathParams back;
    DecodeDeathParams(img.bytes.data(), back);
    // The image is the expected output again from here on, and the encoder writes zero there
    // whatever the decoder was given.
    img.i32(1692, 0);
    uint8_t again[DeathParams::kImageSize];
    EncodeDeathParams(back, again);
    EXPECT_EQ(FirstDiff(img.bytes, again), "");
}

TEST(ParamBlocks, SpriteEmitterAndRigidBodyImageLayouts) {
    SpriteEmitterParams s;
    Image si(SpriteEmitterParams::kImageSize);
    s.m_bEnabled = 1; si.u8(0, 1);
    Mark(s.m_szEmitIfSet, "emit"); si.text(1, "emit");
    const char* names[4] = {"s0.spr", "s1.spr", "s2.spr", "s3.spr"};
    // Four names of 128 bytes start at 33, 161, 289 and 417. The last ends at 545, and three
    // padding bytes lead to the float at 548.
    for (int i = 0; i < 4; ++i) { Mark(s.m_szSprite[i], names[i]); si.text(33 + 128 * i, names[i]); }
    s.m_fSize = 1; si.f32(548, 1);
    s.m_fInterval = 2; si.f32(552, 2);
    // The two blend flags share one 4-byte slot, so the next float is at 560 and not at 564.
    s.m_bAdditive = 2; si.u8(556, 2);
    s.m_bMultiplicative = 3; si.u8(557, 3);
    s.m_fGrowth = 3; si.f32(560, 3);
    s.m_bFadeOut = 4; si.u8(564, 4);
    s.m_fEmitterLifetime = 4; si.f32(568, 4);
    s.m_fOffsetForward = 5; si.f32(572, 5);
    s.m_fOffsetUp = 6; si.f32(576, 6);
    s.m_fOffsetRight = 7; si.f32(580, 7);
    s.m_fSpriteLife = 8; si.f32(584, 8);
    s.m_fVelocityForward = 9; si.f32(588, 9);
    s.m_fVelocityUp = 10; si.f32(592, 10);
    s.m_fVelocityRight = 11; si.f32(596, 11);
    s.m_fSpread = 12; si.f32(600, 12);
    s.m_bOnlyWhileOnPath = 5; si.u8(604, 5);
    uint8_t sout[SpriteEmitterParams::kImageSize];
    std::memset(sout, 0xCC, sizeof sout);
    EncodeSpriteEmitterParams(s, sout);
    EXPECT_EQ(FirstDiff(si.bytes, sout), "");
    SpriteEmitterParams sback;
    DecodeSpriteEmitterParams(si.bytes.data(), sback);
    EncodeSpriteEmitterParams(sback, sout);
    EXPECT_EQ(FirstDiff(si.bytes, sout), "");

    RigidBodyParams r;
    Image ri(RigidBodyParams::kImageSize);
    // Seven 4-byte values follow each other without padding, and the single flag byte comes last,
    // at 28.
    r.m_iShape = 2; ri.i32(0, 2);
    r.m_fGravity = 1.25f; ri.f32(4, 1.25f);
    r.m_fStepLength = 0.05f; ri.f32(8, 0.05f);
    r.m_iValue3 = 7; ri.i32(12, 7);
    r.m_iValue5 = 9; ri.i32(16, 9);
    r.m_fShotImpulse = 3; ri.f32(20, 3);
    r.m_fSleepFactor = 0.5f; ri.f32(24, 0.5f);
    r.m_bCollideWithPlayer = 2; ri.u8(28, 2);  // neither the default nor the zero of a skipped field
    uint8_t rout[RigidBodyParams::kImageSize];
    std::memset(rout, 0xCC, sizeof rout);
    EncodeRigidBodyParams(r, rout);
    EXPECT_EQ(FirstDiff(ri.bytes, rout), "");
    RigidBodyParams rback;
    DecodeRigidBodyParams(ri.bytes.data(), rback);
    // Decoded fields are checked one by one here, without a second encode.
    EXPECT_EQ(rback.m_iValue5, 9);
    EXPECT_FLOAT_EQ(rback.m_fSleepFactor, 0.5f);
    EXPECT_EQ(rback.m_bCollideWithPlayer, 2);
}

// The defaults as they appear in a stored block of an untouched object.
TEST(ParamBlocks, DefaultImages) {
    // Bytes not named below must be zero, so a new default that is not zero fails here even if its
    // layout is right. A changed default also changes what an untouched object stores.
    uint8_t a[ActionParams::kImageSize];
    EncodeActionParams(ActionParams(), a);
    Image ai(ActionParams::kImageSize);
    ai.text(928, "do_strzalu");
    ai.text(960, "do_strzalu");
    // The mark type at 1284 and its height and size at 1288 and 1292 are the only numbers here
    // that do not start at zero.
    ai.i32(1284, 3);
    ai.f32(1288, 64);
    ai.f32(1292, 64);
    EXPECT_EQ(FirstDiff(ai.bytes, a), "");

    uint8_t d[DeathParams::kImageSize];
    EncodeDeathParams(DeathParams(), d);
    Image di(DeathParams::kImageSize);
    // Bullets, explosions and melee hits all do damage by default, while the destructible flag at
    // 0 stays off.
    di.u8(33, 1); di.u8(34, 1); di.u8(35, 1);
    di.f32(36, 1.0f);
    di.u8(168, 1);
    di.f32(816, 64); di.f32(820, 1);
    di.f32(1148, 64); di.f32(1152, 1); di.f32(1156, 1);
    di.f32(1164, 1);
    // The middle component of the added speed; its neighbours at 1696 and 1704 stay zero.
    di.f32(1700, 64);
    di.f32(1764, 90);
    EXPECT_EQ(FirstDiff(di.bytes, d), "");

    uint8_t s[SpriteEmitterParams::kImageSize];
    EncodeSpriteEmitterParams(SpriteEmitterParams(), s);
    Image si(SpriteEmitterParams::kImageSize);
    si.f32(548, 64); si.f32(552, 0.1f); si.f32(584, 8); si.f32(600, 128);
    EXPECT_EQ(FirstDiff(si.bytes, s), "");

    uint8_t r[RigidBodyParams::kImageSize];
    EncodeRigidBodyParams(RigidBodyParams(), r);
    Image ri(RigidBodyParams::kImageSize);
    // The shape at offset 0 is not listed because its default is 0.
    ri.f32(4, 0.66f); ri.f32(8, 0.033f); ri.i32(12, 3); ri.i32(16, 5);
    ri.f32(20, 1); ri.f32(24, 0.27f); ri.u8(28, 1);
    EXPECT_EQ(FirstDiff(ri.bytes, r), "");

    DeathParams changed;
    changed.m_fHealth = 0;
    changed.m_szSoundName[0] = 'x';
    // Both a number and a text were moved away from their defaults first, so a Reset that missed
    // either kind would show.
    changed.Reset();
    EXPECT_FLOAT_EQ(changed.m_fHealth, 1.0f);
    EXPECT_EQ(changed.m_szSoundName[0], '\0');
}

// A damaged block whose text fields have no end: every field read back ends
// inside itself, and the neighbouring field is still read from its own bytes.
TEST(ParamBlocks, TextFieldsWithoutEndAreCutInsideTheirField) {
    std::vector<uint8_t> raw(DeathParams::kImageSize, 'A');
    DeathParams d;
    DecodeDeathParams(raw.data(), d);
    // A 32-byte field keeps 31 characters, because its last byte is given up for the terminator;
    // the 256-byte and 128-byte fields keep 255 and 127 in the same way.
    EXPECT_EQ(std::strlen(d.m_szHandleDeathIf), 31u);
    EXPECT_EQ(std::strlen(d.m_szSoundName), 255u);
    EXPECT_EQ(std::strlen(d.m_szCreatedMeshName), 31u);
    // This flag sits at 33, directly behind the 32-byte text that starts at 1. Reading 'A' shows
    // that cutting the text did not spill a zero into it.
    EXPECT_EQ(d.m_bBulletsDamage, 'A');

    std::vector<uint8_t> rawA(ActionParams::kImageSize, 'B');
    ActionParams a;
    DecodeActionParams(rawA.data(), a);
    EXPECT_EQ(std::strlen(a.m_szStartWorld), 127u);
    EXPECT_EQ(std::strlen(a.m_szAddMark), 31u);

    std::vector<uint8_t> rawS(SpriteEmitterParams::kImageSize, 'C');
    SpriteEmitterParams s;
    DecodeSpriteEmitterParams(rawS.data(), s);
    // The names lie next to each other in the block, so without the cut the first would run on
    // into the second.
    for (auto& name : s.m_szSprite) EXPECT_EQ(std::strlen(name), 127u);
}

TEST(ParamBlocks, FileReadsDetectShortBlocks) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    DeathParams d;
    d.m_fHealth = 42;
    ASSERT_TRUE(WriteDeathParams(f, d));
    RigidBodyParams r;
    r.m_iShape = 1;
    ASSERT_TRUE(WriteRigidBodyParams(f, r));
    // Each write must add exactly its image size: the blocks carry no tag or length, so a reader
    // finds the second one purely by where the first ends.
    EXPECT_EQ(std::ftell(f), DeathParams::kImageSize + RigidBodyParams::kImageSize);

    std::rewind(f);
    DeathParams dback;
    RigidBodyParams rback;
    // The order must be that of the writes, for the same reason.
    ASSERT_TRUE(ReadDeathParams(f, dback));
    ASSERT_TRUE(ReadRigidBodyParams(f, rback));
    EXPECT_FLOAT_EQ(dback.m_fHealth, 42);
    EXPECT_EQ(rback.m_iShape, 1);

    // Half a block left: the read fails and the block keeps its contents.
    std::rewind(f);
    // What remains is half a death block and the small rigid body block, together still less than
    // one whole death block.
    std::fseek(f, DeathParams::kImageSize / 2, SEEK_SET);
    DeathParams kept;
    kept.m_fHealth = 7;
    EXPECT_FALSE(ReadDeathParams(f, kept));
    // The value 7 is neither the default 1 nor the stored 42, so it shows that a failed read has
    // neither reset nor partly filled the block.
    EXPECT_FLOAT_EQ(kept.m_fHealth, 7);
    ActionParams none;
    EXPECT_FALSE(ReadActionParams(nullptr, none));
    EXPECT_FALSE(WriteActionParams(nullptr, none));
    std::fclose(f);

    // A stream that takes no byte: the write says so.
    f = std::fopen("/dev/null", "rb");
    ASSERT_NE(f, nullptr);
    // The stream is open for reading only, so the write fails whatever the size of the block.
    EXPECT_FALSE(WriteDeathParams(f, d));
    EXPECT_FALSE(WriteRigidBodyParams(f, r));
    std::fclose(f);
}
