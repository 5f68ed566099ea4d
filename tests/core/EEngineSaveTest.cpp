// The engine's block of a save game on a table of test objects: the entry's
// bytes, the kind blocks in their places, a round trip that matches, makes
// again and deletes, and blocks that are cut or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/SlotRecord.h"
#include "tests/core/EEngineFakes.h"

namespace {

using namespace enginetest;
using Bytes = std::vector<uint8_t>;

// A mesh or light whose block is a tag and one value of its own, so the
// test sees which object read which block.
template <class Fake, int32_t kTag> class Tagged : public Fake {
public:
    using Fake::Fake;
    bool SaveGame(FILE* f) const override { return WriteInt(f, kTag) && WriteFloat(f, m_value); }
    bool LoadGame(FILE* f) override {
        int32_t tag = 0;
        if (!ReadInt(f, &tag) || tag != kTag || !ReadFloat(f, &m_value)) return false;
        this->m_log.push_back(Tag("block", this->m_owner));
        return true;
    }
    float m_value = 0;
};
using BlockMesh = Tagged<FakeMesh, 0x4853454D>;
class BlockLight : public Tagged<FakeLight, 0x5448474C> {
public:
    using Tagged::Tagged;
    void Destroy() override { m_log.push_back("destroy-light index " + std::to_string(m_iIndex)); }
};

class BlockPane : public FakePane {
public:
    BlockPane(Log& log, int32_t value) : FakePane(log), m_value(value) {}
    bool SaveGame(FILE* f) const override { return WriteInt(f, m_value); }
    bool LoadGame(FILE* f) override { return ReadInt(f, &m_value) && m_value >= 0; }
    int32_t m_value;
};

class BlockFactory : public FakeFactory {
public:
    explicit BlockFactory(Log& log) : FakeFactory(log) {}
    MeshPayload* NewMesh() override { return new BlockMesh(m_log, true); }
    LightPayload* NewLight() override { return new BlockLight(m_log); }
    PanePayload* NewPaneForLoad() override { return new BlockPane(m_log, -1); }
};

struct SaveRig : EngineRig {
    BlockFactory blocks{log};
    SaveRig() {
        engine->SetPayloadFactory(&blocks);
        Console::Reset();
    }
    EWorldObject* Level(int type, const char* file, const char* name) {
        EWorldObject* o = Add(type, file, name);
        o->m_bLevelObject = 1;
        return o;
    }
    Bytes Save() {
        FILE* f = std::tmpfile();
        EXPECT_TRUE(engine->SaveGame(f));
        Bytes b(size_t(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        std::fclose(f);
        return b;
    }
    bool Load(const Bytes& b) {
        FILE* f = std::tmpfile();
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
        const bool ok = engine->LoadGame(f);
        std::fclose(f);
        return ok;
    }
};

bool ConsoleSays(const std::string& part) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (std::string(Console::Line(i)).find(part) != std::string::npos) return true;
    return false;
}

int32_t IntAt(const Bytes& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float FloatAt(const Bytes& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

constexpr size_t kEntry = 1 + kSlotRecordSize + 52 + 12;  // 2561: where the kind block starts

TEST(EngineSave, EntryHoldsRecordOrientationScaleAndTheKindBlock) {
    SaveRig r;
    r.Add(OBJ_MESH, "models\\loose.x", "not_level");  // the game's own: not saved
    EWorldObject* crate = r.Level(OBJ_MESH, "models\\crate.x", "crate");
    r.engine->SetObjectPosition(crate, {12.5f, -3, 700});
    Orientation o;
    o.FromYawPitchRoll(0.3f, -0.2f, 0.1f);
    r.engine->SetObjectOrientation(crate, o);
    r.engine->SetObjectScale(crate, {2, 3, 4});
    crate->m_DeathParams.m_fHealth = 17;
    r.Payload<BlockMesh>(crate)->m_value = 6.25f;
    EWorldObject* lamp = r.Level(OBJ_POINT_LIGHT, "", "lamp");
    r.Payload<BlockLight>(lamp)->m_value = -9.5f;
    r.Level(OBJ_SPOT_LIGHT, "", "spot");  // no block of its own

    const Bytes b = r.Save();
    ASSERT_EQ(b.size(), 3 * kEntry + 8 + 8 + 1 + 4);
    EXPECT_EQ(b[0], 1);
    uint8_t image[kSlotRecordSize];
    EncodeSlotRecord(*crate, image);
    EXPECT_EQ(0, std::memcmp(b.data() + 1, image, kSlotRecordSize));
    Orientation stored = o;
    const D3DXQUATERNION& q = stored.q;
    EXPECT_FLOAT_EQ(FloatAt(b, 2497), q.x);
    EXPECT_FLOAT_EQ(FloatAt(b, 2497 + 12), q.w);
    EXPECT_NEAR(FloatAt(b, 2497 + 16), stored.GetForward()->x, 1e-3f);  // axes follow the quaternion
    EXPECT_FLOAT_EQ(FloatAt(b, 2549), 2);
    EXPECT_FLOAT_EQ(FloatAt(b, 2557), 4);
    EXPECT_EQ(IntAt(b, kEntry), 0x4853454D);
    EXPECT_FLOAT_EQ(FloatAt(b, kEntry + 4), 6.25f);

    // The light's block follows its entry; the spot light's entry has none.
    const size_t light = kEntry + 8;
    EXPECT_EQ(b[light], 1);
    EXPECT_EQ(IntAt(b, light + 1 + 228), OBJ_POINT_LIGHT);
    EXPECT_EQ(IntAt(b, light + kEntry), 0x5448474C);
    EXPECT_FLOAT_EQ(FloatAt(b, light + kEntry + 4), -9.5f);
    const size_t spot = light + kEntry + 8;
    EXPECT_EQ(IntAt(b, spot + 1 + 228), OBJ_SPOT_LIGHT);
    EXPECT_EQ(b[spot + kEntry], 0) << "end marker right after the spot light's entry";
    EXPECT_EQ(IntAt(b, spot + kEntry + 1), 0) << "no panes";
}

TEST(EngineSave, WithoutLevelObjectsTheBlockIsTheEndMarkerAndThePanes) {
    SaveRig r;
    r.Add(OBJ_MESH, "models\\loose.x", "not_level");
    EXPECT_EQ(r.Save(), (Bytes{0, 0, 0, 0, 0}));

    // Panes in slots 3 and 7: the count, then each one's lifetime and block.
    r.engine->m_pPanes[3] = new BlockPane(r.log, 33);
    r.engine->m_fPaneLife[3] = 12.5f;
    r.engine->m_pPanes[7] = new BlockPane(r.log, 77);
    r.engine->m_fPaneLife[7] = 99;
    const Bytes b = r.Save();
    ASSERT_EQ(b.size(), 1 + 4 + 2 * 8u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(IntAt(b, 1), 2);
    EXPECT_FLOAT_EQ(FloatAt(b, 5), 12.5f);
    EXPECT_EQ(IntAt(b, 9), 33);
    EXPECT_FLOAT_EQ(FloatAt(b, 13), 99);
    EXPECT_EQ(IntAt(b, 17), 77);

    // Loading puts them in slots 0 and 1 in that order, the old ones gone.
    ASSERT_TRUE(r.Load(b));
    ASSERT_NE(r.engine->m_pPanes[0], nullptr);
    ASSERT_NE(r.engine->m_pPanes[1], nullptr);
    EXPECT_EQ(r.engine->m_pPanes[3], nullptr);
    EXPECT_EQ(static_cast<BlockPane*>(r.engine->m_pPanes[0])->m_value, 33);
    EXPECT_FLOAT_EQ(r.engine->m_fPaneLife[0], 12.5f);
    EXPECT_EQ(static_cast<BlockPane*>(r.engine->m_pPanes[1])->m_value, 77);
    EXPECT_FLOAT_EQ(r.engine->m_fPaneLife[1], 99);
}

TEST(EngineSave, LoadMatchesByHandleMakesTheMissingAndDeletesTheUnsaved) {
    SaveRig r;
    EWorldObject* kept = r.Level(OBJ_MESH, "models\\kept.x", "kept");
    EWorldObject* gone = r.Level(OBJ_MESH, "models\\gone.x", "gone");
    EWorldObject* lamp = r.Level(OBJ_POINT_LIGHT, "", "lamp");
    EWorldObject* own = r.Add(OBJ_MESH, "models\\own.x", "own");
    r.engine->SetObjectPosition(kept, {1, 2, 3});
    r.engine->SetObjectState(kept, 0x55, 0xFFFFFFFFu);
    r.engine->SetObjectFlags(kept, 0x84, 0xFFFFFFFFu);
    kept->m_DeathParams.m_fHealth = 40;
    StrCopy(kept->m_DeathParams.m_szCreateMeshOnDeath, "models\\wreck.x");
    kept->m_fHealth = 31;
    r.Payload<BlockMesh>(kept)->m_value = 1.5f;
    r.Payload<BlockMesh>(gone)->m_value = 2.5f;
    r.Payload<BlockLight>(lamp)->m_value = 3.5f;
    const ObjectHandle keptHandle = kept->m_Handle, goneHandle = gone->m_Handle;
    const int keptSlot = kept->m_iSlot;
    const Bytes saved = r.Save();

    // After the save: the kept one moves and changes, "gone" is deleted, a
    // level object the save does not know appears.
    r.engine->SetObjectPosition(kept, {-50, 60, -70});
    r.engine->SetObjectFlags(kept, 0, 0xFFFFFFFFu);
    kept->m_DeathParams.m_fHealth = 1;
    kept->m_fHealth = 0;
    r.Payload<BlockMesh>(kept)->m_value = 0;
    r.engine->DeleteObject(gone);
    EWorldObject* extra = r.Level(OBJ_MESH, "models\\extra.x", "extra");
    r.log.clear();

    ASSERT_TRUE(r.Load(saved));
    EXPECT_EQ(kept->m_iSlot, keptSlot);
    EXPECT_TRUE(kept->m_Handle == keptHandle);
    EXPECT_EQ(kept->m_vPos, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(r.Payload<BlockMesh>(kept)->m_pos, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(kept->m_dwState, 0x55u);
    EXPECT_EQ(kept->m_dwFlags, 0x84u);
    EXPECT_FLOAT_EQ(kept->m_DeathParams.m_fHealth, 40);
    EXPECT_STREQ(kept->m_DeathParams.m_szCreateMeshOnDeath, "models\\wreck.x");
    EXPECT_FLOAT_EQ(kept->m_fHealth, 31);
    EXPECT_FLOAT_EQ(r.Payload<BlockMesh>(kept)->m_value, 1.5f);
    EXPECT_FLOAT_EQ(r.Payload<BlockLight>(lamp)->m_value, 3.5f);

    // "gone" is made again with its saved handle and reads its own block.
    EWorldObject* again = r.engine->FindObjectByHandle(goneHandle);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->m_szName, "gone");
    EXPECT_EQ(again->m_bLevelObject, 1);
    EXPECT_FLOAT_EQ(r.Payload<BlockMesh>(again)->m_value, 2.5f);
    // The unsaved level object is deleted; the game's own stays.
    EXPECT_FALSE(extra->m_bActive);
    EXPECT_TRUE(own->m_bActive);
    EXPECT_STREQ(own->m_szName, "own");
    EXPECT_EQ(r.engine->ObjectCount(), 4);

    // Countdowns run out on the next frame; the tables are rebuilt last.
    EXPECT_FLOAT_EQ(kept->m_pObject ? static_cast<MeshPayload*>(kept->m_pObject)->m_fUpdateCountdown : 0, 0.001f);
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(r.log[r.log.size() - 2], "catch-rebuild");
    EXPECT_EQ(r.log.back(), "isect-rebuild");
}

// Patches of one saved entry and what the load does with them.
TEST(EngineSave, DamagedRecordFieldsLoadSafely) {
    SaveRig r;
    EWorldObject* crate = r.Level(OBJ_MESH, "models\\crate.x", "crate");
    StrCopy(crate->m_DeathParams.m_szSetWhenDead, "crate_dead");
    const ObjectHandle handle = crate->m_Handle;
    Bytes b = r.Save();
    r.engine->DeleteObject(crate);

    // The active byte 0, a name and a death text without their NUL, the
    // handle's slot 5000 (outside the table).
    b[1 + 0] = 0;
    std::memset(b.data() + 1 + 20, 'n', 32);
    std::memset(b.data() + 1 + 408, 'd', DeathParams::kImageSize);
    const int32_t farSlot = 5000;
    std::memcpy(b.data() + 1 + 16, &farSlot, 4);

    ASSERT_TRUE(r.Load(b));
    ObjectHandle far = handle;
    far.slot = 5000;
    EWorldObject* o = r.engine->FindObjectByHandle(far);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_bActive, 1);
    EXPECT_LT(o->m_iSlot, EEngine::kMaxObjects);
    EXPECT_EQ(std::strlen(o->m_szName), 31u);
    EXPECT_EQ(std::strlen(o->m_DeathParams.m_szSetWhenDead), sizeof o->m_DeathParams.m_szSetWhenDead - 1);
    // A second load of the same block matches it by that handle.
    const int count = r.engine->ObjectCount();
    ASSERT_TRUE(r.Load(b));
    EXPECT_EQ(r.engine->ObjectCount(), count);
    EXPECT_EQ(o->m_bActive, 1);
    EXPECT_TRUE(r.engine->FindObjectByHandle(far) == o);
}

TEST(EngineSave, AnObjectThatCannotBeMadeAgainLeavesTheNextInStep) {
    SaveRig r;
    EWorldObject* lost = r.Level(OBJ_MESH, "models\\lost.x", "lost");
    EWorldObject* next = r.Level(OBJ_MESH, "models\\next.x", "next");
    r.Payload<BlockMesh>(lost)->m_value = 4;
    r.Payload<BlockMesh>(next)->m_value = 8.75f;
    const Bytes b = r.Save();
    r.engine->DeleteObject(lost);
    r.Payload<BlockMesh>(next)->m_value = 0;

    // "models\lost.x" is gone from the disk now: its mesh is not made.
    class LostFactory : public BlockFactory {
    public:
        using BlockFactory::BlockFactory;
        MeshPayload* NewMesh() override {
            ++made;
            return new BlockMesh(m_log, made != 1);  // the first mesh made is the lost one's
        }
        int made = 0;
    } lostFactory(r.log);
    r.engine->SetPayloadFactory(&lostFactory);
    ASSERT_TRUE(r.Load(b));
    EXPECT_EQ(r.engine->FindObjectByName("lost"), nullptr);
    EXPECT_FLOAT_EQ(r.Payload<BlockMesh>(next)->m_value, 8.75f);
    EXPECT_TRUE(ConsoleSays("models\\lost.x could not be made again"));
    EXPECT_EQ(lostFactory.made, 2) << "the failed one, then the scratch mesh that read its block";
    r.engine->SetPayloadFactory(&r.blocks);
}

TEST(EngineSave, ALightsBlockForASlotOfAnotherKindIsReadIntoAScratchLight) {
    SaveRig r;
    EWorldObject* crate = r.Level(OBJ_MESH, "models\\crate.x", "crate");
    EWorldObject* lamp = r.Level(OBJ_POINT_LIGHT, "", "lamp");
    r.Payload<BlockLight>(lamp)->m_value = 7.5f;
    Bytes b = r.Save();
    // The lamp's entry names the crate's handle: the crate is matched, the
    // light block after it goes to a light made for it alone.
    std::memcpy(b.data() + kEntry + 8 + 1 + 8, b.data() + 1 + 8, 12);
    r.log.clear();
    EXPECT_TRUE(r.Load(b));
    EXPECT_EQ(crate->m_iType, OBJ_MESH);
    EXPECT_FLOAT_EQ(r.Payload<BlockMesh>(crate)->m_value, 0) << "the light's block did not reach the mesh";
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "destroy-light index -1"), r.log.end())
        << "dropped without switching off a device light";
}

TEST(EngineSave, CutOrDamagedBlocksAnswerFalse) {
    SaveRig r;
    r.Level(OBJ_MESH, "models\\crate.x", "crate");
    r.Level(OBJ_POINT_LIGHT, "", "lamp");
    r.engine->m_pPanes[0] = new BlockPane(r.log, 5);
    r.engine->m_fPaneLife[0] = 50;
    const Bytes whole = r.Save();
    ASSERT_TRUE(r.Load(whole));

    // Cut inside the marker, the record, the orientation, the scale, the
    // mesh block, the light's entry and block, the pane count and the pane.
    const size_t light = kEntry + 8;
    for (size_t cut : {size_t(0), size_t(1), size_t(700), size_t(2497), size_t(2550), kEntry, kEntry + 5,
                       light + 1, light + kEntry + 2, whole.size() - 13, whole.size() - 7, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_LT(cut, whole.size());
        EXPECT_FALSE(r.Load(Bytes(whole.begin(), whole.begin() + long(cut))));
    }
    EXPECT_TRUE(r.Load(whole));

    struct Patch {
        const char* what;
        size_t at;
        int32_t value;
        int width;
        const char* line;
        bool inPanes;  // a refused pane block leaves no pane behind
    };
    const Patch patches[] = {
        {"entry marker 2", 0, 2, 1, "a world object entry is damaged", false},
        {"300 panes", whole.size() - 12, 300, 4, "300 glass panes, more than the 256", true},
        {"negative pane count", whole.size() - 12, -1, 4, "-1 glass panes", true},
        {"pane refuses its block", whole.size() - 4, -5, 4, "a glass pane's block is damaged", true},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        Console::Reset();
        Bytes b = whole;
        std::memcpy(b.data() + p.at, &p.value, size_t(p.width));
        EXPECT_FALSE(r.Load(b));
        EXPECT_TRUE(ConsoleSays(p.line));
        if (p.inPanes) {
            for (PanePayload* pane : r.engine->m_pPanes) EXPECT_EQ(pane, nullptr);
        }
    }
}

}  // namespace
