// The rag-doll: its three files field by field, the steps worked by hand,
// the pose on a T-pose rig, the hit table and the game's operations, the
// half-space rules one plane row at a time, and the sticks against a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/collision/ECatchTriangles.h"
#include "anim/ragdoll/RagDoll.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "tests/anim/RagDollRig.h"
#include "tests/core/QueriesSupport.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"

namespace {

using ragdoll::ECharacterRagDoll;
using ragdoll::N;
using ragdoll::ZParticle;
using ragdolltest::Rig;
using V = D3DXVECTOR3;
namespace fs = std::filesystem;

// The drop that one Integrate call adds to a particle's fall. Each step repeats the last
// displacement and adds this again, so from rest a particle is kG * k * (k + 1) / 2 lower after k
// steps: 0.105 after one, 0.315 after two. The falling, contact, floor and gathering tests rest on
// it, so it must change together with what Integrate adds.
constexpr float kG = 0.10489729f;

// Reads in binary so that odd bytes and line ends reach the loader unchanged. A missing fixture
// gives an empty string and no failure here; it shows up later, at the Load or the counts of the
// test that uses it.
std::string Fixture(const std::string& name) {
    std::ifstream f(fs::path(GAME_FIXTURES_DIR) / "ragdoll" / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Matches a whole line among the console's scroll lines, whoever printed it. A test that expects
// the same text twice must reset the console in between, or the earlier message satisfies the
// later check.
bool Printed(const std::string& line) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (line == Console::Line(i)) return true;
    return false;
}
// rfind with a start position of 0 can match at the very beginning alone, so this is a prefix
// test. It serves the message that carries a path of more than 200 characters.
bool PrintedStart(const std::string& start) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (std::string(Console::Line(i)).rfind(start, 0) == 0) return true;
    return false;
}
// For messages whose number matters: the particle limit prints one for each refused line of the
// file, so three lines too many must give exactly 3.
int PrintedTimes(const std::string& line) {
    int n = 0;
    for (int i = 0; i < Console::kScrollLines; ++i) n += line == Console::Line(i);
    return n;
}

// Checks each component by itself, so the points may lie up to 1.73 times tol apart along a
// diagonal. A tol of 0 asks for equal components, which the leg test uses for a particle that must
// not move.
void ExpectNear(const V& a, const V& b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A data folder with a "death" folder of the given files, and a rig.
class RagDollFiles : public ::testing::Test {
protected:
    // The log file is removed as well as the console's lines, so that what ErrorLog returns was
    // written during the test itself.
    void SetUp() override {
        Console::Reset();
        std::filesystem::remove(dir.path() / "!error.txt");
    }
    // The files are written with forward slashes while the dolls load the folder as "m\\death", so
    // the loader's handling of backslashes is exercised by every load from here.
    void Write(const std::string& name, const std::string& text) { dir.write("m/death/" + name, text); }
    void WriteFixtures() {
        Write("particles.txt", Fixture("particles.txt"));
        Write("distance_constraints.txt", Fixture("distance_constraints.txt"));
        Write("selfcollision_constraints.txt", Fixture("selfcollision_constraints.txt"));
    }
    std::string ErrorLog() const { return dir.exists("!error.txt") ? dir.read("!error.txt") : ""; }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // doll goes before the rig whose owner it was loaded with, and the folder goes last.
    testsupport::TempDataDir dir{"ragdoll"};
    Rig rig;
    ECharacterRagDoll doll;
};

// Loads the fixture and checks how its words become fields: numbers are read as far as they make
// sense, a missing word leaves an empty text, an unknown bone leaves a null pointer and does not
// refuse the doll.
TEST_F(RagDollFiles, ParticlesFieldByField) {
    WriteFixtures();
    ASSERT_TRUE(doll.Load(&rig.owner, "m\\death")) << ErrorLog();
    // 122 names, a name with a tab, a cut 70-character name and a second glowa1.
    EXPECT_EQ(doll.m_iParticleCount, 125);
    EXPECT_EQ(doll.m_pFirstParticle, &doll.m_Particles[0]);

    // One expected particle. The name to search and the stored name are kept apart because the
    // search ignores case, and a null bone means that the file names a bone the rig does not have.
    struct Row {
        const char* find;
        const char* name;
        const char* bone;
        int flag;
        float value;
        const char* second;
    };
    const Row rows[] = {
        {"glowa1", "glowa1", "Bip01_Head", 1, 1.5f, "drugi"},       // "12abc" is 12
        {"glowa2", "glowa2", "Bip01_Neck", 0, -150.0f, "-"},        // "abc" is 0, "-1.5e2x" is -150
        {"glowa3", "glowa3", "Bip01_HeadTop", 1, 0.0f, ""},         // leading blanks; missing word
        {"glowa4", "glowa4", nullptr, 0, 2500.0f, "x"},             // unknown bone; words past five ignored
        {"glowa8", "GLOWA8", "Bip01_Head", 1, 100.0f, ""},          // found ignoring case; int clamps
        {"glo\twa9", "glo\twa9", "Bip01_Head", 1, 5.0f, ""},        // a tab is part of the word
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.find);
        const ZParticle* p = doll.FindParticle(r.find);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, r.name);
        if (r.bone) {
            ASSERT_NE(p->bone, nullptr);
            EXPECT_STREQ(p->bone->frame->m_szName, r.bone);
        } else {
            EXPECT_EQ(p->bone, nullptr);
        }
        EXPECT_EQ(p->flag, r.flag);
        EXPECT_FLOAT_EQ(p->value, r.value);
        EXPECT_STREQ(p->secondName, r.second);
    }
    // Had the tab split the word, "glo\twa9" would have been stored as "glo" with "wa9" as its
    // bone.
    EXPECT_EQ(doll.FindParticle("glo"), nullptr);
    EXPECT_EQ(doll.FindParticle("glowa1")->value, 1.5f) << "the first of two glowa1 lines is found";
    // The 70-character name and second name are cut to 63.
    const ZParticle* longName = doll.FindParticle(std::string(63, 'x').c_str());
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(std::string(longName->secondName), std::string(63, 'y'));
    // Named tables in table order, through the look-up.
    for (int i = 0; i < ragdoll::kNamed; ++i) {
        ASSERT_EQ(doll.m_pNamed[i], doll.FindParticle(ragdoll::kParticleNames[i])) << i;
        // The position table points into the particles and holds no copies, so a write through
        // either is seen by both; many tests below move particles by name and then read them by
        // index.
        EXPECT_EQ(doll.m_pNamedPositions[i], &doll.m_pNamed[i]->position);
    }
    EXPECT_EQ(ErrorLog(), "");
}

// Each record read is put at the head of its list, so walking the list gives the file's lines from
// last to first. The expectations below therefore run backwards: glowa5, glowa3, glowa1.
TEST_F(RagDollFiles, ConstraintsFieldByFieldNewestFirst) {
    WriteFixtures();
    ASSERT_TRUE(doll.Load(&rig.owner, "m\\death"));
    // Distance: glowa1-glowa2, GLOWA3-glowa4, glowa5-glowa6; the reversed pair,
    // the unknown name and the blank line are skipped.
    ASSERT_EQ(doll.m_iDistanceCount, 3);
    const ragdoll::strDistanceConstraint* c = doll.m_pDistance;
    EXPECT_STREQ(c->a->name, "glowa5");
    EXPECT_STREQ(c->b->name, "glowa6");
    EXPECT_EQ(c->value1, 0.0f);
    c = c->next;
    EXPECT_STREQ(c->a->name, "glowa3");
    EXPECT_EQ(c->value1, 12.0f);
    EXPECT_EQ(c->value2, 0.0f);
    EXPECT_EQ(c->flag, 1) << "-1.5e2x as an integer is -1";
    // The number in the file is too big for an int and must end at the largest one, not wrap round
    // to a negative value.
    EXPECT_EQ(c->number, 2147483647) << "clamped";
    EXPECT_EQ(c->value3, 0.5f);
    EXPECT_STREQ(c->text, "");
    c = c->next;
    EXPECT_STREQ(c->a->name, "glowa1");
    EXPECT_STREQ(c->b->name, "glowa2");
    EXPECT_EQ(c->value1, 1.5f);
    EXPECT_EQ(c->value2, -2.5f);
    EXPECT_EQ(c->value1Copy, 1.5f);
    EXPECT_EQ(c->value2Copy, -2.5f);
    EXPECT_EQ(c->flag, 1);
    EXPECT_EQ(c->number, 42);
    EXPECT_EQ(c->value3, 3.25f);
    EXPECT_STREQ(c->text, "tekst");
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(doll.FindDistanceConstraint("GLOWA2", "glowa1"), c) << "either order, any case";
    EXPECT_EQ(doll.FindDistanceConstraint("glowa1", "glowa3"), nullptr);
    // The table follows the list.
    const V* expect[3][2] = {{&doll.FindParticle("glowa5")->position, &doll.FindParticle("glowa6")->position},
                             {&doll.FindParticle("glowa3")->position, &doll.FindParticle("glowa4")->position},
                             {&doll.FindParticle("glowa1")->position, &doll.FindParticle("glowa2")->position}};
    // The table holds pointers to the particles' positions, in the order of the list. The solvers
    // can run over it without touching the records, but it must be built after the list is
    // complete.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(doll.m_SDCTable[i].a, expect[i][0]) << i;
        EXPECT_EQ(doll.m_SDCTable[i].b, expect[i][1]) << i;
    }

    // Self-collision: the pair twice is kept twice, the newer first.
    ASSERT_EQ(doll.m_iSelfCollisionCount, 2);
    // Unlike distance constraints, where the reversed pair was dropped as a duplicate, a repeated
    // self-collision pair makes a second record.
    const ragdoll::strSelfCollisionConstraint* s = doll.m_pSelfCollision;
    EXPECT_STREQ(s->a->name, "GLOWA8");
    EXPECT_STREQ(s->c->name, "glowa4");
    EXPECT_STREQ(s->d->name, "glowa5");
    EXPECT_EQ(s->margin, 3.0f);
    s = s->next;
    EXPECT_STREQ(s->a->name, "glowa1");
    EXPECT_STREQ(s->b->name, "GLOWA8");
    EXPECT_EQ(s->value1, 0.5f);
    EXPECT_EQ(s->value2, -1.0f);
    EXPECT_STREQ(s->c->name, "glowa2");
    EXPECT_STREQ(s->d->name, "glowa3");
    EXPECT_EQ(s->margin, 2.5f);
    // With the pair stored twice the search gives the first hit in the list, which is the line
    // read last. The names are asked here in the other order and must still match.
    EXPECT_EQ(doll.FindSelfCollisionConstraint("glowa8", "glowa1"), doll.m_pSelfCollision);

    // Start measures them on the pose.
    doll.Start(0.9f, true);
    // Load knows no lengths: they are measured from the particles' positions when the doll starts.
    // Both the length and its square are kept, and they must agree.
    for (c = doll.m_pDistance; c; c = c->next) {
        const V d = c->b->position - c->a->position;
        EXPECT_FLOAT_EQ(c->restSq, D3DXVec3Dot(&d, &d));
        EXPECT_FLOAT_EQ(c->rest, std::sqrt(c->restSq));
    }
    // The third table entry belongs to the third list record, glowa1-glowa2. Its squared length
    // has to be filled in at the start as well, since the table was built before the pose was
    // measured.
    EXPECT_EQ(doll.m_SDCTable[2].lengthSq, doll.m_pDistance->next->next->restSq);
    // The limit of a self-collision pair a-b does not come from a and b. It is the distance
    // between the other two particles of the record, c and d, plus the margin: here glowa4 to
    // glowa5, plus 3. The table then holds the square of that sum.
    const V ref = doll.P(N("glowa5")) - doll.P(N("glowa4"));
    EXPECT_FLOAT_EQ(doll.m_pSelfCollision->limit, D3DXVec3Length(&ref) + 3.0f);
    EXPECT_FLOAT_EQ(doll.m_SSCDCTable[0].lengthSq, doll.m_pSelfCollision->limit * doll.m_pSelfCollision->limit);
}

// Particles past the capacity are refused one by one with a message, and the load still succeeds
// with those that fit. The message names the model's path when the owner's entry has a loaded
// model behind it.
TEST_F(RagDollFiles, TheParticleAfterTheLastIsRefusedWithTheModelsPath) {
    std::string text;
    for (const char* n : ragdoll::kParticleNames) text += std::string(n) + " Bip01_Spine 0 1 -\n";
    // The 122 table names come first, so extra0 to extra37 fill the places up to 160, and extra38,
    // extra39 and extra40 are the three refused. That is why three messages are expected.
    for (int i = 0; i < 41; ++i) text += "extra" + std::to_string(i) + " Bip01_Spine\n";  // 163 in all
    Write("particles.txt", text);
    ZVoSkinMesh entry;
    std::strcpy(entry.path, "models\\x\\x.x");
    CSkinMesh loaded;
    entry.root = &loaded;
    rig.owner.m_pModel = &entry;
    EXPECT_TRUE(doll.Load(&rig.owner, "m\\death"));
    // Both pointers lead to locals of this test. The mesh is destroyed before the entry, so the
    // entry must let go of it, and the rig outlives both.
    entry.root = nullptr;
    rig.owner.m_pModel = nullptr;
    EXPECT_EQ(doll.m_iParticleCount, 160);
    EXPECT_NE(doll.FindParticle("extra37"), nullptr);
    EXPECT_EQ(doll.FindParticle("extra38"), nullptr);
    EXPECT_EQ(PrintedTimes("Too Many Particles In RagDoll: models\\x\\x.x"), 3);
    EXPECT_NE(ErrorLog().find("Too Many Particles In RagDoll: models\\x\\x.x\n"), std::string::npos);

    // Without a loaded model behind the entry the message has no path.
    Console::Reset();
    ECharacterRagDoll other;
    ZVoSkinMesh empty;
    rig.owner.m_pModel = &empty;
    other.Load(&rig.owner, "m\\death");
    rig.owner.m_pModel = nullptr;
    EXPECT_EQ(PrintedTimes("Too Many Particles In RagDoll!"), 3);
}

