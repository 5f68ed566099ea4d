// The engine's save block in the real program, headless on a copy of the
// sample data. After frame 150 the test saves the yard and loads it at once
// (nothing may change), saves again while the door swings and checks that
// the swing goes on from where it was, then breaks a crate (its wreck is a
// level object), saves, starts the yard again and loads: the crate is gone
// again and its wreck is back with its saved handle and place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine/EEngine.h"
#include "core/engine/SlotRecord.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "world/mesh/EMesh.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// What a level object shows of itself: its slot, handle, name, place,
// state, flags and death block.
struct Seen {
    int slot = 0;
    ObjectHandle handle;
    std::string name;
    D3DXVECTOR3 pos{0, 0, 0};
    uint32_t state = 0, flags = 0;
    std::vector<uint8_t> death;
    // Positions are compared exactly, with no tolerance, so a save that rounded a coordinate would
    // count as a change. The slot is part of the equality, so two equal records also prove that
    // the object kept its place.
    bool operator==(const Seen& o) const {
        return slot == o.slot && handle == o.handle && name == o.name && pos == o.pos && state == o.state &&
               flags == o.flags && death == o.death;
    }
};

// Walks the slots in rising order, so two lists of an unchanged world match index by index. The
// records are copies and stay valid after a load has replaced the objects.
std::vector<Seen> LevelObjects() {
    std::vector<Seen> out;
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = Engine.Slot(i);
        if (!o->m_bActive || !o->m_bLevelObject) continue;
        Seen s;
        s.slot = i;
        s.handle = o->m_Handle;
        s.name = o->m_szName;
        s.pos = o->m_vPos;
        s.state = o->m_dwState;
        s.flags = o->m_dwFlags;
        // The buffer must have its full size before the encoder writes into it. Comparing the
        // encoded image covers the whole death block without naming its fields.
        s.death.resize(DeathParams::kImageSize);
        EncodeDeathParams(o->m_DeathParams, s.death.data());
        out.push_back(s);
    }
    return out;
}

// Live objects but sprites: a mesh's far sprite is dropped by a load and
// made again by the mesh's next update.
int ObjectsButSprites() {
    int n = 0;
    for (int i = 0; i < EEngine::kMaxObjects; ++i)
        if (Engine.Slot(i)->m_bActive && Engine.Slot(i)->m_iType != OBJ_SPRITE) ++n;
    return n;
}

bool SaveTo(const fs::path& file) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const bool ok = Engine.SaveGame(f);
    // The close comes first in the condition, so the file is closed even when the save failed. Its
    // result counts because buffered bytes may be written only then, and a full disk would show up
    // here.
    return std::fclose(f) == 0 && ok;
}

// The pane block as the engine writes it now.
std::vector<uint8_t> PaneBlock() {
    // The block goes through a temporary file because the engine writes to a FILE. After the
    // write, the file position is the size. The rewind is needed both to read from the start and
    // to switch the stream from writing to reading. A failure gives an empty vector.
    FILE* f = std::tmpfile();
    std::vector<uint8_t> b;
    if (!f) return b;
    if (Engine.SavePanes(f)) {
        b.resize(size_t(std::ftell(f)));
        std::rewind(f);
        if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    }
    std::fclose(f);
    return b;
}

bool LoadFrom(const fs::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    const bool ok = Engine.LoadGame(f);
    std::fclose(f);
    return ok;
}

// The type is checked before the cast, as the payload is an EMesh only for OBJ_MESH. An unknown
// name or another type gives null.
EMesh* MeshNamed(const char* name) {
    EWorldObject* o = Engine.FindObjectByName(name);
    return o && o->m_iType == OBJ_MESH ? static_cast<EMesh*>(o->m_pObject) : nullptr;
}

