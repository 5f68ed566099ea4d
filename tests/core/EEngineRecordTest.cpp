// The stored world-object record against a hand-built fixture, and object
// snapshots written and read back through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/engine/ObjectRef.h"
#include "core/engine/SlotRecord.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

// Checks the packed form of a world object in two layers: the raw slot record, decoded from and
// encoded to bytes without an engine, and the object reference, which wraps that record in a
// snapshot and needs an engine to make the object again. The fixture helper supplies known bytes,
// and the stream helper turns a byte vector into a rewound temporary file, so cut input can be fed
// to the readers. The snapshot tests write references one after another to a single stream, rewind
// it and read them back in the same order, since nothing but the stream position tells one from
// the next.
std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(std::string(GAME_FIXTURES_DIR) + "/engine/" + name, std::ios::binary);
    // A file that does not open gives an empty vector instead of an error, so the size check in
    // the first test is what reports a missing fixture.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns a stream standing at its first byte. The caller closes it, which also removes the
// temporary file, and has to check for null because the file may not be created.
FILE* FileWith(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    // An empty vector may hand out a null data pointer, so the write is skipped; the result is
    // then an empty stream, as used by the cut at 0 bytes.
    if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Besides going back to the start, this is the positioning call that C requires between
    // writing to a stream and reading from it.
    if (f) std::rewind(f);
    return f;
}

}  // namespace