// The later steps use these particles and bones without looking them up again, so Load has to
// return false and name what is absent instead of leaving null pointers in the tables.
TEST_F(RagDollFiles, WhatTheBodyRulesNeedIsChecked) {
    // A name of the table missing.
    Write("particles.txt", Fixture("particles_no_lokiec.txt"));
    EXPECT_FALSE(doll.Load(&rig.owner, "m\\death"));
    EXPECT_TRUE(Printed("Rag-doll m\\death: no particle P_lokiec3"));
    EXPECT_NE(ErrorLog().find("Rag-doll m\\death: no particle P_lokiec3\n"), std::string::npos);

    // A bone the pose reads missing (its child goes with it), and a head with no child.
    WriteFixtures();
    const std::pair<const char*, const char*> bones[] = {{"Bip01_R_Calf", "Bip01_R_Calf"},
                                                         {"Bip01_HeadTop", "below Bip01_Head"},
                                                         {"Bip01_Spine", "Bip01_Spine"}};
    // Each row gives the bone left out of the rig and the end of the expected message. Without
    // Bip01_HeadTop the head bone itself exists but has no child to give its direction, hence
    // "below Bip01_Head".
    for (const auto& [omit, message] : bones) {
        Console::Reset();
        // A new rig and a new doll for each row, so one refused load cannot influence the next.
        Rig partial(ragdolltest::TPose(), omit);
        ECharacterRagDoll d;
        EXPECT_FALSE(d.Load(&partial.owner, "m\\death")) << omit;
        EXPECT_TRUE(Printed(std::string("Rag-doll m\\death: no bone ") + message)) << omit;
    }
    // The console is reset for each row but the log file is not, so the first row's message is
    // still there after the other two.
    EXPECT_NE(ErrorLog().find("Rag-doll m\\death: no bone Bip01_R_Calf\n"), std::string::npos);
}

TEST_F(RagDollFiles, OptionalFilesMissingAndPathsTooLong) {
    Write("particles.txt", Fixture("particles.txt"));
    ASSERT_TRUE(doll.Load(&rig.owner, "m\\death")) << "the constraint files are optional";
    EXPECT_EQ(doll.m_iDistanceCount, 0);
    EXPECT_EQ(doll.m_SDCTable, nullptr);
    EXPECT_EQ(doll.m_SSCDCTable, nullptr);
    doll.Start(0.9f, false);
    // Longer than one step of 0.0215, so the frame must step. It shows that the step runs with
    // both constraint tables null and their counts 0.
    Engine.m_fFrameTime = 0.03f;
    doll.Update();
    EXPECT_TRUE(doll.SteppedThisFrame());

    ECharacterRagDoll none;
    EXPECT_FALSE(none.Load(&rig.owner, "m\\nothing")) << "no particles.txt";
    EXPECT_FALSE(none.Load(nullptr, "m\\death"));

    // "\selfcollision_constraints.txt" is 30 characters: a folder of 229
    // makes that path 259 long, one more makes it 260 and refuses the doll.
    std::string folder = "m\\death";
    while (folder.size() < 229) folder += "\\d";
    // The loop starts from the 7 characters of "m\\death" and adds 2 at a time, so 111 rounds end
    // at 229 exactly. The resize keeps the length right if the starting folder changes its parity.
    folder.resize(229);
    ECharacterRagDoll fits, refused;
    // The result is not checked, since no such folder exists and the load fails in any case. What
    // counts is that a 259-character path does not bring the length message.
    fits.Load(&rig.owner, folder.c_str());
    EXPECT_FALSE(PrintedStart("Rag-doll path too long: "));
    EXPECT_FALSE(refused.Load(&rig.owner, (folder + "x").c_str()));
    EXPECT_TRUE(PrintedStart("Rag-doll path too long: " + folder.substr(0, 40)));
    EXPECT_NE(ErrorLog().find("Rag-doll path too long: m\\death"), std::string::npos);
}

// Follows the doll's allocations through its life: the particles exist from construction, the
// records and tables come with Load, and destruction must bring both the tag counts and the live
// total back to where they began.
TEST(RagDollTags, RecordsCountTheirTagsAndGiveThemBack) {
    testsupport::TempDataDir dir("ragdoll-tags");
    dir.write("m/death/particles.txt", Fixture("particles.txt"));
    dir.write("m/death/distance_constraints.txt", Fixture("distance_constraints.txt"));
    dir.write("m/death/selfcollision_constraints.txt", Fixture("selfcollision_constraints.txt"));
    Rig rig;
    const GlobalSettings saved = g_Settings;
    g_Settings.SystemDebug = 1;
    MemTracker::Reset();
    const int before = g_iLiveDirectB;
    // Gives the count of the first entry with this tag and 0 when there is none, so a tag that was
    // dropped from the table and one whose count fell to 0 look the same.
    auto count = [](const char* tag) {
        const char* t;
        int n;
        for (int i = 0; i < MemTracker::kMaxTags; ++i)
            if (MemTracker::Entry(i, t, n) && std::string(t) == tag) return n;
        return 0;
    };
    {
        // The inner block ends the doll's life before the counts are read again.
        ECharacterRagDoll doll;
        EXPECT_EQ(count("ZParticle"), 160);
        ASSERT_TRUE(doll.Load(&rig.owner, "m\\death"));
        EXPECT_EQ(count("strDistanceConstraint"), 3);
        EXPECT_EQ(count("strSelfCollisionConstraint"), 2);
        EXPECT_EQ(count("m_SDCTable"), 1);
        EXPECT_EQ(count("m_SSCDCTable"), 1);
        EXPECT_EQ(count("m_pCharacterCollisionTrojkaty"), 1);
        // The last 3 are the arrays, each one allocation whatever its length: the two constraint
        // tables and the triangle buffer. With 160 particles, 3 distance and 2 self-collision
        // records that makes 168.
        EXPECT_EQ(g_iLiveDirectB - before, 160 + 3 + 2 + 3);
    }
    EXPECT_EQ(g_iLiveDirectB, before);
    for (const char* tag : {"ZParticle", "strDistanceConstraint", "strSelfCollisionConstraint", "m_SDCTable",
                            "m_SSCDCTable", "m_pCharacterCollisionTrojkaty"})
        EXPECT_EQ(count(tag), 0) << tag;
    g_Settings = saved;
}

// ---- steps by hand -----------------------------------------------------------------

// A doll of the given particles only, joined by the given sticks (rest
// lengths as given); the tables are the test's own.
class TwoParticles : public ::testing::Test {
protected:
    // Previous equals position, so every particle begins without velocity. The count is set to the
    // particles given, which keeps the rest of the doll's fixed array out of the steps.
    void Use(std::initializer_list<V> at) {
        doll.m_iParticleCount = 0;
        for (const V& p : at) {
            ZParticle& q = doll.m_Particles[doll.m_iParticleCount++];
            q.position = q.previous = p;
        }
    }
    // The solvers read the squared rest length, so it is squared here. The pointers stay valid
    // because the particles lie in a fixed array in the doll, whatever is added to the tables.
    void Stick(int a, int b, float rest, bool self = false) {
        auto& table = self ? selfTable : table_;
        // Adding an entry can move the vector's storage, so the doll's table pointer and count are
        // set again after each one.
        table.push_back({rest * rest, &doll.m_Particles[a].position, &doll.m_Particles[b].position});
        (self ? doll.m_SSCDCTable : doll.m_SDCTable) = table.data();
        (self ? doll.m_iSelfCollisionCount : doll.m_iDistanceCount) = int(table.size());
    }
    // The tables belong to the test's vectors, while the doll releases its own tables when it is
    // destroyed. Without this it would release memory it did not allocate.
    void TearDown() override { doll.m_SDCTable = doll.m_SSCDCTable = nullptr; }
    ZParticle& p(int i) { return doll.m_Particles[i]; }

    ECharacterRagDoll doll;
    std::vector<ragdoll::DistanceEntry> table_, selfTable;
};

// Both ends fall alike, so the stick keeps its length and adds nothing; what remains is the
// integration. After ten steps the drop is 55 * 0.10489729 = 5.769351.
TEST_F(TwoParticles, RestingPairFallsByTheTriangleNumbers) {
    Use({{0, 100, 0}, {10, 100, 0}});
    Stick(0, 1, 10);
    for (int k = 1; k <= 10; ++k) {
        doll.Integrate();
        doll.SatisfyDistanceConstraints();
        EXPECT_NEAR(p(0).position.y, 100 - kG * k * (k + 1) / 2, 2e-4f) << k;
        EXPECT_NEAR(p(1).position.y, 100 - kG * k * (k + 1) / 2, 2e-4f) << k;
    }
    EXPECT_NEAR(100 - p(0).position.y, 5.769351f, 2e-4f);
    EXPECT_FLOAT_EQ(p(0).position.x, 0);
    EXPECT_FLOAT_EQ(p(1).position.x, 10);
}

TEST_F(TwoParticles, OneIntegrationAndOneDistancePass) {
    Use({{0, 100, 0}, {10, 100, 0}});
    // A previous position one unit behind is a velocity of +1 along x per step, which takes the
    // particle from 10 to 11.
    p(1).previous.x = 9;
    Stick(0, 1, 10);
    doll.Integrate();
    EXPECT_FLOAT_EQ(p(1).position.x, 11);
    EXPECT_FLOAT_EQ(p(0).position.y, 100 - kG);
    doll.SatisfyDistanceConstraints();
    // The solver approximates the length without a square root: each end moves by d * (rest² / (d²
    // + rest²) - 0.5). With d = 11 and rest 10 that is 11 * (100 / 221 - 0.5) = -0.5226, so the
    // ends meet each other by that much. The new length is 9.9548, a little under 10.
    EXPECT_NEAR(p(0).position.x, 0.5226244f, 1e-5f);
    EXPECT_NEAR(p(1).position.x, 10.4773756f, 1e-5f);
    EXPECT_FLOAT_EQ(p(0).position.y, p(1).position.y);
}

// One pass turns a length d into d * 2 * rest² / (d² + rest²), so it approaches the rest length
// and does not reach it at once. Coincident ends have no direction to be pushed along, and are
// moved apart by 0.1 on every axis.
TEST_F(TwoParticles, StretchedStickConvergesAndCoincidentOnesSeparate) {
    Use({{1, 2, 3}, {21, 2, 3}, {-4, 5, 6}, {-4, 5, 6}});
    Stick(0, 1, 10);
    Stick(2, 3, 10);
    // Lengths as shares of the rest length 10: from 20 to 20 * 200 / 500 = 8, then 8 * 200 / 164 =
    // 9.7561, then 9.997.
    const float expect[3] = {0.8f, 0.97561f, 0.99970f};
    for (int it = 0; it < 3; ++it) {
        doll.SatisfyDistanceConstraints();
        EXPECT_NEAR((p(1).position.x - p(0).position.x) / 10.0f, expect[it], 1e-4f) << it;
        EXPECT_NEAR(p(0).position.x + p(1).position.x, 22.0f, 1e-4f) << "each end takes half";
        if (it == 0) {
            ExpectNear(p(2).position, {-4.1f, 4.9f, 5.9f}, 1e-6f, "coincident A");
            ExpectNear(p(3).position, {-3.9f, 5.1f, 6.1f}, 1e-6f, "coincident B");
        }
    }
}

// This pass uses the distance formula, but a pair within its limit is passed over. The first pair,
// 9.9 apart with a limit of 10, must therefore keep its exact positions, while a plain stick would
// have been stretched.
TEST_F(TwoParticles, SelfCollisionOnlyKeepsPairsFromDriftingApart) {
    Use({{0, 0, 0}, {9.9f, 0, 0}, {0, 5, 0}, {0, 5, 20}});
    Stick(0, 1, 10, true);  // inside its limit
    Stick(2, 3, 10, true);  // twice its limit
    doll.SatisfySelfCollisionConstraints();
    EXPECT_EQ(p(0).position, V(0, 0, 0));
    EXPECT_EQ(p(1).position, V(9.9f, 0, 0));
    EXPECT_NEAR(p(3).position.z - p(2).position.z, 8.0f, 1e-4f) << "20 * (1 + 2 * (100/500 - 0.5))";
    EXPECT_NEAR(p(2).position.z + p(3).position.z, 20.0f, 1e-4f);
}

// A particle with contacts forgets its last displacement for one step and gets gravity alone; the
// count is cleared in the same step, so the effect has to be renewed by the next collision. The
// second particle has the same velocity (2, -1, 0) and no contact, and carries it on.
TEST_F(TwoParticles, ContactKillsVelocity) {
    Use({{5, 10, 0}, {5, 10, 0}});
    p(0).previous = p(1).previous = {3, 11, 0};
    p(0).contacts = 2;
    doll.Integrate();
    ExpectNear(p(0).position, {5, 10 - kG, 0}, 1e-6f, "straight down");
    EXPECT_EQ(p(0).previous, V(5, 10, 0));
    EXPECT_EQ(p(0).contacts, 0);
    ExpectNear(p(1).position, {7, 9 - kG, 0}, 1e-5f, "the other keeps its velocity");
}

// A doll of the fixture files on the T-pose rig, started.
class Doll : public ::testing::Test {
protected:
    // Begin is the last call because its ASSERT ends Begin alone. GoogleTest does not run a test
    // body after a fatal failure in SetUp, so the tests can count on a loaded and started doll.
    void SetUp() override {
        Console::Reset();
        for (const char* f : {"particles.txt", "distance_constraints.txt", "selfcollision_constraints.txt"})
            dir.write(std::string("m/death/") + f, Fixture(f));
        Begin();
    }
    void Begin() {
        ASSERT_TRUE(doll.Load(&rig.owner, "m\\death"));
        // The twitch timers are drawn from the game's shared generator. Seeding it here makes a
        // test give the same numbers whichever tests ran before it.
        GameSrand(7);
        doll.Start(0.9f, false);
    }
    // Twitches waiting, so a step shows only what the test sets.
    void Quiet() {
        // Groups 7 to 11 are the twitches. They begin to push below 0.9 and lose 0.0215 a step, so
        // from 50 it takes more than 2200 steps until one moves anything.
        for (int g = 7; g < 12; ++g) doll.m_fImpulseTimer[g] = 50;
    }
    std::vector<V> Positions() const {
        std::vector<V> r;
        for (int i = 0; i < doll.m_iParticleCount; ++i) r.push_back(doll.m_Particles[i].position);
        return r;
    }