// Filled step by step during the one program run and then only read by the tests. The flags start
// as false, so a step that was not reached cannot pass for a success.
struct Result {
    bool done = false;
    std::string why;
    // the load with no change
    bool sameLoaded = false;
    std::vector<Seen> before, after;
    int countBefore = 0, countAfter = 0;
    // the door saved mid-swing
    bool doorLoaded = false;
    uint8_t doorRunningSaved = 0, doorRunningLoaded = 0;
    // Four readings of the same turn: when the swing is under way or just begun, at the save,
    // right after the load, and at least 0.3 s of frame time later.
    float doorTurnStart = 0, doorTurnSaved = 0, doorTurnLoaded = 0, doorTurnLater = 0;
    D3DXVECTOR3 doorOffsetSaved{0, 0, 0}, doorOffsetLoaded{0, 0, 0};
    // the broken crate, the new world and the load
    bool wreckMade = false, crateBackInNewWorld = false, restartLoaded = false;
    ObjectHandle crateHandle, wreckHandle;
    D3DXVECTOR3 wreckPos{0, 0, 0};
    std::vector<Seen> savedWorld, restored;
    bool crateGoneAgain = false, wreckBack = false;
    ObjectHandle wreckHandleBack;
    // the pane broken before that save, its shards in flight
    bool paneBroken = false;
    std::vector<uint8_t> panesSaved, panesLoaded;
    D3DXVECTOR3 wreckPosBack{0, 0, 0};
};

// A small state machine driven by the hub update. Each phase does its work in one call, sets the
// next phase and returns, so the engine can run frames before the following step. Values that must
// agree are read within the same call, with no frame between them.
class SaveLife : public ProgramLifeServices {
public:
    explicit SaveLife(const fs::path& dir) : dir(dir) {}
    fs::path dir;
    Result r;
    int updates = 0, phase = 0;
    float elapsed = 0;