TEST(SlotRecord, FixtureFieldsAtTheirOffsets) {
    const std::vector<uint8_t> fix = Fixture("slot_record.bin");
    // Has to stop the test here: the decoder gets a bare pointer without a length and would read
    // past the end of a shorter buffer.
    ASSERT_EQ(fix.size(), static_cast<size_t>(kSlotRecordSize));

    EWorldObject o;
    DecodeSlotRecord(fix.data(), o);
    // Each field holds its own value in the fixture (see make_slot_record.py).
    EXPECT_EQ(o.m_bActive, 1);
    // The flag bytes hold values such as 2, 3 and 4 rather than 1, so two swapped flags, or a
    // decoder that turns non-zero into 1, would be noticed.
    EXPECT_EQ(o.m_bHiddenByBlockers, 2);
    EXPECT_EQ(o.m_iSlot, 7);
    // Four different bytes, so a wrong byte order or an offset that is off by one changes the
    // value.
    EXPECT_EQ(o.m_Handle.time, 0x01020304u);
    EXPECT_EQ(o.m_Handle.random, 12345);
    EXPECT_EQ(o.m_Handle.slot, 8);
    EXPECT_STREQ(o.m_szName, "crate_01");
    EXPECT_EQ(o.m_bRestored, 3);
    EXPECT_EQ(o.m_bDeleteMe, 4);
    EXPECT_STREQ(o.m_szAnimName, "idle");
    EXPECT_EQ(o.m_bAnimLoop, 5);
    EXPECT_STREQ(o.m_szFileName, "models\\crate.x");
    EXPECT_FLOAT_EQ(o.m_fRange, 640);
    EXPECT_EQ(o.m_iSpriteSlot, 14);
    EXPECT_EQ(o.m_iType, 3);
    EXPECT_EQ(o.m_dwState, 13u);
    EXPECT_EQ(o.m_dwFlags, 0x2080u);
    EXPECT_EQ(o.m_dwCollisionClass, 6u);
    EXPECT_EQ(o.flags_backup_for_disabling, 99);
    EXPECT_EQ(o.is_disabled, 6);
    EXPECT_EQ(o.m_bLevelObject, 7);
    EXPECT_EQ(o.m_vStartPos, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(o.m_vPos, D3DXVECTOR3(4, 5, 6));
    // The six floats run from 7 to 12; the index is printed on failure to show which one is wrong.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(o.m_vSpare[i], 7.0f + i) << i;
    EXPECT_EQ(o.m_bSocketLink, 8);
    EXPECT_STREQ(o.m_szSocketName, "hand");
    EXPECT_STREQ(o.m_szSocketObjectName, "guard");
    EXPECT_EQ(o.m_bStraightMoving, 9);
    EXPECT_EQ(o.m_vStraightVelocity, D3DXVECTOR3(0.5f, 0.25f, -0.5f));
    EXPECT_FLOAT_EQ(o.m_fStraightMax, 100);
    EXPECT_FLOAT_EQ(o.m_fStraightTime, 2.5f);
    EXPECT_EQ(o.m_bStraightStopAtEnd, 10);
    EXPECT_EQ(o.m_bStraightAtEnd, 11);
    EXPECT_EQ(o.m_bStraightSpare, 12);
    EXPECT_EQ(o.m_bCentre, 13);
    EXPECT_FLOAT_EQ(o.m_fDisappearRange, 3000);
    // The death block sits whole at 408: its first and last fields.
    EXPECT_EQ(o.m_DeathParams.m_bDestructible, 1);
    EXPECT_FLOAT_EQ(o.m_DeathParams.m_fHealth, 50);
    EXPECT_STREQ(o.m_DeathParams.m_szSetWhenDead, "crate_dead");
    EXPECT_FLOAT_EQ(o.m_DeathParams.m_vAddSpeed[1], 64);
    EXPECT_FLOAT_EQ(o.m_DeathParams.m_fTimeToDisappear, 6.5f);
    EXPECT_FLOAT_EQ(o.m_fHealth, 45);
    EXPECT_FLOAT_EQ(o.m_fDeathTimer, 0.75f);
    EXPECT_EQ(o.m_bDead, 14);
    EXPECT_FLOAT_EQ(o.m_fSpinAngle, 1.5f);
    EXPECT_FLOAT_EQ(o.m_fSmokeTimer, 4);
    EXPECT_EQ(o.m_bFalling, 15);
    EXPECT_EQ(o.m_vFallVelocity, D3DXVECTOR3(0.125f, -9.75f, 0.375f));
    const BezierMotion& b = o.m_Bezier;
    EXPECT_EQ(b.m_iMotionState, 2);
    EXPECT_EQ(b.m_bActive, 16);
    EXPECT_EQ(b.m_bStartAtOnce, 17);
    EXPECT_EQ(b.m_bPlayerDriven, 18);
    EXPECT_EQ(b.m_bPassBlockers, 19);
    EXPECT_STREQ(b.m_szStartNode, "node_a");
    EXPECT_EQ(b.m_uLapLimit, 3u);
    EXPECT_FLOAT_EQ(b.m_fSpare, 0.25f);
    EXPECT_EQ(b.m_bLoopMode, 20);
    EXPECT_FLOAT_EQ(b.m_fLapPeriod, 30);
    EXPECT_FLOAT_EQ(b.m_fLookAhead, 48);
    const float q[4] = {0.125f, 0.70710677f, 0.25f, 0.5f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.m_qBaseRotation[i], q[i]) << i;
    EXPECT_EQ(b.m_bStarted, 21);
    EXPECT_EQ(b.m_bMoving, 22);
    EXPECT_EQ(b.m_bSlowing, 23);
    EXPECT_EQ(b.m_bHeld, 24);
    EXPECT_EQ(b.m_bSpeeding, 25);
    EXPECT_FLOAT_EQ(b.m_fRamp, 0.5f);
    EXPECT_FLOAT_EQ(b.m_fRampDuration, 2);
    // A double among floats: reading it with the wrong width would spoil this value and shift the
    // fields behind it.
    EXPECT_DOUBLE_EQ(b.m_dDistance, 1234.5);
    EXPECT_FLOAT_EQ(b.m_fSpeed, 12);
    EXPECT_EQ(b.m_uLaps, 2u);
    EXPECT_FLOAT_EQ(b.m_fLapTimer, 7.5f);
    EXPECT_EQ(b.m_bEndReached, 26);
    EXPECT_EQ(b.m_iBombCount, 4);
    EXPECT_EQ(b.m_iBlockerCount, 5);
    EXPECT_EQ(b.m_bPaused, 27);
    EXPECT_FLOAT_EQ(b.m_fPauseTimer, 1.25f);
    EXPECT_EQ(o.m_iCatchIndex, 11);
    EXPECT_EQ(o.m_iIntersectIndex, 22);
    EXPECT_EQ(o.m_iCanSeeThruIndex, 33);
    EXPECT_EQ(o.m_iRandom, 77);

    // Written again it gives the fixture byte for byte; pointers are stored as 0.
    int dummy = 0;
    // The four pointers get non-null values first, so an encoder that copied them would differ
    // from the zeros in the fixture. The int merely lends its address; it is no real payload or
    // node.
    o.m_pSocketTarget = &o;
    o.m_pObject = reinterpret_cast<WorldPayload*>(&dummy);
    o.m_Bezier.m_pStartNode = reinterpret_cast<BezierNode*>(&dummy);
    o.m_Bezier.m_pLastNode = reinterpret_cast<BezierNode*>(&dummy);
    uint8_t out[kSlotRecordSize];
    // Bytes that the encoder leaves out keep this fill and fail the comparison, so gaps between
    // fields have to be written too.
    std::memset(out, 0xCC, sizeof out);
    EncodeSlotRecord(o, out);
    // Stops at the first difference, because its offset names the field at fault while later ones
    // may just follow from it.
    for (int i = 0; i < kSlotRecordSize; ++i) ASSERT_EQ(out[i], fix[i]) << "offset " << i;
}

TEST(SlotRecord, DamagedAndShortRecords) {
    // No NUL anywhere: every text field ends inside itself.
    std::vector<uint8_t> raw(kSlotRecordSize, 'A');
    EWorldObject o;
    DecodeSlotRecord(raw.data(), o);
    // A text that fills its field loses its last character to the NUL, so 32 bytes of 'A' come out
    // as a length of 31.
    EXPECT_EQ(std::strlen(o.m_szName), 31u);
    EXPECT_EQ(std::strlen(o.m_szAnimName), 31u);
    EXPECT_EQ(std::strlen(o.m_szFileName), 128u);
    EXPECT_EQ(std::strlen(o.m_szSocketName), 31u);
    EXPECT_EQ(std::strlen(o.m_szSocketObjectName), 31u);
    EXPECT_EQ(std::strlen(o.m_Bezier.m_szStartNode), 131u);
    EXPECT_EQ(std::strlen(o.m_DeathParams.m_szSoundName), 255u);
    // The pointer's bytes in the record are 'A' as well; they must be dropped, not turned into an
    // address.
    EXPECT_EQ(o.m_pObject, nullptr);

    std::vector<uint8_t> cut = Fixture("slot_record.bin");
    // One missing byte is the smallest possible cut, so a reader that accepts nearly complete
    // records fails here.
    cut.resize(kSlotRecordSize - 1);
    FILE* f = FileWith(cut);
    ASSERT_NE(f, nullptr);
    EWorldObject kept;
    // A marker that differs from the fixture, where this field is 45: if a failed read decoded
    // part of the record into the object, the 3 would be gone.
    kept.m_fHealth = 3;
    EXPECT_FALSE(ReadSlotRecord(f, kept));
    EXPECT_FLOAT_EQ(kept.m_fHealth, 3);
    std::fclose(f);
}

// Sets fields of three sorts before the write: those the copy must take over, those it must find
// again, and those that have to start afresh in the new slot.
TEST(ObjectRef, SnapshotRecreatesTheObject) {
    EngineRig r;
    EWorldObject* crate = r.Add(OBJ_MESH, "models\\crate.x", "crate");
    r.engine->SetObjectPosition(crate, D3DXVECTOR3(10, -3, 5));
    r.engine->SetObjectScale(crate, D3DXVECTOR3(2, 3, 4));
    Orientation turned;
    turned.FromYawPitchRoll(1.0f, 0, 0);
    r.engine->SetObjectOrientation(crate, turned);
    crate->m_fHealth = 42;
    crate->m_DeathParams.m_bDestructible = 1;
    crate->m_fDeathTimer = 2;
    crate->m_Bezier.m_bActive = 1;
    // Just the name is set and no path is started, so a start node found in the copy later must
    // come from the read.
    std::strcpy(crate->m_Bezier.m_szStartNode, "start");
    // This and the next value are non-zero on purpose: a read that took over the whole record
    // would carry them into the new slot and fail the zero checks below.
    crate->m_bLevelObject = 1;
    crate->flags_backup_for_disabling = 5;
    EWorldObject* guard = r.Add(OBJ_SKINNED, "chars\\guard.x", "guard");
    r.engine->SetObjectAnimation(guard, "patrol", true, 0.3f);

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WriteObjectRef(f, crate, r.engine.get()));
    ASSERT_TRUE(WriteObjectRef(f, nullptr, r.engine.get()));
    ASSERT_TRUE(WriteObjectRef(f, guard, r.engine.get()));
    // A present object takes a marker byte, the record, 52 bytes of orientation and 12 of scale; a
    // null one takes the marker alone. With a record of 2496 bytes that is 2 * 2561 + 1 = 5123.
    EXPECT_EQ(std::ftell(f), 2 * (1 + kSlotRecordSize + 52 + 12) + 1);
    std::rewind(f);

    // Drops the entry made when the guard's animation was set above, so one found later was logged
    // by the read.
    r.log.clear();
    EWorldObject* back = nullptr;
    ASSERT_TRUE(ReadObjectRef(f, &back, r.engine.get()));
    ASSERT_NE(back, nullptr);
    // The original is still alive, so the snapshot has to fill a new slot instead of answering
    // with the old one.
    EXPECT_NE(back, crate);
    EXPECT_STREQ(back->m_szName, "crate");
    EXPECT_FLOAT_EQ(back->m_fHealth, 42);
    EXPECT_FLOAT_EQ(back->m_fDeathTimer, 2);
    EXPECT_EQ(back->m_DeathParams.m_bDestructible, 1);
    EXPECT_EQ(back->m_vPos, D3DXVECTOR3(10, -3, 5));
    EXPECT_NE(back->m_Bezier.m_pStartNode, nullptr);  // found again by name
    FakeMesh* mesh = r.Payload<FakeMesh>(back);
    // The payload is checked as well as the slot: a copied record alone would leave the new mesh
    // at its default place and size.
    EXPECT_EQ(mesh->m_pos, D3DXVECTOR3(10, -3, 5));
    EXPECT_EQ(mesh->m_scale, D3DXVECTOR3(2, 3, 4));
    EXPECT_NEAR(mesh->m_rot.q.y, turned.q.y, 1e-6f);
    // Identity, ownership and table state are the new slot's own.
    EXPECT_EQ(back->m_Handle.slot, back->m_iSlot);
    EXPECT_EQ(back->m_bLevelObject, 0);
    EXPECT_EQ(back->flags_backup_for_disabling, 0);

    // Starts as a real object to show that reading a null reference succeeds and clears the
    // output.
    EWorldObject* none = crate;
    ASSERT_TRUE(ReadObjectRef(f, &none, r.engine.get()));
    EXPECT_EQ(none, nullptr);

    EWorldObject* guard2 = nullptr;
    ASSERT_TRUE(ReadObjectRef(f, &guard2, r.engine.get()));
    ASSERT_NE(guard2, nullptr);
    EXPECT_STREQ(guard2->m_szAnimName, "patrol");
    // The animation is started again on the new character, with 0 as its last value and not the
    // 0.3 given when it was first set.
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "anim patrol loop 0.000000"), r.log.end());
    std::fclose(f);
}