    testsupport::TempDataDir dir{"ragdoll-doll"};
    Rig rig;
    ECharacterRagDoll doll;
};

// State left over from an earlier run is planted first: Start must clear the accumulator and the
// pin, and take the pin point from where glowa8 is now. Stop ends the running state but keeps the
// start value.
TEST_F(Doll, StartSetsTheRunningState) {
    doll.m_fAccumulator = 3;
    doll.m_bPinned = 1;
    doll.Start(0.7f, true);
    EXPECT_EQ(doll.m_bRunning, 1);
    EXPECT_EQ(doll.m_bPrecise, 1);
    EXPECT_EQ(doll.m_fStartValue, 0.7f);
    EXPECT_EQ(doll.m_fStartFactor, 1.0f);
    EXPECT_EQ(doll.m_fStepLength, 0.0215f);
    EXPECT_EQ(doll.m_fAccumulator, 0.0f);
    EXPECT_EQ(doll.m_bPinned, 0);
    EXPECT_EQ(doll.m_vPinPoint, doll.P(N("glowa8")));
    EXPECT_EQ(doll.m_bLyingFlat, 0) << "standing";
    doll.Stop();
    EXPECT_EQ(doll.m_bRunning, 0);
    EXPECT_EQ(doll.m_fStartValue, 0.7f);
}

// An impulse is a displacement added at each step while its timer is above 0, and no longer than
// one unit. (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8); 0.3 is below the limit and is used
// as it is.
TEST_F(Doll, ImpulsesAreClampedToOneUnitPerStep) {
    Quiet();
    doll.SetPinned(true);  // no leg spread
    doll.m_vImpulse[0] = {3, 0, 4};
    doll.m_fImpulseTimer[0] = 0.03f;
    doll.m_vImpulse[1] = {0.3f, 0, 0};
    doll.m_fImpulseTimer[1] = 0.5f;
    const std::vector<V> before = Positions();
    doll.ApplyImpulses();
    const V head = doll.P(N("glowa2")) - before[1];
    ExpectNear(head, {0.6f, 0, 0.8f}, 1e-5f, "clamped along its own line");
    // stepStart holds the position the particle had before the step's pushes, so the difference
    // shows what the impulse alone added.
    const V torso = *doll.m_pNamedPositions[N("P_tulow3")] - doll.m_pNamed[N("P_tulow3")]->stepStart;
    ExpectNear(torso, {0.3f, 0, 0}, 1e-6f, "below the clamp");
    EXPECT_NEAR(doll.m_fImpulseTimer[0], 0.03f - 0.0215f, 1e-6f);
    // The timer went from 0.03 to 0.0085, still above 0, so the second call pushes in full and
    // leaves -0.013. The third call finds it spent. Nothing integrates in between, so the
    // displacements just add up: 0.6, then 1.2.
    doll.ApplyImpulses();
    EXPECT_LT(doll.m_fImpulseTimer[0], 0);
    const V after = doll.P(N("glowa2")) - before[1];
    EXPECT_NEAR(after.x, 0.6f + 0.6f, 1e-4f) << "a second step while its timer was above 0";
    doll.ApplyImpulses();
    EXPECT_NEAR((doll.P(N("glowa2")) - before[1]).x, 1.2f, 1e-4f) << "spent";
}

TEST_F(Doll, LegsSpreadUnlessPinned) {
    Quiet();
    // The line between the sides of the torso is 36 long in this pose, so dividing by 36 makes it
    // a unit vector. The right leg moves 0.07 along it in each step and the left leg 0.07 against
    // it.
    const V d = (doll.P(N("P_tulow1")) - doll.P(N("L_tulow1"))) / 36.0f * 0.07f;
    const std::vector<V> before = Positions();
    doll.ApplyImpulses();
    // The saved positions are in the order of the file, while N gives a place in the name table.
    // The pointer difference turns one into the other.
    ExpectNear(doll.P(N("P_miednica1")) - before[doll.m_pNamed[N("P_miednica1")] - doll.m_Particles], d, 1e-6f, "right");
    ExpectNear(doll.P(N("L_lydka8")) - before[doll.m_pNamed[N("L_lydka8")] - doll.m_Particles], -d, 1e-6f, "left");
    ExpectNear(doll.P(N("L_lydka3")) - before[doll.m_pNamed[N("L_lydka3")] - doll.m_Particles], {0, 0, 0}, 0,
               "the foot is no part of the leg set");
    doll.SetPinned(true);
    const std::vector<V> pinned = Positions();
    doll.ApplyImpulses();
    EXPECT_EQ(Positions(), pinned);
}

// A twitch timer that has run out is drawn anew. The test takes the five numbers itself, seeds
// again and lets the doll draw the same five, so it also fixes that there is one draw per group,
// in group order.
TEST_F(Doll, TwitchTimersComeFromTheSeededGenerator) {
    for (int g = 7; g < 12; ++g) doll.m_fImpulseTimer[g] = 0;
    doll.SetPinned(true);
    GameSrand(1234);
    int r[5];
    for (int& x : r) x = GameRand() % 10000;
    GameSrand(1234);
    doll.ApplyImpulses();
    // These scale the random part of each group. With a draw of 5000 and 0.6 the timer becomes 0.9
    // + 0.3, and the same call already takes one step off: 1.1785.
    const float k[5] = {1.0f, 1.0f, 0.6f, 0.6f, 0.8f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(doll.m_fImpulseTimer[7 + i], 0.9f + 0.0001f * r[i] * k[i] - 0.0215f, 1e-5f) << i;
    // A twitch below 0.9 and above 0.1 makes both pushes; below 0.1 only the second.
    for (int g = 7; g < 12; ++g) doll.m_fImpulseTimer[g] = 50;
    doll.m_fImpulseTimer[7] = 0.5f;
    const V foot = doll.P(N("L_lydka4")), knee = doll.P(N("L_kolano5"));
    // Front less back of the pelvis ring, 14 apart, gives a unit vector pointing forward. The
    // pushes follow the body as it turns and are not tied to a world axis.
    const V dir = (doll.P(N("L_miednica2")) - doll.P(N("L_miednica3"))) / 14.0f;
    doll.ApplyImpulses();
    ExpectNear(doll.P(N("L_kolano5")) - knee, 0.15f * dir, 1e-5f, "first push");
    ExpectNear(doll.P(N("L_lydka4")) - foot, -0.31f * dir, 1e-5f, "second push");
    // Below 0.1 the knee's forward push has ended while the lower leg's backward push goes on.
    // Positions are taken again because the call before has moved both.
    doll.m_fImpulseTimer[7] = 0.05f;
    const V foot2 = doll.P(N("L_lydka4")), knee2 = doll.P(N("L_kolano5"));
    doll.ApplyImpulses();
    ExpectNear(doll.P(N("L_kolano5")) - knee2, {0, 0, 0}, 1e-6f, "no first push");
    ExpectNear(doll.P(N("L_lydka4")) - foot2, -0.31f * dir, 1e-5f, "second push");
}

// Time is paid after the step: a step runs as soon as the accumulator is above 0, not when a whole
// step has gathered. The accumulator can therefore go negative and hold back the next frame.
TEST_F(Doll, FramesRunAtMostTwoStepsAndCarryTheRest) {
    Engine.m_fFrameTime = 0.1f;
    doll.Update();
    EXPECT_TRUE(doll.SteppedThisFrame());
    EXPECT_NEAR(doll.m_fSimulatedTime, 0.043f, 1e-6f);
    // Two steps use 0.043 of the 0.1 second frame. The other 0.057 is thrown away, so a slow frame
    // makes the body fall more slowly and does not build up a backlog.
    EXPECT_EQ(doll.m_fAccumulator, 0.0f) << "the rest is dropped";
    Engine.m_fFrameTime = 0.01f;
    doll.Update();
    EXPECT_TRUE(doll.SteppedThisFrame());
    // 0.01 is above 0, so a step runs and leaves 0.01 - 0.0215 = -0.0115. The next frame brings it
    // to -0.0015, which is not above 0, and no particle moves.
    EXPECT_NEAR(doll.m_fAccumulator, -0.0115f, 1e-6f);
    EXPECT_NEAR(doll.m_fSimulatedTime, 0.043f + 0.0215f, 1e-6f);
    const std::vector<V> before = Positions();
    doll.Update();
    EXPECT_FALSE(doll.SteppedThisFrame());
    EXPECT_NEAR(doll.m_fAccumulator, -0.0015f, 1e-6f);
    EXPECT_EQ(Positions(), before);
    EXPECT_EQ(doll.m_vPinPoint, doll.P(N("glowa8"))) << "the pin point follows the head";
}

// The same on the sample soldier's death files (a whole body of sticks).
const fs::path kSampleDeath = fs::path(GAME_BINARY_DIR) / "data" / "models" / "postacie" / "zolnierz" / "death";

// Replaces the small fixture files with the sample ones before the common Begin. The skip leaves
// SetUp before anything is loaded, so a class built on this one has to ask whether it was skipped.
class SampleDoll : public Doll {
protected:
    void SetUp() override {
        if (!fs::exists(kSampleDeath / "particles.txt")) GTEST_SKIP() << "needs the sample data in " << kSampleDeath;
        Console::Reset();
        for (const char* f : {"particles.txt", "distance_constraints.txt", "selfcollision_constraints.txt"}) {
            std::ifstream in(kSampleDeath / f, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            dir.write(std::string("m/death/") + f, text.str());
        }
        Begin();
    }
};

TEST_F(SampleDoll, PinnedHeadIsHeldAtThePinPoint) {
    doll.Start(0.9f, true);
    const V pin = doll.P(N("glowa8"));
    doll.SetPinned(true);
    Engine.m_fFrameTime = 0.1f;
    float worst = 0;
    for (int i = 0; i < 10; ++i) {
        doll.Update();
        const V off = doll.P(N("glowa8")) - pin;
        // The largest distance over the run is kept, so one bad frame in the middle cannot hide
        // behind a good last one.
        worst = std::max(worst, D3DXVec3Length(&off));
    }
    EXPECT_EQ(doll.m_vPinPoint, pin) << "a pinned doll keeps its pin point";
    // Put back on it every iteration; the last iteration's solvers leave it a
    // few units off while the whole body hangs from it.
    EXPECT_LT(worst, 8.0f);
    EXPECT_LT(doll.P(N("L_lydka3")).y, pin.y - 90) << "the feet hang below";
    doll.SetPinned(false);
    // Ten frames of 0.1 make twenty steps. An unhindered fall from rest would be 210 * 0.10489729
    // = 22 units, so 15 leaves room for what the rest of the body does.
    for (int i = 0; i < 10; ++i) doll.Update();
    EXPECT_LT(doll.P(N("glowa8")).y, pin.y - 15) << "let go, it falls";
    EXPECT_EQ(doll.m_vPinPoint, doll.P(N("glowa8")));
}

// ---- the hit table and the game's operations ----------------------------------------

struct HitCase {
    const char* part;
    // The doll's simulated time at the hit. It decides whether the row's second part, such as the
    // arms or the torso, still takes place.
    float t;
    std::vector<std::tuple<int, float, float>> groups;  // group, strength along n, timer
};

TEST_F(Doll, HitTable) {
    const HitCase cases[] = {
        {"lewa_reka", 0.0f, {{3, 0.42f, 0.5f}}},
        {"PRAWA_REKA", 5.0f, {{4, 0.42f, 0.5f}}},
        {"lewa_noga", 1.19f, {{5, 0.3f, 0.2f}, {1, -0.9f, 0.6f}}},
        {"lewa_noga", 1.2f, {{5, 0.3f, 0.2f}}},
        {"prawa_noga", 0.5f, {{6, 0.3f, 0.2f}, {1, -0.9f, 0.6f}}},
        {"prawa_noga", 1.3f, {{6, 0.3f, 0.2f}}},
        {"gorny_tulow", 1.1f, {{1, 0.3f, 0.6f}, {3, 0.4f, 0.35f}, {4, 0.4f, 0.35f}}},
        {"gorny_tulow", 1.2f, {{1, 0.3f, 0.6f}}},
        {"dolny_tulow", 0.4f, {{2, 0.37f, 0.7f}, {3, -0.4f, 0.35f}, {4, -0.4f, 0.35f}}},
        {"manierka", 0.5f, {{2, 0.37f, 0.7f}}},
        {"menazka", 0.0f, {{2, 0.37f, 0.7f}, {3, -0.4f, 0.35f}, {4, -0.4f, 0.35f}}},
        {"ladownica1", 0.49f, {{2, 0.37f, 0.7f}, {3, -0.4f, 0.35f}, {4, -0.4f, 0.35f}}},
        {"ladownica2", 2.0f, {{2, 0.37f, 0.7f}}},
        {"glowa", 0.9f, {{0, 0.93f, 0.6f}, {1, 0.83f, 0.46f}}},
        {"glowa", 1.0f, {{0, 0.93f, 0.6f}}},
        {"kolano", 0.2f, {{1, 0.3f, 0.6f}, {3, 0.4f, 0.35f}, {4, 0.4f, 0.35f}}},  // unknown: the upper torso
        {"", 3.0f, {{1, 0.3f, 0.6f}}},
    };
    // Of length 5, with its unit vector beside it, so a hit that forgot to normalise would come
    // out five times too strong.
    const V direction(0, 3, -4), n(0, 0.6f, -0.8f);
    for (const HitCase& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " at " + std::to_string(c.t));
        // Every group is filled with rubbish first. A hit must set the groups it does not use, the
        // twitches among them, to a zero vector and a zero timer, not leave them as they were.
        for (int g = 0; g < 12; ++g) doll.m_vImpulse[g] = {9, 9, 9}, doll.m_fImpulseTimer[g] = 9;
        doll.m_fSimulatedTime = c.t;
        doll.Hit(c.part, direction);
        for (int g = 0; g < 12; ++g) {
            V v(0, 0, 0);
            float timer = 0;
            for (const auto& [group, strength, time] : c.groups)
                if (group == g) v = strength * n, timer = time;
            ExpectNear(doll.m_vImpulse[g], v, 1e-6f, "group " + std::to_string(g));
            EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[g], timer) << g;
        }
    }
    // A death's push is the lower-torso row.
    doll.m_fSimulatedTime = 0.2f;
    // At 0.2 the time is below the 0.5 limit, so the arms are pushed too, with -0.4 against the
    // direction. Again only the direction counts, not the length of 5.
    doll.Push({5, 0, 0});
    ExpectNear(doll.m_vImpulse[2], {0.37f, 0, 0}, 1e-6f, "push");
    ExpectNear(doll.m_vImpulse[3], {-0.4f, 0, 0}, 1e-6f, "push arms");
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[2], 0.7f);
    // A zero direction gives zero vectors but keeps the timers.
    doll.Hit("glowa", {0, 0, 0});
    EXPECT_EQ(doll.m_vImpulse[0], V(0, 0, 0));
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[0], 0.6f);
}