    void Fail(const std::string& why) {
        r.why = why;
        RequestQuit();
    }
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        // The limit covers all phases together and is not reset. It ends a run that would
        // otherwise wait without end, for example when rendering is not switched on.
        if (++updates > 20000) return Fail("too many hub updates in step " + std::to_string(phase));
        switch (phase) {
            case 0: {
                if (!IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
                // The list, the save, the load and the second list share one call. No frame moves
                // anything in between, so a difference can come only from saving or loading.
                r.before = LevelObjects();
                r.countBefore = ObjectsButSprites();
                if (!SaveTo(dir / "same.sav")) return Fail("no save");
                r.sameLoaded = LoadFrom(dir / "same.sav");
                r.after = LevelObjects();
                r.countAfter = ObjectsButSprites();
                EWorldObject* door = Engine.FindObjectByName("door");
                EMesh* m = MeshNamed("door");
                if (!door || !m) return Fail("no door");
                // A door already in its action is left to it. Either way the turn read next is the
                // reference for the direction of the swing.
                if (!m->m_bActionRunning) Engine.HandleAction(door, 0);
                r.doorTurnStart = m->m_fActionTurns[2];
                elapsed = 0;
                phase = 1;
                return;
            }
            case 1: {
                elapsed += Engine.m_fFrameTime;
                EMesh* m = MeshNamed("door");
                if (!m) return Fail("the door went away");
                if (elapsed < 0.4f) return;
                // The readings are taken in the same call as the save, so they describe what the
                // file holds. The swing must last longer than this wait, since the test requires
                // it to be still running.
                r.doorRunningSaved = m->m_bActionRunning;
                r.doorTurnSaved = m->m_fActionTurns[2];
                r.doorOffsetSaved = m->m_vActionOffset;
                if (!SaveTo(dir / "door.sav")) return Fail("no save");
                // Frames go on after the save; the load takes the door back.
                elapsed = 0;
                phase = 2;
                return;
            }
            case 2: {
                elapsed += Engine.m_fFrameTime;
                if (elapsed < 0.3f) return;
                r.doorLoaded = LoadFrom(dir / "door.sav");
                // The mesh is looked up again after the load, because a load can make objects anew
                // and an older pointer might no longer be valid.
                EMesh* m = MeshNamed("door");
                if (!m) return Fail("the door went away");
                r.doorRunningLoaded = m->m_bActionRunning;
                r.doorTurnLoaded = m->m_fActionTurns[2];
                r.doorOffsetLoaded = m->m_vActionOffset;
                elapsed = 0;
                phase = 3;
                return;
            }
            case 3: {
                elapsed += Engine.m_fFrameTime;
                if (elapsed < 0.3f) return;
                if (EMesh* m = MeshNamed("door")) r.doorTurnLater = m->m_fActionTurns[2];
                EWorldObject* crate = Engine.FindObjectByName("crate_breakable");
                if (!crate) return Fail("no breakable crate");
                // The handle is read before the hits, as the crate may be gone after them. It is
                // needed later to show that the load removed this very object.
                r.crateHandle = crate->m_Handle;
                const D3DXVECTOR3 along(0, -0.6f, -0.8f), at = crate->m_vPos + D3DXVECTOR3(0, 40, 0);
                for (int i = 0; i < 3; ++i) Engine.ApplyDamage(crate, at, along, 1, 0);
                EWorldObject* wreck = Engine.FindObjectByName("crate_broken");
                r.wreckMade = wreck != nullptr;
                if (!wreck) return Fail("no wreck");
                r.wreckHandle = wreck->m_Handle;
                r.wreckPos = wreck->m_vPos;
                // The pane breaks too; its shards are in flight when the save is made.
                if (EMesh* glass = MeshNamed("pane")) {
                    // The hit lies off the centre of the world box. A box from (0, 0, 0) to (100,
                    // 100, 0) has its centre at (50, 50, 0) and is hit at (20, 60, 0).
                    const D3DXVECTOR3 hit = (glass->m_vWorldBoxMin + glass->m_vWorldBoxMax) * 0.5f + D3DXVECTOR3(-30, 10, 0);
                    Engine.ApplyDamage(glass->Owner(), hit, D3DXVECTOR3(0, -0.6f, -0.8f), 1, 0);
                }
                r.paneBroken = Engine.m_pPanes[0] != nullptr;
                // The pane block must be taken before another frame runs, or the shards would have
                // moved on from what the file holds.
                r.panesSaved = PaneBlock();
                r.savedWorld = LevelObjects();
                if (!SaveTo(dir / "broken.sav")) return Fail("no save");
                Engine.SetPendingWorld("worlds\\courtyard.w");
                phase = 4;
                return;
            }
            case 4: {
                // The yard starts again: the crate stands, there is no wreck.
                if (Engine.HasPendingWorld() || !IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
                EWorldObject* crate = Engine.FindObjectByName("crate_breakable");
                // This shows that the restart brought the crate back, so its absence after the
                // load is the work of the load.
                r.crateBackInNewWorld = crate && !Engine.FindObjectByName("crate_broken");
                r.restartLoaded = LoadFrom(dir / "broken.sav");
                r.panesLoaded = PaneBlock();
                r.restored = LevelObjects();
                // Both searches must fail: a crate made anew under another handle would still be
                // found by its name.
                r.crateGoneAgain = !Engine.FindObjectByHandle(r.crateHandle) &&
                                   !Engine.FindObjectByName("crate_breakable");
                if (EWorldObject* w = Engine.FindObjectByName("crate_broken")) {
                    r.wreckBack = true;
                    r.wreckHandleBack = w->m_Handle;
                    r.wreckPosBack = w->m_vPos;
                }
                r.done = true;
                RequestQuit();
                return;
            }
        }
    }
};

// The program runs once per process and the tests share its result, in whatever order they run.
// The flag is set before the run, so a later call cannot start a second one.
const Result& RunOnce() {
    static Result result;
    static bool started = false;
    if (started) return result;
    started = true;
    testsupport::TempDataDir dir("save-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        // The leading line break keeps the first setting apart from a last line without one. The
        // block closes the stream, so the settings are written before the program starts.
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 320\nScreenHeight 240\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    SaveLife life(dir.path());
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    // The services object is local to this function, so the program must let go of it before it is
    // destroyed.
    SetLifeServices(nullptr);
    result = life.r;
    // A reason recorded by a step is kept. Otherwise an exit code other than 0, or an end before
    // the last phase, becomes the reason: leaving early in phase 2 with code 0 gives "the program
    // ended with 0 in step 2".
    if (result.why.empty() && (code != 0 || !result.done))
        result.why = "the program ended with " + std::to_string(code) + " in step " + std::to_string(life.phase);
    return result;
}

std::string Names(const std::vector<Seen>& v) {
    std::string s;
    for (const Seen& o : v) s += o.name + "@" + std::to_string(o.slot) + " ";
    return s;
}

}  // namespace

TEST(EngineSaveRun, LoadingWithNoChangeKeepsEveryLevelObjectInItsSlot) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data";
    const Result& r = RunOnce();
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_TRUE(r.sameLoaded);
    ASSERT_GT(r.before.size(), 10u);
    EXPECT_EQ(r.countAfter, r.countBefore) << "nothing made or deleted";
    // The sizes must match before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(r.after.size(), r.before.size()) << Names(r.before) << "\n" << Names(r.after);
    for (size_t i = 0; i < r.before.size(); ++i) EXPECT_TRUE(r.after[i] == r.before[i]) << r.before[i].name;
}