TEST(ObjectRef, CutSnapshotIsRefused) {
    EngineRig r;
    EWorldObject* crate = r.Add(OBJ_MESH, "models\\crate.x", "crate");
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WriteObjectRef(f, crate, r.engine.get()));
    const long full = std::ftell(f);
    std::vector<uint8_t> bytes(static_cast<size_t>(full));
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    // The cuts leave nothing, the marker alone, part of the record, everything but the scale, and
    // all but the last byte. With a full length of 2561 the last two are 2549 and 2560.
    for (long keep : {0L, 1L, 100L, full - 12, full - 1}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + keep);
        FILE* g = FileWith(cut);
        ASSERT_NE(g, nullptr);
        // Preset to a live object, so the null below proves that a failed read clears the output.
        EWorldObject* out = crate;
        EXPECT_FALSE(ReadObjectRef(g, &out, r.engine.get())) << keep;
        EXPECT_EQ(out, nullptr);
        std::fclose(g);
    }
    // After five refused reads the original is still the single object: a read that fails late
    // must not leave a half-made one in the table.
    EXPECT_EQ(r.engine->ObjectCount(), 1);
}

TEST(ObjectRef, RefusedWriteReportsFailure) {
    // A stream open only for reading takes no byte: every write path says so.
    EngineRig r;
    EWorldObject* crate = r.Add(OBJ_MESH, "models\\crate.x", "crate");
    // Any existing file would do here; the fixture is opened without write access, so it stays
    // unchanged.
    FILE* f = std::fopen((std::string(GAME_FIXTURES_DIR) + "/engine/slot_record.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(WriteSlotRecord(f, *crate));
    EXPECT_FALSE(WriteObjectRef(f, crate, r.engine.get()));
    // A null reference is a single marker byte, and its failure has to be reported just like that
    // of a full record.
    EXPECT_FALSE(WriteObjectRef(f, nullptr, r.engine.get()));
    std::fclose(f);
}