// On a body lying flat a hit has a fifth of its strength and a tenth of its time: 0.93 becomes
// 0.186 and 0.6 becomes 0.06. This holds while the simulated time is below 3, so 2.99 is damped
// and 3.0 is not.
TEST_F(Doll, LyingFlatDampsHitsForThreeSeconds) {
    doll.m_bLyingFlat = 1;
    doll.m_fSimulatedTime = 2.99f;
    doll.Hit("glowa", {2, 0, 0});
    ExpectNear(doll.m_vImpulse[0], {0.93f * 0.2f, 0, 0}, 1e-6f, "a fifth");
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[0], 0.06f);
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[1], 0.0f) << "t is past the head row's limit";
    doll.m_fSimulatedTime = 0.4f;
    doll.Push({0, 0, 1});
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[3], 0.035f);
    ExpectNear(doll.m_vImpulse[3], {0, 0, -0.08f}, 1e-6f, "push damped");
    doll.m_fSimulatedTime = 3.0f;
    doll.Hit("glowa", {2, 0, 0});
    EXPECT_FLOAT_EQ(doll.m_fImpulseTimer[0], 0.6f) << "not after 3 s";
}

// The body counts as lying when the heights of fourteen torso and pelvis particles span less than
// 23. The ground does not enter into it: the particles here lie at 7.
TEST_F(Doll, LyingFlatIsATorsoAndPelvisLowerThan23) {
    const int body[14] = {N("P_miednica1"), N("P_miednica4"), N("miednica5"), N("miednica6"), N("L_miednica2"),
                          N("L_miednica3"), N("L_tulow1"),    N("L_tulow2"),  N("L_tulow3"),  N("L_tulow4"),
                          N("P_tulow1"),    N("P_tulow2"),    N("P_tulow3"),  N("P_tulow4")};
    // One particle at a time leaves the level, so a particle dropped from the doll's list would be
    // noticed. It is moved up and down because the span counts both ways. 30 and -16 are exact as
    // floats, which makes the test at exactly 23 reliable.
    for (int i = 0; i < 14; ++i) {
        for (int j : body) doll.P(j).y = 7;
        doll.P(body[i]).y = 7 + 22.99f;
        EXPECT_TRUE(doll.IsLyingFlat()) << i;
        doll.P(body[i]).y = 7 + 23.0f;
        EXPECT_FALSE(doll.IsLyingFlat()) << i;
        doll.P(body[i]).y = 7 - 23.0f;
        EXPECT_FALSE(doll.IsLyingFlat()) << i;
    }
    for (int j : body) doll.P(j).y = 7;
    doll.P(N("glowa1")).y = 500;  // not one of them
    EXPECT_TRUE(doll.IsLyingFlat());
}

// Three ways of moving the doll that differ in what they do to the previous positions, and so in
// the velocity they leave: dragging gives none, shoving and pushing a bone do.
TEST_F(Doll, DragShoveAndPushBone) {
    const std::vector<V> start = Positions();
    V pin = doll.m_vPinPoint;
    // A move of 15 or less leaves the particles where they are and still takes the pin point
    // along.
    doll.DragTo(pin + V(9, 12, 0));  // 15 exactly
    EXPECT_EQ(Positions(), start);
    pin += V(9, 12, 0);
    EXPECT_EQ(doll.m_vPinPoint, pin);
    const V move(0, 0, -15.01f);
    // Measured from the pin point as it now stands, 15.01 is past the limit. The body makes this
    // move alone; the earlier 15 units are not made up.
    doll.DragTo(pin + move);
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        ExpectNear(doll.m_Particles[i].position, start[i] + move, 1e-4f, "dragged");
        ExpectNear(doll.m_Particles[i].previous, start[i] + move, 1e-4f, "without velocity");
    }

    const std::vector<V> dragged = Positions();
    doll.Shove({1, -2, 3});
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        EXPECT_EQ(doll.m_Particles[i].position, dragged[i] + V(1, -2, 3));
        EXPECT_EQ(doll.m_Particles[i].previous, dragged[i]) << "the velocity it gains";
    }

    const std::vector<V> shoved = Positions();
    // The push goes to the first particle attached to the bone, not to all of them, and the bone's
    // name is found in any case. An unknown bone is passed over, which is why two moved particles
    // are expected at the end.
    doll.PushBone("BIP01_HEAD", {0, 4, 0});
    EXPECT_EQ(doll.m_Particles[0].position, shoved[0] + V(0, 4, 0)) << "glowa1, the first on the head";
    EXPECT_EQ(doll.m_Particles[1].position, shoved[1]) << "glowa2 is on the neck";
    doll.PushBone("Bip01_L_Calf", {0, 0, 2});
    const int kolano1 = int(doll.m_pNamed[N("L_kolano1")] - doll.m_Particles);
    EXPECT_EQ(doll.m_Particles[kolano1].position, shoved[kolano1] + V(0, 0, 2));
    doll.PushBone("NoSuchBone", {0, 0, 2});
    int moved = 0;
    for (int i = 0; i < doll.m_iParticleCount; ++i) moved += doll.m_Particles[i].position != shoved[i];
    EXPECT_EQ(moved, 2);
}

// ---- the pose on the T-pose rig --------------------------------------------------------

TEST_F(Doll, PoseOfTheTPose) {
    // The angle by which the pelvis ring is raised at its sides. With a half-width of 18 the
    // corners stand 17.86 to the side and 2.24 above the pelvis at 50.
    const float c = std::cos(0.12466270392263673f), s = std::sin(0.12466270392263673f);
    struct Expect {
        int named;
        V at;
    };
    // Forward is +z, up +y, the right side +x. The neck-to-head-top line is
    // (0, 21, 28): the head frame turns up by 53.13 degrees about x, so its
    // forward is (0, -0.8, 0.6).
    const V f2(0, -0.8f, 0.6f);
    // The expected places follow from the rig's bone positions. For glowa5, 10.8 along the head's
    // forward from the head top (0, 111, 28) gives y = 111 - 8.64 = 102.36 and z = 28 + 6.48 =
    // 34.48, and 9 to the side.
    const Expect rows[] = {
        {N("P_miednica1"), {18 * c, 50 + 18 * s, 7}},
        {N("P_miednica4"), {18 * c, 50 + 18 * s, -7}},
        {N("L_miednica2"), {-18 * c, 50 + 18 * s, 7}},
        {N("L_miednica3"), {-18 * c, 50 + 18 * s, -7}},
        {N("miednica5"), {0, 50, 7}},
        {N("miednica6"), {0, 50, -7}},
        {N("L_tulow1"), {-18, 78, 7}},
        {N("L_tulow2"), {-18, 92, 7}},
        {N("L_tulow3"), {-18, 92, -7}},
        {N("P_tulow4"), {18, 78, -7}},
        {N("glowa1"), V(0, 90, 0) + 7 * f2 + V(18, 0, 0)},
        {N("glowa3"), V(0, 90, 0) - 7 * f2 - V(18, 0, 0)},
        {N("glowa5"), V(0, 111, 28) + 10.8f * f2 + V(9, 0, 0)},
        {N("glowa7"), V(0, 111, 28) - 6 * f2 - V(9, 0, 0)},
        // Legs straight down: m = 9.
        {N("L_udo1"), {0, 28, 9}},
        {N("L_udo4"), {-18, 28, -9}},
        {N("L_udo9"), {0, 47.8f, 7}},
        {N("L_udo6"), {-18, 47.8f, -7}},
        {N("P_udo2"), {0, 28, 9}},
        {N("P_lydka3"), {18, 6, 9}},
        {N("P_lydka6"), {0, 6, -9}},
        {N("L_lydka1"), {0, 24.7f, 9}},
        {N("L_lydka7"), {-18, 24.7f, -9}},
        // Arms along x: the shoulder ring 7 and the elbow and wrist rings 3 round the bones.
        {N("L_ramie1"), {-18, 78, 7}},
        {N("L_ramie5"), {-18, 92, 7}},
        {N("P_ramie8"), {18, 92, -7}},
        {N("L_ramie2"), {-40, 82, 3}},
        {N("P_przedramie3"), {60, 88, -3}},
        {N("L_przedramie8"), {-43.2f, 82, 3}},
    };
    for (const Expect& e : rows) ExpectNear(doll.P(e.named), e.at, 2e-4f, ragdoll::kParticleNames[e.named]);
    // At rest: previous and settled on the position, no contacts.
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        // Equal to the last bit, because any difference between the two would be a velocity in the
        // first step.
        EXPECT_EQ(doll.m_Particles[i].previous, doll.m_Particles[i].position);
        EXPECT_EQ(doll.m_Particles[i].settled, doll.m_Particles[i].position);
    }
    // The skeleton keeps each bone's offset from the spine.
    const ZMojNodes* hand = rig.owner.m_pSkeleton->FindBone("Bip01_R_Hand");
    // The wrist stands at (60, 85, 0) and the spine at (0, 60, 0). Bones that no write-back row
    // names are placed by this offset later, so it has to be stored while the skeleton still holds
    // its pose.
    EXPECT_EQ(hand->storedOffset, V(60, 25, 0));
    // Posing twice gives the same positions.
    const std::vector<V> once = Positions();
    // The pose depends on the skeleton alone and not on where the particles were before. The ring
    // positions are built from one another, so a part run in the wrong order would show up here.
    doll.PoseFromSkeleton();
    EXPECT_EQ(Positions(), once);
}

// The turn of `from` by the share t of its angle towards `to`, in their plane.
V Slerp(const V& from, const V& to, float t) {
    const float lf = D3DXVec3Length(&from), lt = D3DXVec3Length(&to);
    const V a = from / lf, b = to / lt;
    // Rounding can bring the dot product of two unit vectors just past 1, where acos gives NaN;
    // the clamp prevents that. Vectors of one direction still give a zero angle and a division by
    // zero below, so callers pass vectors that differ in direction.
    const float omega = std::acos(std::clamp(D3DXVec3Dot(&a, &b), -1.0f, 1.0f));
    return lf * (std::sin((1 - t) * omega) * a + std::sin(t * omega) * b) / std::sin(omega);
}

// The feet are put level with the knees and 22 behind them, so each shin turns from straight down
// to straight back. The expected joint particles are worked out here from the thigh and shin rings
// around the knee.
TEST_F(Doll, KneesBentAQuarterTurnBendTheirJointParticles) {
    ragdolltest::Pose bent = ragdolltest::TPose();
    bent["Bip01_L_Foot"] = {-9, 28, -22};
    bent["Bip01_R_Foot"] = {9, 28, -22};
    rig.Place(bent);
    doll.PoseFromSkeleton();
    // The shin ring turned with the shin: the upper shin ring sits 3.3 behind the calf.
    ExpectNear(doll.P(N("L_lydka1")), {0, 28 - 9, -3.3f}, 2e-4f, "shin ring");
    // Side 0 is the left leg. The two legs use different shares of the knee's angle, a half and a
    // third, so the same formula is tried with both.
    const std::pair<int, float> knees[2] = {{0, 0.5f}, {1, 0.333f}};
    for (const auto& [side, k] : knees) {
        const char* x = side ? "P_" : "L_";
        auto at = [&](const char* stem) { return doll.FindParticle((std::string(x) + stem).c_str())->position; };
        const V udo3 = at("udo3"), udo1 = at("udo1"), lydka1 = at("lydka1");
        SCOPED_TRACE(x);
        ExpectNear(at("kolano1"), udo3 + Slerp(udo1 - udo3, lydka1 - udo3, k), 2e-3f, "bend part");
        // The second turns by the first's angle about its own axis.
        const V udo4 = at("udo4"), udo2 = at("udo2"), lydka2 = at("lydka2");
        ExpectNear(at("kolano2"), udo4 + Slerp(udo2 - udo4, lydka2 - udo4, k), 2e-3f, "second");
        // Ring part: four particles at C +- v +- w, |v| = |w| = d / 2.
        const V across = at("udo4") - at("udo3");
        const float d = D3DXVec3Length(&across);
        // The centre of the joint ring, halfway between its back pair and its front pair of thigh
        // and shin particles. w then points from it to the front pair.
        const V g = ((at("udo4") + at("lydka7")) * 0.5f + (at("lydka8") + at("udo3")) * 0.5f) * 0.5f;
        V w = (at("lydka8") + at("udo3")) * 0.5f - g;
        const V cu = (at("udo1") + at("udo2") + at("udo3") + at("udo4")) / 4.0f;
        const V cl = (at("lydka1") + at("lydka2") + at("lydka7") + at("lydka8")) / 4.0f;
        // The second axis points from that centre to the place seven tenths of the way from the
        // thigh ring's centre to the shin ring's.
        V v = cu + 0.7f * (cl - cu) - g;
        // Both axes are brought to half the thigh ring's depth d, whatever their own lengths were.
        w *= d / 2 / D3DXVec3Length(&w);
        v *= d / 2 / D3DXVec3Length(&v);
        // The ring is moved by v away from the measured centre, so two of its particles stand at g
        // + 2v plus or minus w, and the other two at g plus or minus w.
        const V centre = g + v;
        ExpectNear(at("kolano3"), centre + v + w, 2e-3f, "kolano3");
        ExpectNear(at("kolano4"), centre + v - w, 2e-3f, "kolano4");
        ExpectNear(at("kolano5"), centre - v - w, 2e-3f, "kolano5");
        ExpectNear(at("kolano6"), centre - v + w, 2e-3f, "kolano6");
    }
    // The left knee turns by half, the right by a third: they differ.
    const V l = doll.P(N("L_kolano1")) - V(-18, 0, 0), r = doll.P(N("P_kolano1"));
    EXPECT_GT(std::fabs(l.z - r.z), 0.5f);
}