TEST(EngineSaveRun, TheDoorSavedMidSwingSwingsOnFromThere) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data";
    const Result& r = RunOnce();
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_TRUE(r.doorLoaded);
    ASSERT_EQ(r.doorRunningSaved, 1);
    EXPECT_EQ(r.doorRunningLoaded, 1);
    EXPECT_NE(r.doorTurnSaved, 0);
    EXPECT_FLOAT_EQ(r.doorTurnLoaded, r.doorTurnSaved) << "back where the save left it";
    EXPECT_EQ(r.doorOffsetLoaded, r.doorOffsetSaved);
    // The product is positive only if the door turns on in its earlier direction. From 0, saved
    // and loaded at 20 and later at 35, it is 15 x 20 = 300; turning back to 5 gives -300, and
    // standing still gives 0.
    EXPECT_GT((r.doorTurnLater - r.doorTurnLoaded) * (r.doorTurnSaved - r.doorTurnStart), 0) << "and turns on";
}

TEST(EngineSaveRun, ABrokenCrateStaysBrokenInTheYardStartedAgain) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data";
    const Result& r = RunOnce();
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_TRUE(r.wreckMade);
    EXPECT_TRUE(r.crateBackInNewWorld);
    EXPECT_TRUE(r.restartLoaded);
    EXPECT_TRUE(r.crateGoneAgain);
    ASSERT_TRUE(r.wreckBack);
    EXPECT_TRUE(r.wreckHandleBack == r.wreckHandle);
    EXPECT_EQ(r.wreckPosBack, r.wreckPos);
    // Every other saved object is in its slot as the save had it.
    for (const Seen& s : r.savedWorld) {
        // The wreck was checked above by handle and position, so its slot is not compared.
        if (s.name == "crate_broken") continue;
        bool found = false;
        for (const Seen& o : r.restored) found = found || o == s;
        EXPECT_TRUE(found) << s.name << " in slot " << s.slot
                           << " (an object of the world file without its \"pesel\" handle is made anew by a load)";
    }
    // The loop finds only missing or changed objects; the count also catches extra ones.
    EXPECT_EQ(r.restored.size(), r.savedWorld.size());
}

TEST(EngineSaveRun, APaneSavedMidFlightIsBackWithEveryShardAsSaved) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data";
    const Result& r = RunOnce();
    ASSERT_TRUE(r.why.empty()) << r.why;
    ASSERT_TRUE(r.paneBroken);
    // A failed read gives an empty block, and two empty blocks would compare as equal.
    ASSERT_GT(r.panesSaved.size(), 100u);
    // The count, the lifetime and the pane's whole block with its shards.
    EXPECT_TRUE(r.panesLoaded == r.panesSaved) << r.panesLoaded.size() << " bytes against " << r.panesSaved.size();
}