TEST_F(Doll, CoincidingHipRingMeasuresCollapseOntoTheCentre) {
    // Across pairs with one midpoint: w is zero.
    doll.P(N("L_udo9")) = doll.P(N("L_miednica2")) = {4, 40, 1};
    // Both diagonals now have the midpoint (1, 42, 2), so the axis measured between them has no
    // length. Scaling it to a fixed length would divide by zero; the pose must use a zero vector
    // instead, which puts the ring's particles together in pairs.
    doll.P(N("miednica5")) = doll.P(N("L_udo8")) = {-2, 44, 3};
    doll.PoseLeftHip();
    for (int i : {N("L_poldupek3"), N("L_poldupek4"), N("L_poldupek5"), N("L_poldupek6")}) {
        const V p = doll.P(i);
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << ragdoll::kParticleNames[i];
    }
    EXPECT_EQ(doll.P(N("L_poldupek3")), doll.P(N("L_poldupek4")));
    EXPECT_EQ(doll.P(N("L_poldupek5")), doll.P(N("L_poldupek6")));
    // And v zero as well: all four on the centre.
    const V g(1, 42, 2);
    for (int i : {N("L_miednica2"), N("L_miednica3"), N("miednica5"), N("miednica6"), N("L_udo5"), N("L_udo6"),
                  N("L_udo8"), N("L_udo9")})
        doll.P(i) = g;
    // With all eight source particles on one point both axes vanish, and the four results must be
    // that point exactly.
    doll.PoseLeftHip();
    for (int i : {N("L_poldupek3"), N("L_poldupek4"), N("L_poldupek5"), N("L_poldupek6")})
        EXPECT_EQ(doll.P(i), g) << ragdoll::kParticleNames[i];
}

// ---- the half-space rules ------------------------------------------------------------

// The pairs of the plane rules that lie the wrong way round, as
// "group X Y", and the head pairs closer than 30.
std::vector<std::string> Wrong(const ECharacterRagDoll& doll) {
    // States the rules a second time, independently of the solver, so that a pose can be judged
    // without moving it. A pair exactly on its plane, or exactly 30 apart, counts as right.
    std::vector<std::string> wrong;
    for (const ragdoll::PlaneRow& row : ragdoll::HalfSpaceRules()) {
        for (int i = 0; i < row.pairCount; ++i) {
            const V d = doll.P(row.pairs[i][0]) - doll.P(row.pairs[i][1]);
            bool bad;
            if (row.rule == ragdoll::Rule::MinDistance) {
                bad = D3DXVec3Dot(&d, &d) < 900;
            } else {
                // The plane's normal comes from its three particles and is not brought to unit
                // length. That is enough here, since just the sign of the side is looked at.
                const V u = doll.P(row.p1) - doll.P(row.p3), v = doll.P(row.p2) - doll.P(row.p3);
                V n;
                D3DXVec3Cross(&n, &u, &v);
                const float side = D3DXVec3Dot(&d, &n);
                // Folding rules want X on the side the normal points to, and the other plane rules
                // want it on the opposite side, so the same product is judged with opposite signs.
                bad = row.rule == ragdoll::Rule::Fold ? side < 0 : side > 0;
            }
            if (bad)
                wrong.push_back("group " + std::to_string(row.group) + " " + ragdoll::kParticleNames[row.pairs[i][0]] +
                                " " + ragdoll::kParticleNames[row.pairs[i][1]]);
        }
    }
    return wrong;
}

// At rest the back of each thigh's hip ring stands a little above the inner
// back of its buttock ring (the pelvis ring is raised at its sides), so
// those two folding pairs are wrong; lifted by a unit, every rule holds.
void LiftButtocks(ECharacterRagDoll& doll) {
    doll.P(N("L_poldupek3")).y += 1;
    doll.P(N("P_poldupek4")).y += 1;
}

TEST_F(Doll, AtRestOnlyTheInnerBackOfTheButtocksIsWrong) {
    EXPECT_EQ(Wrong(doll), (std::vector<std::string>{"group 3 L_udo5 L_poldupek3", "group 4 P_udo6 P_poldupek4"}));
    LiftButtocks(doll);
    EXPECT_EQ(Wrong(doll), std::vector<std::string>{});
    // When no pair is wrong the pass must leave every position as it was, to the last bit; even a
    // tiny correction would add velocity at each step of a body at rest.
    const std::vector<V> before = Positions();
    doll.SatisfyHalfSpaceRules();
    EXPECT_EQ(Positions(), before);
}

// One plane row at a time: each of its pairs placed wrong, the rest right.
TEST_F(Doll, EachPairPlacedWrongCollapsesAndNothingElseMoves) {
    // Lifted before the positions are saved, so that each round starts from a body in which no
    // pair is wrong, and what moves can be put down to the one pair placed by the test.
    LiftButtocks(doll);
    const std::vector<V> rest = Positions();
    const auto index = [&](int named) { return int(doll.m_pNamed[named] - doll.m_Particles); };
    int checked = 0;
    for (const ragdoll::PlaneRow& row : ragdoll::HalfSpaceRules()) {
        if (row.rule == ragdoll::Rule::MinDistance) continue;
        for (int i = 0; i < row.pairCount; ++i) {
            const int x = row.pairs[i][0], y = row.pairs[i][1];
            SCOPED_TRACE("group " + std::to_string(row.group) + " " + ragdoll::kParticleNames[x] + " " +
                         ragdoll::kParticleNames[y]);
            for (int k = 0; k < doll.m_iParticleCount; ++k) doll.m_Particles[k].position = rest[k];
            const V u = doll.P(row.p1) - doll.P(row.p3), v = doll.P(row.p2) - doll.P(row.p3);
            V n;
            D3DXVec3Cross(&n, &u, &v);
            const float nn = D3DXVec3Dot(&n, &n);
            // Mirror X through the plane of Y parallel to the rule's plane.
            const V d = doll.P(x) - doll.P(y);
            const float side = D3DXVec3Dot(&d, &n);
            // A pair lying on its own plane would have no wrong side to be mirrored to, and the
            // round would prove nothing.
            ASSERT_NE(side, 0.0f);
            // Taking off twice the distance along the normal turns the sign of the side round.
            // With n = (0, 0, 2) and X 3 above Y the side is 6 and nn is 4, so X goes down by 2 *
            // 6 / 4 * 2 = 6 and ends 3 below.
            doll.P(x) -= (2 * side / nn) * n;
            const V wrongX = doll.P(x), wrongY = doll.P(y);
            const std::vector<V> placed = Positions();
            doll.SatisfyHalfSpaceRow(row);
            const V mid = (wrongX + wrongY) * 0.5f;
            // A wrong pair is brought to its midpoint and then moved apart by this push, X against
            // the normal and Y along it. Where the row's scale is 0 the two end on the same point.
            const V push = n * row.scale * row.rescale;
            ExpectNear(doll.P(x), mid - push, 1e-3f, "X");
            ExpectNear(doll.P(y), mid + push, 1e-3f, "Y");
            if (row.scale != 0) {
                const V e = doll.P(x) - doll.P(y);
                // The gap is compared through the normal, which has its natural length here, so
                // both the value and the tolerance carry nn.
                EXPECT_NEAR(D3DXVec3Dot(&e, &n), -2 * row.scale * row.rescale * nn, 1e-3f * nn);
            }
            for (int k = 0; k < doll.m_iParticleCount; ++k) {
                if (k != index(x) && k != index(y)) {
                    EXPECT_EQ(doll.m_Particles[k].position, placed[k]) << k;
                }
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(Doll, TheRulesRunAsTheirRowsInTableOrder) {
    // A body tangled by hand: every fourth particle pulled through the middle.
    for (int i = 0; i < doll.m_iParticleCount; i += 4) doll.m_Particles[i].position *= -0.5f;
    const std::vector<V> tangled = Positions();
    // A row sees what the rows before it have moved, so on a tangled body the result depends on
    // the order. Equal positions in the end show that the full pass takes the same rows in the
    // same order.
    for (const ragdoll::PlaneRow& row : ragdoll::HalfSpaceRules()) doll.SatisfyHalfSpaceRow(row);
    const std::vector<V> rowByRow = Positions();
    EXPECT_NE(rowByRow, tangled);
    // Both runs must start from the same tangled body.
    for (int k = 0; k < doll.m_iParticleCount; ++k) doll.m_Particles[k].position = tangled[k];
    doll.SatisfyHalfSpaceRules();
    EXPECT_EQ(Positions(), rowByRow);
    // Sixteen groups in order, head pairs at the end of the head group.
    int last = 0, rows = 0;
    for (const ragdoll::PlaneRow& row : ragdoll::HalfSpaceRules()) {
        EXPECT_GE(row.group, last);
        last = row.group;
        ++rows;
        if (row.rule == ragdoll::Rule::MinDistance) EXPECT_EQ(row.group, 8);
        // The folding rules are exactly those of groups 1 to 6; the later groups hold the other
        // rules.
        EXPECT_EQ(row.rule == ragdoll::Rule::Fold, row.group <= 6);
    }
    EXPECT_EQ(last, 16);
    // That makes 46. Sixteen groups of three planes would be 48; both hips and the torso have one
    // plane less, and the head pairs add one row.
    EXPECT_EQ(rows, 16 * 3 - 3 + 1) << "three planes a group, two for each hip and the torso, and the head pairs";
}

TEST_F(Doll, PairsOnTheBoundaryAreLeftAlone) {
    // In whole numbers, so that (X - Y) . n is exactly 0: the first pair of
    // the left knee's first plane (a folding rule) and of the left thigh's
    // first plane (a box rule with a push).
    struct Case {
        int row, p1, p2, p3, x, y;
    };
    // The particles of two rows, picked by their places 0 and 25 in the table. If the table is
    // reordered, the two ASSERTs below stop the test before it judges the wrong row.
    const Case cases[] = {{0, N("L_udo3"), N("L_udo2"), N("L_udo4"), N("L_kolano1"), N("L_udo1")},
                          {25, N("L_udo6"), N("L_udo9"), N("L_udo5"), N("L_udo1"), N("L_udo9")}};
    for (const Case& c : cases) {
        const ragdoll::PlaneRow& row = ragdoll::HalfSpaceRules()[size_t(c.row)];
        ASSERT_EQ(row.p1, c.p1);
        ASSERT_EQ(row.pairs[0][0], c.x);
        doll.PoseFromSkeleton();
        doll.P(c.p3) = {0, 0, 0};
        doll.P(c.p1) = {1, 0, 0};
        doll.P(c.p2) = {0, 1, 0};  // n = (0, 0, 1)
        // In the second case Y is itself the plane's second particle. Moving it would tilt the
        // plane, and the product would no longer be exactly 0.
        if (c.y != c.p2) doll.P(c.y) = {2, -1, 7};
        // The offset (3, 4, 0) is at a right angle to the normal (0, 0, 1), so the pair is 5 apart
        // and still has a side of exactly 0. Even the rule with a push has to leave it alone, or
        // pairs at rest on the plane would be kicked.
        doll.P(c.x) = doll.P(c.y) + V(3, 4, 0);
        const V x = doll.P(c.x), y = doll.P(c.y);
        doll.SatisfyHalfSpaceRow(row);
        EXPECT_EQ(doll.P(c.x), x) << "group " << int(row.group);
        EXPECT_EQ(doll.P(c.y), y) << "group " << int(row.group);
    }
}

TEST_F(Doll, HeadKeepsThirtyFromTheTorso) {
    const ragdoll::PlaneRow* row = nullptr;
    for (const ragdoll::PlaneRow& r : ragdoll::HalfSpaceRules())
        if (r.rule == ragdoll::Rule::MinDistance) row = &r;
    ASSERT_NE(row, nullptr);
    const int pairs[4][2] = {{N("glowa5"), N("P_tulow1")}, {N("glowa6"), N("L_tulow1")}, {N("glowa7"), N("L_tulow4")},
                             {N("glowa8"), N("P_tulow4")}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row->pairs[i][0], pairs[i][0]);
        EXPECT_EQ(row->pairs[i][1], pairs[i][1]);
    }
    for (float gap : {29.0f, 30.0f}) {
        // The other pairs far apart; glowa6 `gap` above L_tulow1.
        doll.P(N("glowa5")) = doll.P(N("P_tulow1")) + V(0, 40, 0);
        // At 40 these pairs are out of the rule's reach, so a movement can come from glowa6 and
        // L_tulow1 alone.
        doll.P(N("glowa7")) = doll.P(N("L_tulow4")) + V(0, 40, 0);
        doll.P(N("glowa8")) = doll.P(N("P_tulow4")) + V(0, 40, 0);
        const V torso(-18, 78, 7);
        doll.P(N("L_tulow1")) = torso;
        doll.P(N("glowa6")) = torso + V(0, gap, 0);
        const std::vector<V> placed = Positions();
        doll.SatisfyHalfSpaceRow(*row);
        if (gap < 30) {
            // The distance formula with a rest length of 30: 900 / 1741 - 0.5 = 0.0169, so each
            // particle moves 0.49 and the gap grows from 29 to 29.98. At exactly 30 the rule must
            // do nothing.
            const float e = 900.0f / (29 * 29 + 900.0f) - 0.5f;
            ExpectNear(doll.P(N("glowa6")), torso + V(0, 29 + 29 * e, 0), 1e-4f, "pushed up");
            ExpectNear(doll.P(N("L_tulow1")), torso - V(0, 29 * e, 0), 1e-4f, "and the torso down");
        } else {
            EXPECT_EQ(Positions(), placed);
        }
    }
}

TEST_F(SampleDoll, KneeBentBackwardsIsStraightenedAndStaysSo) {
    // Started straight, then the left shin turned 30 degrees forward about
    // the knee: bent the wrong way.
    Quiet();
    const V knee(-9, 28, 0);
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, -0.5235988f);
    // Relies on the eight shin names standing next to each other in the name table, so that they
    // can be walked by number.
    for (int i = N("L_lydka1"); i <= N("L_lydka8"); ++i) {
        V p = doll.P(i) - knee;
        D3DXVec3TransformCoord(&p, &p, &turn);
        // The previous position is set with it, so the turned shin starts at rest. Otherwise the
        // turn would count as a velocity and swing the leg on.
        doll.P(i) = doll.m_pNamed[i]->previous = knee + p;
    }
    auto mean = [&](std::initializer_list<const char*> names) {
        V s(0, 0, 0);
        for (const char* n : names) s += doll.FindParticle(n)->position;
        return s / float(names.size());
    };
    // The backward bend in degrees: the shin's turn from the thigh's line
    // about the body's side axis, positive when the foot goes forward.
    auto backwards = [&]() {
        const V t = mean({"L_udo1", "L_udo2", "L_udo3", "L_udo4"}) - mean({"L_udo5", "L_udo6", "L_udo8", "L_udo9"});
        const V s = mean({"L_lydka3", "L_lydka4", "L_lydka5", "L_lydka6"}) -
                    mean({"L_lydka1", "L_lydka2", "L_lydka7", "L_lydka8"});
        const V side = doll.P(N("P_miednica1")) - doll.P(N("L_miednica2"));
        V c;
        D3DXVec3Cross(&c, &t, &s);
        // Sine and cosine both still carry the lengths of the two leg vectors, which cancel out in
        // atan2; the side axis must be divided out here because it enters the sine alone.
        const float sine = -D3DXVec3Dot(&c, &side) / D3DXVec3Length(&side);
        return std::atan2(sine, D3DXVec3Dot(&t, &s)) * 57.29578f;
    };
    EXPECT_NEAR(backwards(), 30.0f, 1.0f);
    // Six frames of a sixtieth make the tenth of a second that the knee has to come right. The
    // sixty frames after it check each frame, so that the knee cannot flip back for a moment.
    Engine.m_fFrameTime = 1.0f / 60;
    for (int f = 0; f < 6; ++f) doll.Update();
    EXPECT_LE(backwards(), 5.0f) << "within 0.1 s";
    for (int f = 0; f < 60; ++f) {
        doll.Update();
        ASSERT_LE(backwards(), 5.0f) << "frame " << f;
    }
}

// ---- sticks against the world's triangles ---------------------------------------------

// A floor at y = 0 from -50 to 50 in x and z, as two gathered triangles.
void Floor(ECharacterRagDoll& doll) {
    // The corners go round the square and both triangles share the diagonal from corner 0 to
    // corner 2, so triangle 0 covers the half where z is above x and triangle 1 the other.
    const V c[4] = {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}};
    const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        strCollisionTriangle& r = doll.m_pCharacterCollisionTrojkaty[t];
        for (int k = 0; k < 3; ++k) r.vertices[k] = c[tri[t][k]];
        r.normal = {0, 1, 0};
        r.boxMin = {-50, 0, -50};
        r.boxMax = {50, 0, 50};
        // The mark of a triangle that no stick has touched yet. Collision replaces it with the
        // number of the stick, counted from 0.
        r.spare = 0xFFFFFFFFu;
        r.owner = nullptr;
    }
    doll.m_uTriangleCount = 2;
}

// A stick that cuts a triangle is lifted as a whole by one unit a pass until it is clear, thirty
// passes at most, and then eased back towards the surface. Both ends move alike, so its length
// does not change.
TEST_F(Doll, SticksArePushedOutOfTheFloorAndSlideBack) {
    Floor(doll);
    // Only the fixture's three sticks: glowa5-glowa6, glowa3-glowa4, glowa1-glowa2.
    doll.m_iStickSerial = 0;
    // The sticks run in list order, newest first, so this one has number 0, glowa3-glowa4 number 1
    // and glowa1-glowa2 number 2.
    doll.P(N("glowa5")) = {10, 5, -20};
    doll.P(N("glowa6")) = {10, -2.5f, -20};  // 2.5 into the floor
    doll.P(N("glowa3")) = {-7, 5, 13};
    doll.P(N("glowa4")) = {-7, -40, 13};     // more than 30 into it
    doll.P(N("glowa1")) = {20, 6, 20};
    doll.P(N("glowa2")) = {20, 1, 22};       // clear
    doll.CollideSticks();
    // Three passes out, then eight halving steps back while clear.
    EXPECT_FLOAT_EQ(doll.P(N("glowa6")).y, 0.0078125f);
    // Three passes take glowa6 from -2.5 to 0.5, and easing back leaves it 1/128 above the floor.
    // It rose 2.5078125 in all, and glowa5 rose by the same amount from 5.
    EXPECT_FLOAT_EQ(doll.P(N("glowa5")).y, 7.5078125f);
    EXPECT_EQ(doll.P(N("glowa5")).x, 10.0f);
    // Thirty passes and still in: no way back.
    EXPECT_FLOAT_EQ(doll.P(N("glowa4")).y, -10.0f);
    // Thirty passes of one unit: 5 becomes 35 and -40 becomes -10. The stick has not come out, so
    // there is no clear place to ease back from, and it keeps the full lift.
    EXPECT_FLOAT_EQ(doll.P(N("glowa3")).y, 35.0f);
    EXPECT_EQ(doll.P(N("glowa1")), V(20, 6, 20));
    EXPECT_EQ(doll.FindParticle("glowa5")->contacts, 1);
    EXPECT_EQ(doll.FindParticle("glowa4")->contacts, 1);
    EXPECT_EQ(doll.FindParticle("glowa1")->contacts, 0);
    // Counts the sticks examined, with the clear one among them.
    EXPECT_EQ(doll.m_iStickSerial, 3);
    // The triangle marks name the last stick pushed out of them.
    EXPECT_EQ(doll.m_pCharacterCollisionTrojkaty[0].spare, 1u) << "glowa3-glowa4, the second stick, at z > x";
    EXPECT_EQ(doll.m_pCharacterCollisionTrojkaty[1].spare, 0u) << "glowa5-glowa6, the first";
    // A particle that touched loses its velocity in the next step.
    doll.FindParticle("glowa6")->previous = {3, 3, 3};
    doll.Integrate();
    ExpectNear(doll.P(N("glowa6")), {10, 0.0078125f - kG, -20}, 1e-6f, "straight down");
}

// Lets the test say which object is the player's body, so that gathering can recognise it.
class PlayerWorld : public testsupport::InertGameServices {
public:
    EWorldObject* body = nullptr;
    EWorldObject* PlayerBodyObject() override { return body; }
};
// Passes the engine's update call on to the real triangle collector. With an inert service the
// collector would not hear about changes of an object, and the check that the body is registered
// again could not succeed.
class CatchEngine : public testsupport::InertEngineServices {
public:
    void CatchUpdateWorldObject(EWorldObject* o) override { CatchTriangles.UpdateWorldObject(o); }
};

TEST_F(Doll, GatheringTakesAThousandTrianglesAndNoneOfThePlayer) {
    PlayerWorld game;
    CatchEngine services;
    Engine.SetGameServices(&game);
    Engine.SetServices(&services);
    CatchTriangles.Clear();
    CatchTriangles.SetCharacters(nullptr);
    {
        // A floor of 1200 triangles under the body, and the player's body as a box inside it.
        TestMesh::Subset grid;
        // 31 by 21 points, 4 apart, make 30 * 20 squares of two triangles. The 1200 triangles lie
        // wholly inside the box queried below, so it is the buffer that sets the limit.
        for (int z = 0; z <= 20; ++z)
            for (int x = 0; x <= 30; ++x) grid.vertices.push_back({-60.0f + 4 * x, 0, -40.0f + 4 * z});
        for (int z = 0; z < 20; ++z)
            for (int x = 0; x < 30; ++x) {
                const uint16_t a = uint16_t(z * 31 + x), b = uint16_t(a + 1), c = uint16_t(a + 31), d = uint16_t(c + 1);
                for (uint16_t i : {a, c, b, b, c, d}) grid.indices.push_back(i);
            }
        EWorldObject floor, body;
        TestMesh floorMesh, bodyMesh;
        for (auto [o, m] : {std::pair{&floor, &floorMesh}, std::pair{&body, &bodyMesh}}) {
            o->m_bActive = 1;
            o->m_iType = OBJ_MESH;
            o->m_dwState = 0x5 | 0x8;
            o->m_pObject = m;
        }
        floorMesh.subsets = {grid};
        floorMesh.Place(&floor, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        bodyMesh.subsets = {BoxSubset({5, 5, 5}, 1)};
        bodyMesh.Place(&body, {0, 50, 0}, {0, 0, 0, 1}, {1, 1, 1});
        CatchTriangles.AddWorldObject(&floor);
        CatchTriangles.AddWorldObject(&body);
        game.body = &body;
        // The box reaches past the floor on all sides and contains the player's box at height 50,
        // so the player's triangles would be found if they were not kept out.
        rig.owner.m_vBoxMin = {-70, -5, -50};
        rig.owner.m_vBoxMax = {70, 120, 50};
        doll.GatherTriangles();
        EXPECT_EQ(doll.m_uTriangleCount, 1000u) << "the buffer's capacity";
        bool player = false;
        for (uint32_t i = 0; i < doll.m_uTriangleCount; ++i) {
            player = player || doll.m_pCharacterCollisionTrojkaty[i].owner == &body;
            // Each gathering has to start the marks afresh, since the numbers of the last frame's
            // sticks mean nothing for the new triangles.
            EXPECT_EQ(doll.m_pCharacterCollisionTrojkaty[i].spare, 0xFFFFFFFFu);
        }
        EXPECT_FALSE(player);
        // The body is kept out by taking it from the collector for the time of the query, so both
        // its state and its registration must be restored afterwards.
        EXPECT_EQ(body.m_dwState, 0x5u | 0x8u) << "the body keeps its state";
        // It is registered again: a query of its box finds it.
        strCollisionTriangle buf[64];
        int n = 0;
        CatchTriangles.Collect({-6, 44, -6}, {6, 56, 6}, &n, buf, 64, 1);
        EXPECT_GT(n, 0);
        // The collector must let go of the objects before they end with this block. The meshes are
        // destroyed before the objects that point to them, so those pointers are cleared too.
        CatchTriangles.Clear();
        for (EWorldObject* o : {&floor, &body}) o->m_pObject = nullptr;
    }
    // The engine holds plain pointers to two locals of this test, so they are taken back before it
    // ends.
    Engine.SetServices(nullptr);
    Engine.SetGameServices(nullptr);
}

// The triangles are gathered once for a frame of up to two steps. The box must therefore reach
// down to where the fastest falling particle can be after both, or it could pass a floor that was
// not gathered.
TEST_F(Doll, GatheringReachesDownAsFarAsTheBodyFallsInAFrame) {
    CatchEngine services;
    Engine.SetServices(&services);
    CatchTriangles.Clear();
    CatchTriangles.SetCharacters(nullptr);
    {
        TestMesh::Subset square;
        square.vertices = {{-40, 0, -40}, {-40, 0, 40}, {40, 0, 40}, {40, 0, -40}};
        square.indices = {0, 1, 2, 0, 2, 3};
        EWorldObject floor;
        TestMesh floorMesh;
        floor.m_bActive = 1;
        floor.m_iType = OBJ_MESH;
        floor.m_dwState = 0x5 | 0x8;
        floor.m_pObject = &floorMesh;
        floorMesh.subsets = {square};
        floorMesh.Place(&floor, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        CatchTriangles.AddWorldObject(&floor);
        // The box grown by a tenth ends 4.5 above the floor: 10 - 0.05 x 110.
        rig.owner.m_vBoxMin = {-30, 10, -30};
        rig.owner.m_vBoxMax = {30, 120, 30};
        struct Case {
            float fall;  // of the fastest particle in the last step
            uint32_t triangles;
        };
        // Two steps fall 2 x fall + 3 x g: the floor is reached at a fall of 2.09.
        for (const Case& c : {Case{0, 0}, Case{2.0f, 0}, Case{2.2f, 2}}) {
            // Two steps add the last fall twice and gravity three times, once in the first and
            // twice in the second. A fall of 2.0 reaches 4.31 down, short of the 4.5 to the floor;
            // 2.2 reaches 4.71 and finds both triangles.
            SCOPED_TRACE("falling " + std::to_string(c.fall));
            for (int i = 0; i < doll.m_iParticleCount; ++i) doll.m_Particles[i].previous = doll.m_Particles[i].position;
            doll.m_Particles[5].previous.y += c.fall;
            // Half as fast, to show that the largest fall is used and not the sum or the first one
            // met.
            doll.m_Particles[9].previous.y += c.fall / 2;
            doll.m_Particles[7].previous.y -= 30;  // one rising fast counts for nothing
            doll.GatherTriangles();
            EXPECT_EQ(doll.m_uTriangleCount, c.triangles);
        }
        CatchTriangles.Clear();
        floor.m_pObject = nullptr;
    }
    Engine.SetServices(nullptr);
}

// ---- write-back to the bones ------------------------------------------------------------

// The doll of the fixture files on the write-back rig: the T-pose with
// clavicles, pelvis, upper spine, fingers, toes and a pack, the left
// forearm hanging straight down and the left shin bent back level.
class WriteBack : public ::testing::Test {
protected:
    // Bent limbs tell a limb's own frame from the body's: the left hand hangs 20 below its elbow
    // and the left foot lies 22 behind its knee, while the right side stays straight for
    // comparison.
    static ragdolltest::Pose Bent() {
        ragdolltest::Pose p = ragdolltest::WriteBackPose();
        p["Bip01_L_Hand"] = {-40, 65, 0};
        p["Bip01_L_Foot"] = {-9, 28, -22};
        return p;
    }
    void SetUp() override {
        Console::Reset();
        for (const char* f : {"particles.txt", "distance_constraints.txt", "selfcollision_constraints.txt"})
            dir.write(std::string("m/death/") + f, Fixture(f));
    }
    ZMojNodes* Bone(Rig& r, const char* name) { return r.owner.m_pSkeleton->FindBone(name); }

    testsupport::TempDataDir dir{"ragdoll-writeback"};
};

// Write-back gives each bone a place to go to and a direction to turn to. The bone's axis selector
// chooses which axis of its frame the direction is: 0 forward, 1 up, 2 to the right side.
TEST_F(WriteBack, EveryTargetAndDirectionOfTheTableForEachSelector) {
    Rig rig(Bent());
    ECharacterRagDoll doll;
    ASSERT_TRUE(doll.Load(&rig.owner, "m\\death"));
    doll.PoseFromSkeleton();
    // The pelvis box raises its sides by the pelvis angle.
    const float sn = std::sin(0.12466270392263673f), cs = std::cos(0.12466270392263673f);
    // The torso line runs from the middle of the pelvis box, at 50 + 9 * 0.124 = 51.12, up to 85.
    // Targets on the torso are shares of it: the spine at a quarter of the way stands at 51.12 +
    // 8.47 = 59.59.
    const V mh(0, 50 + 9 * sn, 0), v(0, 35 - 9 * sn, 0);
    const V hl(-9 * cs, 50 + 9 * sn, 0), hp(9 * cs, 50 + 9 * sn, 0);
    const V x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    // The head is tilted forward: F' = (0, -0.8, 0.6), S' = x.
    const V headTop(0, 111 + 2.4f * -0.8f, 28 + 2.4f * 0.6f), neck(0, 87.24f, 0);
    struct Row {
        const char* bone;
        V target;
        V dir[3];  // by axis selector
    };
    const V torso[3] = {z, y, x}, hip[3] = {z, y, x};
    // The head's directions are not unit vectors but spans of its particle ring. The forward one
    // is 16.8 long, the 10.8 in front and the 6 behind the middle line together, along (0, -0.8,
    // 0.6).
    const V head[3] = {{0, -13.44f, 10.08f}, {-9, 20.2f, 28.6f}, {18, 0, 0}};
    const V lForearm[3] = {z, -x, y};  // the arm's frame turned down with the forearm
    const V rForearm[3] = {z, y, x};
    const V lShin[3] = {-y, z, x};     // turned back with the shin
    const V rShin[3] = {z, y, x};
    const Row table[] = {
        {"Scene_Root", mh - 2.38f * v, {torso[0], torso[1], torso[2]}},
        {"Bip01_Pelvis", mh + 0.02f * v, {torso[0], torso[1], torso[2]}},
        {"Bip01_Spine", mh + 0.25f * v, {torso[0], torso[1], torso[2]}},
        {"Bip01_Spine1", mh + 0.53f * v, {torso[0], torso[1], torso[2]}},
        {"Bip01_Neck", neck, {torso[0], torso[1], torso[2]}},
        {"Bip01_Head", neck + 0.29f * (headTop - neck), {head[0], head[1], head[2]}},
        {"Bip01_HeadTop", headTop, {head[0], head[1], head[2]}},
        {"Bip01_L_Clavicle", {-2.88f, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_R_Clavicle", {2.88f, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_L_Thigh", hl, {hip[0], hip[1], hip[2]}},
        {"Bip01_L_Calf", {-9, 28, 0}, {hip[0], hip[1], hip[2]}},
        {"Bip01_L_Foot", {-9, 28, -22}, {hip[0], hip[1], hip[2]}},
        {"Bip01_R_Thigh", hp, {hip[0], hip[1], hip[2]}},
        {"Bip01_R_Calf", {9, 28, 0}, {hip[0], hip[1], hip[2]}},
        {"Bip01_R_Foot", {9, 6, 0}, {hip[0], hip[1], hip[2]}},
        {"Bip01_L_UpperArm", {-18, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_L_Forearm", {-40, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_L_Hand", {-40, 65, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_R_UpperArm", {18, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_R_Forearm", {40, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_R_Hand", {60, 85, 0}, {torso[0], torso[1], torso[2]}},
        {"Bip01_L_Finger0", {-40, 65 - 5.3f, 0}, {lForearm[0], lForearm[1], lForearm[2]}},
        {"Bip01_L_Finger0Nub", {-40, 65 - 5.3f * 1.25f, 0}, {lForearm[0], lForearm[1], lForearm[2]}},
        {"Bip01_R_Finger0", {65.3f, 85, 0}, {rForearm[0], rForearm[1], rForearm[2]}},
        {"Bip01_R_Finger0Nub", {60 + 5.3f * 1.25f, 85, 0}, {rForearm[0], rForearm[1], rForearm[2]}},
        // Toes: 7 below the foot along the shin's up, 6.1 (the child 6.71) ahead.
        {"Bip01_L_Toe0", {-9, 28 - 6.1f, -22 - 7}, {lShin[0], lShin[1], lShin[2]}},
        {"Bip01_L_Toe0Nub", {-9, 28 - 6.71f, -22 - 7}, {lShin[0], lShin[1], lShin[2]}},
        {"Bip01_R_Toe0", {9, 6 - 7, 6.1f}, {rShin[0], rShin[1], rShin[2]}},
        {"Bip01_R_Toe0Nub", {9, 6 - 7, 6.71f}, {rShin[0], rShin[1], rShin[2]}},
        // No row names the pack: it keeps its posed offset from the spine,
        // now from the middle of the two pelvis particles.
        {"Bip01_Pack", {0, 70, -10}, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}},
    };
    for (int sel = 0; sel < 3; ++sel) {
        // The target of an impossible direction shows whether a bone was written. The pack has no
        // row and must keep its 9s through all three selectors, while its position still follows
        // the spine.
        for (ZMojNodes* n : rig.owner.m_pSkeleton->m_tNodes) n->axisSelector = sel, n->direction = {9, 9, 9};
        doll.WriteBackToSkeleton();
        for (const Row& r : table) {
            SCOPED_TRACE(std::string(r.bone) + " selector " + std::to_string(sel));
            ZMojNodes* n = Bone(rig, r.bone);
            ASSERT_NE(n, nullptr);
            // The thighs' targets lean in a little, so the shins' frames tilt by
            // a few hundredths.
            ExpectNear(n->targetPosition, r.target, 0.05f, "target");
            ExpectNear(n->direction, r.dir[sel], 0.05f, "direction");
        }
    }
}

TEST_F(WriteBack, ABoneTheSkeletonLacksIsPassedOver) {
    // Leaving out a toe takes its child along. Load accepts such a skeleton, since the pose does
    // not read the toes.
    Rig whole(Bent()), without(Bent(), "Bip01_L_Toe0");
    ECharacterRagDoll a, b;
    ASSERT_TRUE(a.Load(&whole.owner, "m\\death"));
    ASSERT_TRUE(b.Load(&without.owner, "m\\death"));
    a.PoseFromSkeleton(), b.PoseFromSkeleton();
    a.WriteBackToSkeleton(), b.WriteBackToSkeleton();
    EXPECT_EQ(Bone(without, "Bip01_L_Toe0"), nullptr);
    int compared = 0;
    // Compared exactly with the complete skeleton: a missing bone must not shift the table's rows
    // for the bones after it.
    for (ZMojNodes* n : without.owner.m_pSkeleton->m_tNodes) {
        const ZMojNodes* m = Bone(whole, n->frame->m_szName);
        ASSERT_NE(m, nullptr) << n->frame->m_szName;
        EXPECT_EQ(n->targetPosition, m->targetPosition) << n->frame->m_szName;
        EXPECT_EQ(n->direction, m->direction) << n->frame->m_szName;
        ++compared;
    }
    EXPECT_GT(compared, 25) << "every other bone is written";
    ExpectNear(Bone(without, "Bip01_R_Toe0")->targetPosition, {9, -1, 6.1f}, 0.02f, "the other toe");
}

// ---- blend back ---------------------------------------------------------------------------

TEST_F(Doll, BlendBackOfNoTimeLandsOnTheTargetsAtTheFirstUpdate) {
    // The animation to blend to: the whole body 30 to the side and 5 up.
    for (const auto& [name, at] : ragdolltest::TPose()) rig.Move(name.c_str(), at + V(30, 5, 0), 1);
    // Moves one particle away from the skeleton's pose, so the blend's source can be told from a
    // fresh pose of the old animation.
    doll.P(N("glowa1")) += V(1, 2, 3);  // somewhere the fall left it
    const std::vector<V> source = Positions();
    // A length of 0 must not be divided by. The first update has to land on the targets exactly,
    // not a rounding error beside them.
    doll.StartBlendBack(0);
    EXPECT_EQ(doll.m_bBlendingBack, 1);
    for (int i = 0; i < doll.m_iParticleCount; ++i) EXPECT_EQ(doll.m_Particles[i].blendSource, source[size_t(i)]);
    const ZParticle* head = doll.m_pNamed[N("glowa5")];
    // The source was posed from the rig's ordinary matrices and the target from set 1, which Move
    // filled. The difference is the movement given to that set.
    ExpectNear(head->blendTarget - head->blendSource, {30, 5, 0}, 1e-3f, "the pose of matrix set 1");
    Engine.m_fFrameTime = 0.01f;
    doll.Update();
    for (int i = 0; i < doll.m_iParticleCount; ++i)
        EXPECT_EQ(doll.m_Particles[i].position, doll.m_Particles[i].blendTarget) << doll.m_Particles[i].name;
}

// The way back is a straight line taken at an even pace: two frames of 0.25 are half of the
// second, so each particle is halfway between its source and its target.
TEST_F(Doll, BlendBackOfASecondIsHalfwayAtHalfASecond) {
    for (const auto& [name, at] : ragdolltest::TPose()) rig.Move(name.c_str(), at + V(-20, 0, 12), 1);
    doll.StartBlendBack(1);
    Engine.m_fFrameTime = 0.25f;
    doll.Update();
    doll.Update();
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        const ZParticle& p = doll.m_Particles[i];
        ExpectNear(p.position, (p.blendSource + p.blendTarget) * 0.5f, 1e-4f, p.name);
    }
    ExpectNear(doll.m_Particles[0].position - doll.m_Particles[0].blendSource, {-10, 0, 6}, 1e-3f, "half the way");
    // The write-back follows: the spine's target is halfway too.
    const V spine = rig.owner.m_pSkeleton->FindBone("Bip01_Spine")->targetPosition;
    // The bones must follow the blended particles in the same update, or the drawn body would stay
    // behind the doll.
    EXPECT_NEAR(spine.x, -10, 1e-2f);
    EXPECT_NEAR(spine.z, 6, 1e-2f);
}


// ---- save block -------------------------------------------------------------------------

std::string SaveBlock(const ECharacterRagDoll& d) {
    // The block is written from the start of an empty file, so the position after saving is its
    // length; it has to be read before rewinding.
    FILE* f = std::tmpfile();
    EXPECT_TRUE(d.SaveGame(f));
    std::string bytes(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}
// Takes any bytes, even none at all, so that cut and altered blocks can be tried. The file is
// removed when it is closed.
bool LoadBlock(ECharacterRagDoll& d, const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    const bool ok = d.LoadGame(f);
    std::fclose(f);
    return ok;
}
template <class T>
T At(const std::string& b, size_t offset) {
    T v;
    // Copied byte by byte because most offsets in the block are not aligned for the type: the
    // first float begins at byte 1.
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
template <class T>
void Set(std::string& b, size_t offset, const T& v) {
    // Overwrites in place and does not lengthen the string, so the whole value must lie inside the
    // block.
    std::memcpy(b.data() + offset, &v, sizeof v);
}

// The doll is built by hand without any files, which makes every field of the block known. Saved
// games depend on these offsets, so a change here makes older blocks unreadable.
TEST(RagDollSave, HundredParticlesAndTwoHundredAndFiftyPairsAtTheirOffsets) {
    ECharacterRagDoll d;
    for (int i = 0; i < 100; ++i) {
        ZParticle& p = d.m_Particles[i];
        std::snprintf(p.name, sizeof p.name, "czastka%d", i);
        p.position = {float(i), 1.5f, 2.5f};
        p.previous = {3.5f, float(i), 4.5f};
        p.settled = {5.5f, 6.5f, float(-i)};
        p.blendSource = {7.5f, 8.5f, 9.5f};
        p.blendTarget = {10.5f, 11.5f, 12.5f};
        p.contacts = 1000 + i;
        // Saving needs a proper list: it ends with a null pointer at the hundredth particle, and
        // the 60 unused ones are not linked.
        p.next = i < 99 ? &d.m_Particles[i + 1] : nullptr;
    }
    d.m_pFirstParticle = &d.m_Particles[0];
    d.m_iParticleCount = 100;
    for (int i = 0; i < 200; ++i) {  // newest first: the last made heads the list
        // The records are allocated one by one because the doll releases its lists itself when it
        // is destroyed.
        auto* c = new ragdoll::strDistanceConstraint;
        c->a = &d.m_Particles[i % 100], c->b = &d.m_Particles[(i * 7 + 3) % 100];
        // The square is deliberately not the square of the length, so the test can see that both
        // are written as they stand and that they are not exchanged.
        c->rest = 0.25f + float(i), c->restSq = 1000.0f + float(i);
        c->next = d.m_pDistance, d.m_pDistance = c;
    }
    for (int i = 0; i < 50; ++i) {
        auto* c = new ragdoll::strSelfCollisionConstraint;
        c->a = &d.m_Particles[i], c->b = &d.m_Particles[99 - i];
        c->limit = 0.75f + float(i), c->limitSq = 2000.0f + float(i);
        c->next = d.m_pSelfCollision, d.m_pSelfCollision = c;
    }
    d.m_bRunning = 1, d.m_fStepLength = 0.0215f, d.m_fStartValue = 0.9f, d.m_fStartFactor = 0.8f;
    d.m_fAccumulator = -0.004f, d.m_bBlendingBack = 1, d.m_fBlendLength = 1.25f, d.m_fBlendElapsed = 0.5f;
    d.m_bPrecise = 0, d.m_bStepped = 1;
    for (int g = 0; g < 12; ++g) d.m_vImpulse[g] = {float(g), -float(g), 0.5f}, d.m_fImpulseTimer[g] = 0.1f * float(g + 1);
    d.m_fSimulatedTime = 3.75f, d.m_bPinned = 1, d.m_vPinPoint = {-7, 8, -9}, d.m_bLyingFlat = 1;

    const std::string b = SaveBlock(d);
    // 251 bytes of state with the particle count, 100 particles of 128, then two lists, each a
    // count of 4 bytes and records of 136: 251 + 12800 + 4 + 27200 + 4 + 6800 = 47059.
    ASSERT_EQ(b.size(), 47059u);
    EXPECT_EQ(At<uint8_t>(b, 0), 1);
    EXPECT_EQ(At<float>(b, 1), 0.0215f);
    EXPECT_EQ(At<float>(b, 5), 0.9f);
    EXPECT_EQ(At<float>(b, 9), 0.8f);
    EXPECT_EQ(At<float>(b, 13), -0.004f);
    EXPECT_EQ(At<uint8_t>(b, 17), 1);
    EXPECT_EQ(At<float>(b, 18), 1.25f);
    EXPECT_EQ(At<float>(b, 22), 0.5f);
    EXPECT_EQ(At<uint8_t>(b, 26), 0);
    EXPECT_EQ(At<uint8_t>(b, 27), 1);
    EXPECT_EQ(At<int32_t>(b, 28), 100);
    EXPECT_EQ(At<uint8_t>(b, 32), 0);
    EXPECT_EQ(At<int32_t>(b, 33), 0);
    // Each of the twelve impulse groups takes 16 bytes from byte 37 on, its vector and then its
    // timer, so the groups end at 37 + 192 = 229.
    EXPECT_EQ(At<V>(b, 37 + 16 * 5), V(5, -5, 0.5f));
    EXPECT_EQ(At<float>(b, 37 + 16 * 11 + 12), 0.1f * 12);
    EXPECT_EQ(At<float>(b, 229), 3.75f);
    EXPECT_EQ(At<uint8_t>(b, 233), 1);
    EXPECT_EQ(At<V>(b, 234), V(-7, 8, -9));
    EXPECT_EQ(At<uint8_t>(b, 246), 1);
    EXPECT_EQ(At<int32_t>(b, 247), 100);
    const size_t p7 = 251 + 7 * 128;
    // The name takes 64 bytes whatever its length and is filled up with zeros, so the same doll
    // gives the same bytes each time.
    EXPECT_EQ(std::string(b.data() + p7, 64), std::string("czastka7") + std::string(56, '\0'));
    EXPECT_EQ(At<V>(b, p7 + 64), V(7, 1.5f, 2.5f));
    EXPECT_EQ(At<V>(b, p7 + 76), V(3.5f, 7, 4.5f));
    EXPECT_EQ(At<V>(b, p7 + 88), V(5.5f, 6.5f, -7));
    EXPECT_EQ(At<V>(b, p7 + 100), V(7.5f, 8.5f, 9.5f));
    EXPECT_EQ(At<V>(b, p7 + 112), V(10.5f, 11.5f, 12.5f));
    EXPECT_EQ(At<int32_t>(b, p7 + 124), 1007);
    // A particle is 64 bytes of name, five vectors of 12 and the contact count of 4, which makes
    // the 128.
    const size_t m = 251 + 100 * 128;
    EXPECT_EQ(At<int32_t>(b, m), 200);
    // The first record is the newest constraint, number 199: 99 and 96.
    EXPECT_STREQ(b.data() + m + 4, "czastka99");
    EXPECT_STREQ(b.data() + m + 4 + 64, "czastka96");
    EXPECT_EQ(At<float>(b, m + 4 + 128), 199.25f);
    EXPECT_EQ(At<float>(b, m + 4 + 132), 1199.0f);
    // A constraint record is two names of 64 bytes and two floats, 136 in all. The particles are
    // given by name, so a block does not depend on their order in the file.
    const size_t k = m + 4 + 200 * 136;
    EXPECT_EQ(At<int32_t>(b, k), 50);
    EXPECT_STREQ(b.data() + k + 4 + 136 + 64, "czastka51");  // the second: number 48
    EXPECT_EQ(At<float>(b, k + 4 + 136 + 128), 48.75f);
    EXPECT_EQ(At<float>(b, k + 4 + 136 + 132), 2048.0f);
}

// The sample soldier's doll after a second of falling, and a second doll of
// the same files, started elsewhere, to load into.
class SavedDoll : public SampleDoll {
protected:
    void SetUp() override {
        SampleDoll::SetUp();
        // A skip leaves the base class's SetUp and not this one. Without this check the code would
        // go on with a doll that was not loaded.
        if (IsSkipped()) return;
        doll.Hit("glowa", {2, 0, -1});
        Engine.m_fFrameTime = 0.02f;
        for (int i = 0; i < 50; ++i) doll.Update();
        ASSERT_TRUE(other.Load(&rig.owner, "m\\death"));
        // Started with other values than the first doll and not moved since, so a field that
        // loading forgets shows up as a difference.
        other.Start(0.3f, true);
    }
    ECharacterRagDoll other;
};

// Saving the loaded doll again must give the same bytes. The squared lengths in the solver tables
// are not part of the block, so they are compared separately: if loading updated the records
// alone, the solvers would work with the old lengths.
TEST_F(SavedDoll, LoadResumesEveryFieldAndRefreshesBothTables) {
    const std::string b = SaveBlock(doll);
    ASSERT_TRUE(LoadBlock(other, b));
    EXPECT_EQ(SaveBlock(other), b);
    for (int i = 0; i < doll.m_iDistanceCount; ++i) EXPECT_EQ(other.m_SDCTable[i].lengthSq, doll.m_SDCTable[i].lengthSq);
    for (int i = 0; i < doll.m_iSelfCollisionCount; ++i)
        EXPECT_EQ(other.m_SSCDCTable[i].lengthSq, doll.m_SSCDCTable[i].lengthSq);
}

// Loading finds particles and pairs by their names, so a block still loads when the files have
// changed: an unknown name is skipped and a pair is found in either order.
TEST_F(SavedDoll, RecordsAreMatchedByNameAndAnUnknownOneIsSkipped) {
    std::string b = SaveBlock(doll);
    // The third particle's record names one these files do not define, and
    // the first distance record has its names the other way round.
    const size_t third = 251 + 2 * 128;
    const V kept = other.m_Particles[2].position;
    // The whole name field is cleared first, or the end of a longer old name would remain behind
    // the new one.
    std::memset(b.data() + third, 0, 64);
    std::memcpy(b.data() + third, "nieznana", 8);
    const size_t m = 251 + size_t(doll.m_iParticleCount) * 128, first = m + 4;
    std::string a(b.data() + first, 64), c(b.data() + first + 64, 64);
    std::memcpy(b.data() + first, c.data(), 64);
    std::memcpy(b.data() + first + 64, a.data(), 64);
    // 156.25 is 12.5 squared. The values are put into the first record, so they must arrive at the
    // head of the list and in the table's first entry.
    Set(b, first + 128, 12.5f);
    Set(b, first + 132, 156.25f);
    ASSERT_TRUE(LoadBlock(other, b));
    EXPECT_EQ(other.m_Particles[2].position, kept) << "no record names it: it keeps its own";
    for (int i = 0; i < doll.m_iParticleCount; ++i)
        if (i != 2) {
            EXPECT_EQ(other.m_Particles[i].position, doll.m_Particles[i].position) << doll.m_Particles[i].name;
        }
    EXPECT_EQ(other.m_pDistance->rest, 12.5f);
    EXPECT_EQ(other.m_SDCTable[0].lengthSq, 156.25f);
}

TEST_F(SavedDoll, PinnedStaysPinnedAtItsPoint) {
    doll.SetPinned(true);
    // A point far from the doll's head, so the check fails if loading or the update takes the
    // head's place instead.
    doll.m_vPinPoint = {31, 47, -59};
    ASSERT_TRUE(LoadBlock(other, SaveBlock(doll)));
    EXPECT_TRUE(other.IsPinned());
    EXPECT_EQ(other.m_vPinPoint, V(31, 47, -59));
    other.Update();
    EXPECT_EQ(other.m_vPinPoint, V(31, 47, -59)) << "a pinned doll keeps its pin point";
}

TEST_F(SavedDoll, ABlendSavedHalfwayEndsOnTime) {
    for (const auto& [name, at] : ragdolltest::TPose()) rig.Move(name.c_str(), at, 1);
    doll.StartBlendBack(1);
    Engine.m_fFrameTime = 0.1f;
    for (int i = 0; i < 4; ++i) doll.Update();
    ASSERT_TRUE(LoadBlock(other, SaveBlock(doll)));
    // Four frames before saving and five after it make 0.9 of the blend's second, so it must not
    // have ended yet. That shows that the elapsed time came with the block and the blend did not
    // start over.
    for (int i = 0; i < 5; ++i) other.Update();  // 0.9 s
    EXPECT_NE(other.m_Particles[0].position, other.m_Particles[0].blendTarget);
    other.Update();  // 1.0 s
    for (int i = 0; i < other.m_iParticleCount; ++i)
        EXPECT_EQ(other.m_Particles[i].position, other.m_Particles[i].blendTarget) << other.m_Particles[i].name;
}

TEST_F(SavedDoll, TheSameStepsFromALoadedBlockGiveTheSamePositions) {
    // Saved before the first doll runs on, so both dolls make their sixty steps from the same
    // state.
    const std::string b = SaveBlock(doll);
    GameSrand(1234);
    for (int i = 0; i < 60; ++i) doll.Update();
    ASSERT_TRUE(LoadBlock(other, b));
    // The generator is shared by the whole game and is not part of the doll's block. It is seeded
    // again so that the second run draws the same twitch timers as the first.
    GameSrand(1234);
    for (int i = 0; i < 60; ++i) other.Update();
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        const V& a = doll.m_Particles[i].position;
        const V& c = other.m_Particles[i].position;
        // Compared as bytes, which is stricter than ==: it also tells 0 from -0. A state that was
        // not saved would soon drive the two runs apart.
        EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << doll.m_Particles[i].name;
    }
}

// A refused block must leave the doll as it was, so the block has to be checked to its end before
// the first field is set. The doll is saved before and after, and the bytes must match.
TEST_F(SavedDoll, ABadBlockIsRefusedAndChangesNothing) {
    const std::string good = SaveBlock(doll);
    const std::string before = SaveBlock(other);
    const size_t n = 247, m = 251 + size_t(doll.m_iParticleCount) * 128;
    const size_t k = m + 4 + size_t(doll.m_iDistanceCount) * 136;
    std::vector<std::string> bad;
    // The cuts fall where a reader could go wrong: nothing at all, one byte short of the pin and
    // lying state, before and inside each count, after a count whose records are missing, inside a
    // particle's position, and one byte before the end.
    for (size_t cut : {size_t(0), size_t(1), size_t(246), n, n + 3, n + 4, n + 4 + 60 * 128 + 70, m + 2, m + 4 + 136,
                       k, k + 4 + 135, good.size() - 1})
        bad.push_back(good.substr(0, cut));
    // Each of the three counts is tried negative and as the largest int, which multiplied by a
    // record's size would no longer fit into 32 bits. Such counts must be refused before any size
    // is worked out from them.
    for (size_t at : {n, m, k})
        for (int32_t count : {-1, 2147483647}) {
            std::string b = good;
            Set(b, at, count);
            bad.push_back(b);
        }
    for (const std::string& b : bad) {
        SCOPED_TRACE(b.size());
        Console::Reset();
        EXPECT_FALSE(LoadBlock(other, b));
        EXPECT_TRUE(Printed("ECharacterRagDoll:: Saved rag-doll block is short or its counts are bad"));
        EXPECT_EQ(SaveBlock(other), before);
    }
}

// A name in the block may fill its 64 bytes without an ending zero. Reading it must stop at 63
// characters, as the text files do, and not run on into the position behind it.
TEST_F(Doll, NamesOfSixtyFourBytesAreCutAtSixtyThree) {
    // The fixture's 70-character name was cut to 63 x's when it was read.
    ZParticle* cut = doll.FindParticle(std::string(63, 'x').c_str());
    ASSERT_NE(cut, nullptr);
    ZParticle* head = doll.FindParticle("glowa2");
    std::string b = SaveBlock(doll);
    // The records follow the particle array's order, so the place in the array gives the record's
    // offset.
    const size_t cutAt = 251 + size_t(cut - doll.m_Particles) * 128;
    const size_t headAt = 251 + size_t(head - doll.m_Particles) * 128;
    std::memset(b.data() + cutAt, 'x', 64);  // no NUL: the 64th x is dropped, the name matches
    Set(b, cutAt + 64, V(1, 2, 3));
    std::memcpy(b.data() + headAt, "glowa2", 6);
    // 6 letters and 58 more fill the field. The altered name must be taken as a whole: matching
    // its beginning alone would find glowa2 and move it to (4, 5, 6).
    std::memset(b.data() + headAt + 6, 'y', 58);  // no NUL: "glowa2yyy..." is no particle
    Set(b, headAt + 64, V(4, 5, 6));
    const V headWas = head->position;
    ASSERT_TRUE(LoadBlock(doll, b));
    EXPECT_EQ(cut->position, V(1, 2, 3));
    EXPECT_EQ(head->position, headWas);
}

}  // namespace
